// Start-up of the main program. The main window comes with the application
// shell; until then the program opens an empty window.
#include <QApplication>
#include <QMainWindow>
#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Numbers are written and read with "." whatever the locale.
    std::setlocale(LC_NUMERIC, "C");
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrap 2"));
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
