// The splash program: shows the picture beside it while the main program
// starts; the main program ends it, or the program ends itself when its window
// closes. No command line, no settings; tests may shorten the 30-second tick
// with KESTRAP_SPLASH_TICK_MS.
#include "splash/splash_form.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Splash"));
    TfSplashKestrap form(QCoreApplication::applicationDirPath());
    bool ok = false;
    const int tick = qEnvironmentVariableIntValue("KESTRAP_SPLASH_TICK_MS", &ok);
    if (ok && tick > 0)
        form.Timer1().start(tick);
    // The tick counts from the window's creation: it may come while the
    // error box below is open, and then ends the program there.
    bool closed = false;
    QObject::connect(&form, &TfSplashKestrap::Closed, &app, [&closed] { closed = true; });
    if (!form.PictureError().isEmpty()) {
        // Also on the error stream, where a start script (or a test) sees it.
        qWarning("%s: %s", qPrintable(SplashPicturePath(QCoreApplication::applicationDirPath())),
                 qPrintable(form.PictureError()));
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Splash"), form.PictureError(), QMessageBox::Ok);
        QObject::connect(&form, &TfSplashKestrap::Closed, &box, &QMessageBox::reject);
        box.exec();
    }
    if (closed)
        return 0;
    // A splash-type window does not count as a last window for Qt, so its
    // closing would only hide it and leave an invisible process behind.
    QObject::connect(&form, &TfSplashKestrap::Closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    form.show();
    return app.exec();
}
