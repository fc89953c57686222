// A small program for the single-instance tests: the first instance prints
// what it receives; "restart" makes it restart itself as the program does
// after a language change; "quit" ends it.
#include "app/shell/core/instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // The instance name must be given, as takeFirst needs a non-empty list.
    const QString name = args.takeFirst();
    const bool restarted = !args.isEmpty() && args.first() == QLatin1String("--restarted");
    if (restarted)
        args.removeFirst();
    TInstanceGuard guard(name);
    // A later instance passes on its remaining arguments and ends with 3 when HandOver returns
    // true, 4 when it returns false.
    if (!guard.Acquire())
        return TInstanceGuard::HandOver(name, args) ? 3 : 4;
    guard.Listen();
    const QString pidFile = QDir::homePath() + QStringLiteral("/restarted.pid");
    if (restarted) {
        QFile f(pidFile);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray::number(QCoreApplication::applicationPid()));
    }
    std::printf("first\n");
    // Output to a pipe is buffered, so without the flush a waiting reader would not see the line
    // yet.
    std::fflush(stdout);
    bool restart = false;
    guard.SetHandler([&](const QByteArray& text) {
        QByteArray shown = text;
        // Escaping line ends keeps each message on one output line.
        shown.replace("\r", "\\r").replace("\n", "\\n");
        std::printf("got[%s]\n", shown.constData());
        std::fflush(stdout);
        if (text.startsWith("restart")) {
            // Only noted here; the restart itself waits until the event loop has ended.
            restart = true;
            app.quit();
        } else if (text.startsWith("quit")) {
            if (restarted) {
                // Opening for writing creates the file, and its presence alone is the sign.
                QFile done(pidFile + QStringLiteral(".done"));
                done.open(QIODevice::WriteOnly);
            }
            app.quit();
        }
    });
    app.exec();
    // The name goes before the flag, the order in which main takes them.
    if (restart)
        RestartProgram(guard, QCoreApplication::applicationFilePath(), {name, QStringLiteral("--restarted")});
    return 0;
}
