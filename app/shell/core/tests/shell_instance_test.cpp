// Single instance: the lock, the hand-over between two real processes, and a
// restart that leaves a live new first instance.
#include "app/shell/core/instance.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {
const QString kProbe = QStringLiteral(KESTRAP_TEST_BIN "/app_shell_instance_probe");

void PumpUntil(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

QString UniqueName()
{
    return QStringLiteral("APPLICATION-TEST-") + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
        + QString::number(qint64(QDeadlineTimer::current().deadlineNSecs()));
}
}  // namespace

TEST(Instance, Names)
{
    EXPECT_EQ(MakeInstanceMutexName(QStringLiteral("/opt/k/kestrap")), QStringLiteral("APPLICATION-KESTRAP"));
    EXPECT_EQ(MakeInstanceMutexName(QStringLiteral("C:\\Prog\\Kestrap2.exe")), QStringLiteral("APPLICATION-KESTRAP2.EXE"));
    EXPECT_EQ(HandOverText({QStringLiteral("-TW"), QStringLiteral("f")}), QByteArray("-TW\r\nf"));
    // Empty parameters are left out; a single parameter sends nothing.
    EXPECT_EQ(HandOverText({QStringLiteral("a"), QString(), QStringLiteral("c")}), QByteArray("a\r\nc"));
    EXPECT_EQ(HandOverText({QStringLiteral("only")}), QByteArray());
}

TEST(Instance, LockExcludesAndAStaleLockIsTakenOver)
{
    const QString name = UniqueName();
    {
        TInstanceGuard first(name), second(name);
        EXPECT_TRUE(first.Acquire());
        EXPECT_FALSE(second.Acquire());
        first.Release();
        EXPECT_TRUE(second.Acquire());
    }
    // A lock file left by a process that no longer runs.
    test_env::WriteFile(TInstanceGuard::LockPath(name), "999999\nkestrap\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    TInstanceGuard again(name);
    EXPECT_TRUE(again.Acquire());
}

TEST(Instance, HandOverInProcessAndOversizedFramesRefused)
{
    const QString name = UniqueName();
    TInstanceGuard first(name);
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(first.Listen());
    QList<QByteArray> got;
    // Hand-overs that come before the window exists are kept.
    QLocalSocket early;
    early.connectToServer(TInstanceGuard::ServerName(name));
    ASSERT_TRUE(early.waitForConnected(2000));
    QByteArray frame(8, '\0');
    qToLittleEndian<quint32>(5, frame.data() + 4);
    early.write(frame + QByteArray("a\r\nb", 4) + QByteArray(1, '\0'));
    early.flush();
    PumpUntil([&] { return early.bytesAvailable() > 0 || early.waitForReadyRead(10); }, 3000);
    first.SetHandler([&](const QByteArray& t) { got << t; });
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0], QByteArray("a\r\nb"));

    // A frame announcing more than the bound is cut off unanswered.
    QLocalSocket big;
    big.connectToServer(TInstanceGuard::ServerName(name));
    ASSERT_TRUE(big.waitForConnected(2000));
    qToLittleEndian<quint32>(kMaxHandOverBytes + 1, frame.data() + 4);
    big.write(frame);
    big.flush();
    PumpUntil([&] { return big.state() != QLocalSocket::ConnectedState; }, 3000);
    EXPECT_NE(big.state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(got.size(), 1);
}

namespace {
struct Probe {
    QProcess process;
    QByteArray out;
    explicit Probe(const QString& name, const QStringList& args = {})
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(kProbe, QStringList{name} + args);
    }
    bool WaitLine(const QByteArray& line, int ms = 20000)
    {
        PumpUntil([&] {
            out += process.readAllStandardOutput();
            return out.contains(line);
        }, ms);
        return out.contains(line);
    }
};
}  // namespace

TEST(Instance, TwoProcessesHandOverAndRestart)
{
    const QString name = UniqueName();
    Probe first(name);
    ASSERT_TRUE(first.WaitLine("first\n")) << first.out.toStdString();

    // The second start hands "-TW f" over and ends.
    Probe second(name, {QStringLiteral("-TW"), QStringLiteral("f")});
    ASSERT_TRUE(second.process.waitForFinished(20000));
    EXPECT_EQ(second.process.exitCode(), 3);
    ASSERT_TRUE(first.WaitLine("got[-TW\\r\\nf]\n")) << first.out.toStdString();

    // One parameter only activates.
    Probe third(name, {QStringLiteral("only")});
    ASSERT_TRUE(third.process.waitForFinished(20000));
    EXPECT_EQ(third.process.exitCode(), 3);
    ASSERT_TRUE(first.WaitLine("got[]\n")) << first.out.toStdString();

    // A restart: the first instance ends and a new first instance takes over.
    Probe trigger(name, {QStringLiteral("restart"), QStringLiteral("now")});
    ASSERT_TRUE(trigger.process.waitForFinished(20000));
    ASSERT_TRUE(first.process.waitForFinished(20000));
    EXPECT_EQ(first.process.exitCode(), 0);
    const QString pidFile = test_env::Home() + QStringLiteral("/restarted.pid");
    QByteArray pid;
    PumpUntil([&] { return !(pid = test_env::ReadFile(pidFile)).isEmpty(); });
    ASSERT_FALSE(pid.isEmpty());

    Probe check(name, {QStringLiteral("quit"), QStringLiteral("now")});
    ASSERT_TRUE(check.process.waitForFinished(20000))
        << check.process.readAllStandardOutput().toStdString() << check.process.readAllStandardError().toStdString();
    EXPECT_EQ(check.process.exitCode(), 3);  // somebody was there to answer
    // And that somebody, the restarted instance, ends on "quit".
    PumpUntil([&] { return QFile::exists(pidFile + QStringLiteral(".done")); });
    EXPECT_TRUE(QFile::exists(pidFile + QStringLiteral(".done")));
}
