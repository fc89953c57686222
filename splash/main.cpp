// The splash program: shows the picture beside it while the main program
// starts; the main program ends it. No command line, no settings.
#include "splash/splash_form.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Splash"));
    TfSplashKestrap form(QCoreApplication::applicationDirPath());
    if (!form.PictureError().isEmpty()) {
        // Also on the error stream, where a start script (or a test) sees it.
        qWarning("%s: %s", qPrintable(SplashPicturePath(QCoreApplication::applicationDirPath())),
                 qPrintable(form.PictureError()));
        QMessageBox::critical(nullptr, QStringLiteral("Splash"), form.PictureError());
    }
    form.show();
    return app.exec();
}
