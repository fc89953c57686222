#include "foundation/testing/page_testing.h"

#include "foundation/page_host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QWebEnginePage>

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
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
