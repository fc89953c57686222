// The splash window: its picture beside the program, size, timer and click.
#include "splash/splash_form.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
QString WritePng(const QString& folder, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = SplashPicturePath(folder);
    image.save(path, "PNG");
    return path;
}
// A free loopback port for the program's VNC screen.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool ReadExactly(QTcpSocket& socket, qint64 size, QByteArray& out)
{
    out.clear();
    while (out.size() < size) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(5000))
            return false;
        out += socket.read(size - out.size());
    }
    return true;
}

// Clicks the screen centre, where the splash window lies, as a VNC viewer does:
// the program's own platform plugin receives the pointer event.
bool ClickCentreOverVnc(quint16 port)
{
    QTcpSocket socket;
    for (int i = 0; i < 100 && socket.state() != QAbstractSocket::ConnectedState; ++i) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(200)) {
            socket.abort();
            QThread::msleep(50);
        }
    }
    QByteArray in;
    if (socket.state() != QAbstractSocket::ConnectedState || !ReadExactly(socket, 12, in)
        || !in.startsWith("RFB 003."))
        return false;
    socket.write("RFB 003.003\n");  // the server then names the security type
    if (!ReadExactly(socket, 4, in) || qFromBigEndian<quint32>(in.constData()) != 1)
        return false;
    socket.write(QByteArray(1, '\1'));  // shared
    if (!ReadExactly(socket, 24, in))
        return false;
    const quint16 width = qFromBigEndian<quint16>(in.constData());
    const quint16 height = qFromBigEndian<quint16>(in.constData() + 2);
    QByteArray name;
    if (!ReadExactly(socket, qFromBigEndian<quint32>(in.constData() + 20), name))
        return false;
    for (const quint8 buttons : {quint8(1), quint8(0)}) {
        char pointer[6] = {5, char(buttons)};
        qToBigEndian<quint16>(width / 2, pointer + 2);
        qToBigEndian<quint16>(height / 2, pointer + 4);
        socket.write(pointer, sizeof pointer);
    }
    return socket.waitForBytesWritten(5000) || socket.bytesToWrite() == 0;
}
}  // namespace

TEST(Splash, PictureCentredOrCutAndMissingOrBrokenFiles)
{
    const QString folder = test_env::NewFolder(QStringLiteral("prog"));
    {
        TfSplashKestrap missing(folder);
        EXPECT_TRUE(missing.Picture().isNull());
        EXPECT_TRUE(missing.PictureError().isEmpty());
        EXPECT_EQ(missing.size(), QSize(467, 377));
        EXPECT_EQ(missing.windowTitle(), QStringLiteral("fSplashKestrap"));
        EXPECT_TRUE(missing.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(missing.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(missing.Timer1().interval(), 30000);
        EXPECT_EQ(missing.Timer1().timerType(), Qt::PreciseTimer);  // not up to 5 % early
        EXPECT_TRUE(missing.Timer1().isActive());
    }
    WritePng(folder, QSize(100, 50));
    {
        TfSplashKestrap small(folder);
        EXPECT_EQ(small.PictureRect(), QRect(184, 164, 100, 50));
        const QImage shot = small.grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(5, 5)), QColor(0xC0, 0xC0, 0xC0));
        EXPECT_EQ(QColor(shot.pixel(233, 188)), QColor(Qt::red));
    }
    WritePng(folder, QSize(600, 500));
    {
        TfSplashKestrap large(folder);
        EXPECT_EQ(large.size(), QSize(467, 377));  // the window keeps its size
        EXPECT_EQ(QColor(large.grab().toImage().pixel(0, 0)), QColor(Qt::red));
    }
    test_env::WriteFile(SplashPicturePath(folder), "not a picture");
    {
        TfSplashKestrap broken(folder);
        EXPECT_TRUE(broken.Picture().isNull());
        EXPECT_FALSE(broken.PictureError().isEmpty());
    }
}

TEST(Splash, ClickAndTimerClose)
{
    const QString folder = test_env::NewFolder(QStringLiteral("prog"));
    TfSplashKestrap form(folder);
    form.show();
    EXPECT_TRUE(form.isVisible());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&form, &press);
    EXPECT_FALSE(form.isVisible());
    form.show();
    form.Timer1().setInterval(1);
    form.Timer1().start();
    for (int i = 0; i < 200 && form.isVisible(); ++i)
    {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    EXPECT_FALSE(form.isVisible());
}

TEST(Splash, ProgramFindsItsPictureFromAnotherFolder)
{
    // The built program, started from elsewhere, shows the shipped picture and
    // ends when terminated, as the main program does it.
    QProcess splash;
    splash.setWorkingDirectory(test_env::Home());
    splash.start(QStringLiteral(KESTRAP_BIN_DIR "/splash"), {});
    ASSERT_TRUE(splash.waitForStarted(10000));
    EXPECT_FALSE(splash.waitForFinished(1500));  // still showing
    splash.kill();
    EXPECT_TRUE(splash.waitForFinished(5000));
    EXPECT_TRUE(QFile::exists(SplashPicturePath(QStringLiteral(KESTRAP_BIN_DIR))));

    // A copy beside a broken picture, started from a folder holding a good
    // one, reads its own: it reports that picture as broken.
    const QString program = test_env::NewFolder(QStringLiteral("copy"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRAP_BIN_DIR "/splash"), program + QStringLiteral("/splash")));
    test_env::WriteFile(SplashPicturePath(program), "not a picture");
    const QString elsewhere = test_env::NewFolder(QStringLiteral("elsewhere"));
    WritePng(elsewhere, QSize(10, 10));
    QProcess copy;
    copy.setWorkingDirectory(elsewhere);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(program + QStringLiteral("/splash"), {});
    ASSERT_TRUE(copy.waitForStarted(10000));
    QByteArray errors;
    while (!errors.contains(QFile::encodeName(SplashPicturePath(program)) + ": ") && copy.waitForReadyRead(10000))
        errors += copy.readAll();
    EXPECT_TRUE(errors.contains(QFile::encodeName(SplashPicturePath(program)) + ": ")) << errors.toStdString();
    copy.kill();
    copy.waitForFinished(5000);
}

TEST(Splash, ProgramEndsWhenItsWindowCloses)
{
    // A click on the window, then the tick, each end the process by themselves.
    {
        const quint16 port = FreePort();
        QProcess splash;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("vnc:size=800x600:port=%1").arg(port));
        splash.setProcessEnvironment(env);
        splash.start(QStringLiteral(KESTRAP_BIN_DIR "/splash"), {});
        ASSERT_TRUE(splash.waitForStarted(10000));
        EXPECT_FALSE(splash.waitForFinished(500));
        ASSERT_TRUE(ClickCentreOverVnc(port));
        EXPECT_TRUE(splash.waitForFinished(10000)) << "still running after a click";
        EXPECT_EQ(splash.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(splash.exitCode(), 0);
        if (splash.state() != QProcess::NotRunning) {
            splash.kill();
            splash.waitForFinished(5000);
        }
    }
    // The program as shipped, then beside a broken picture, where the error
    // box is left open: the tick still ends the program, box and all.
    const QString broken = test_env::NewFolder(QStringLiteral("broken"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRAP_BIN_DIR "/splash"), broken + QStringLiteral("/splash")));
    test_env::WriteFile(SplashPicturePath(broken), "not a picture");
    for (const QString& program : {QStringLiteral(KESTRAP_BIN_DIR "/splash"), broken + QStringLiteral("/splash")}) {
        QProcess splash;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KESTRAP_SPLASH_TICK_MS"), QStringLiteral("300"));
        splash.setProcessEnvironment(env);
        splash.start(program, {});
        ASSERT_TRUE(splash.waitForStarted(10000)) << program.toStdString();
        EXPECT_TRUE(splash.waitForFinished(10000)) << "still running after the tick: " << program.toStdString();
        EXPECT_EQ(splash.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(splash.exitCode(), 0);
        if (splash.state() != QProcess::NotRunning) {
            splash.kill();
            splash.waitForFinished(5000);
        }
    }
}
