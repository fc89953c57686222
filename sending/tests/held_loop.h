#pragma once
// A nested event loop opened inside whatever loop runs once `open` holds,
// and ended once `close` holds: as a box the user opens from a menu while
// the program waits on the network, and closes later. Both are looked at
// every few milliseconds while loops run; `close` may act on what it looks
// at (a scripted server's answer given while the box is up).
#include <QEventLoop>
#include <QTimer>

#include <functional>

class THeldLoop {
public:
    THeldLoop(std::function<bool()> open, std::function<bool()> close)
        : FOpen(std::move(open)), FClose(std::move(close))
    {
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Poll(); });
        FPoll.start(5);
    }
    bool Opened = false;
    bool Closed = false;

private:
    void Poll()
    {
        if (Opened || !FOpen())
            return;
        Opened = true;
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (FClose())
                loop.quit();
        });
        look.start(5);
        loop.exec();
        Closed = true;
    }

    std::function<bool()> FOpen, FClose;
    QTimer FPoll;
};
