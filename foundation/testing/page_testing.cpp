#include "foundation/testing/page_testing.h"

#include "foundation/page_host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWebEnginePage>

bool WaitFor(const std::function<bool()>& done, int ms)
{
    // The wait sleeps until an event comes, so that the pages and servers it
    // waits for get the processor; the tick wakes it to look again at a state
    // that no event tells of (a file, a count).
    QDeadlineTimer deadline(ms);
    QTimer tick;
    tick.start(5);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

QString Eval(TPageHost& host, const QString& script)
{
    auto out = std::make_shared<QString>();
    auto answered = std::make_shared<bool>(false);
    host.page()->runJavaScript(script, [out, answered](const QVariant& v) {
        *out = v.toString();
        *answered = true;
    });
    WaitFor([answered] { return *answered; });
    return *out;
}
