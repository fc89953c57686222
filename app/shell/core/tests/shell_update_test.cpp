// The update client against a real HTTPS server on loopback with a test
// certificate: the answer, the digest check and the installer's name.
#include "app/shell/core/update_client.h"
#include "https_test_server.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>
#include <map>

namespace {
// Runs the event loop by hand until done() holds or ms milliseconds have passed, because the
// client's replies and queued signals are delivered only while events are processed. The condition
// is asked once more at the end, so one that came true in the last turn counts even when the
// deadline is over.
bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// GoogleTest builds a new fixture for each test, so Trust exists before SetUp runs and outlives
// the servers and clients, which are locals of the test bodies.
class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override { Folder = test_env::NewFolder(QStringLiteral("updates")); }
    https_test::TrustTestCertificate Trust;
    QString Folder;
};
}  // namespace

// Calls the parser and the name function directly, without a network. The accepted texts show what
// is tolerated: CRLF or LF line ends, a digest in capitals, a last line without an end. Among the
// refused ones, a host name that merely starts with the loopback digits does not count as
// loopback, because it does not parse as an IP address.
TEST(UpdateAnswer, ParsedAndChecked)
{
    const QByteArray digest(64, 'a');
    TUpdateAnswer a;
    EXPECT_TRUE(ParseUpdateAnswer("State=1\r\nInstaller=https://h/dl/setup.run\r\nSHA256=" + digest.toUpper() + "\r\n", a));
    EXPECT_EQ(a.State, 1);
    EXPECT_EQ(a.Sha256, digest);
    // State 0 offers nothing to download, so neither an installer nor a digest is required.
    EXPECT_TRUE(ParseUpdateAnswer("State=0\n", a));
    EXPECT_TRUE(a.Notes.isEmpty());
    // The version and the notes as written, line by line.
    EXPECT_TRUE(ParseUpdateAnswer("State=2\nVersion=2.1.0\nNotes=Faster sends\nNotes=<b>New</b> map\n", a));
    EXPECT_EQ(a.Version, QStringLiteral("2.1.0"));
    EXPECT_EQ(a.Notes, (QStringList{QStringLiteral("Faster sends"), QStringLiteral("<b>New</b> map")}));
    // Plain HTTP from this machine only (a packager trying a service out).
    EXPECT_TRUE(ParseUpdateAnswer("State=1\nInstaller=http://127.0.0.1:8000/setup.run\nSHA256=" + digest, a));
    // No state; a plain-HTTP installer elsewhere; an address that names no file; a short digest.
    for (const QByteArray& bad : {QByteArray("Installer=https://h/a.run"),
                                  "State=1\nInstaller=http://h/setup.run\nSHA256=" + digest,
                                  "State=1\nInstaller=http://127.0.0.1.example.org/setup.run\nSHA256=" + digest,
                                  "State=1\nInstaller=https://h/dl/\nSHA256=" + digest,
                                  QByteArray("State=1\nInstaller=https://h/setup.run\nSHA256=12")})
        EXPECT_FALSE(ParseUpdateAnswer(bad, a)) << bad.toStdString();
    struct Case {
        const char* Address;
        const char* Name;
    };
    // The cut falls after the last separator of the three kinds: in the address ending in evil.exe
    // that is its third backslash, in d:x.run the colon. A remainder of nothing, one dot or two
    // dots gives an empty name.
    for (const Case& c : {Case{"/dl/setup-2.1.run", "setup-2.1.run"}, Case{"/dl/..", ""}, Case{"/dl/.", ""},
                          Case{"/dl/", ""}, Case{"C:\\dl\\..\\evil.exe", "evil.exe"}, Case{"d:x.run", "x.run"}})
        EXPECT_EQ(SanitizedInstallerName(QLatin1String(c.Address)), QLatin1String(c.Name)) << c.Address;
}

TEST_F(UpdateTest, GoodDigestLandsUnderItsName)
{
    https_test::HttpsServer server;
    ASSERT_TRUE(server.isListening());
    // A body this large may arrive in several pieces, which the client has to hash and write in
    // order.
    const QByteArray installer(200000, 'x');
    server.ServeUpdate("/setup-2.1.run", installer);
    TUpdateClient client(QUrl(server.Url("/answer.txt")));
    // No check result is negative, so checked >= 0 means that the signal has arrived.
    int checked = -1;
    QObject::connect(&client, &TUpdateClient::Checked, [&](int r) { checked = r; });
    client.Check();
    ASSERT_TRUE(WaitFor([&] { return checked >= 0; }));
    EXPECT_EQ(checked, TUpdateClient::Available);

    QString file;
    bool success = false, done = false;
    // Connected before Download is called, because Completed is emitted from inside Download when
    // the temporary file cannot be opened.
    QObject::connect(&client, &TUpdateClient::Completed, [&](const QString& f, bool ok) {
        file = f;
        success = ok;
        done = true;
    });
    client.Download(Folder);
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_TRUE(success);
    EXPECT_EQ(file, QDir(Folder).filePath(QStringLiteral("setup-2.1.run")));
    EXPECT_EQ(test_env::ReadFile(file), installer);
    // A single entry shows that the temporary file was renamed to the installer's name, not copied
    // and left beside it.
    EXPECT_EQ(QDir(Folder).entryList(QDir::Files), QStringList{QStringLiteral("setup-2.1.run")});
}

TEST_F(UpdateTest, BadDigestIsRefusedAndLeavesNothing)
{
    https_test::HttpsServer server;
    // The announced digest must not fit the served bytes. The check cannot notice this; the
    // mismatch only shows once the whole body has been hashed.
    server.ServeUpdate("/setup.run", "tampered", "genuine");
    TUpdateClient client(QUrl(server.Url("/answer.txt")));
    int checked = -1;
    QObject::connect(&client, &TUpdateClient::Checked, [&](int r) { checked = r; });
    client.Check();
    ASSERT_TRUE(WaitFor([&] { return checked >= 0; }));
    QString reason;
    // Success starts as true, so the expectation below holds only if Completed really delivered
    // false.
    bool done = false, success = true;
    // Failed comes before Completed, so the reason is already stored when done ends the wait.
    QObject::connect(&client, &TUpdateClient::Failed, [&](const QString& r) { reason = r; });
    QObject::connect(&client, &TUpdateClient::Completed, [&](const QString&, bool ok) {
        success = ok;
        done = true;
    });
    client.Download(Folder);
    ASSERT_TRUE(WaitFor([&] { return done; }));
    EXPECT_FALSE(success);
    EXPECT_EQ(reason, QStringLiteral("digest"));
    EXPECT_TRUE(QDir(Folder).entryList(QDir::Files).isEmpty());
}

TEST_F(UpdateTest, PlainHttpOnlyFromThisMachine)
{
    // A plain HTTP server on loopback with a good answer.
    QTcpServer plain;
    // Counts accepted connections. The server closes each one after its answer and each case has a
    // client of its own, so this equals the number of checks that reached the server.
    int requests = 0;
    QByteArray body = "State=1\nInstaller=https://127.0.0.1/setup.run\nSHA256=" + QByteArray(64, 'a');
    QObject::connect(&plain, &QTcpServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket* s = plain.nextPendingConnection()) {
            ++requests;
            // The body is captured by reference, so assigning a new text to it later changes what
            // the next check receives.
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &body] {
                s->readAll();
                s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                s->disconnectFromHost();
            });
        }
    });
    // No port is named, so the system picks a free one, which is read back below.
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    struct Case {
        QUrl Url;
        int Result;
    };
    const QString port = QString::number(plain.serverPort());
    // No address, plain HTTP to another machine (never asked), an HTTPS
    // address where nothing listens; then the loopback server itself.
    for (const Case& c : {Case{QUrl(), TUpdateClient::Unreachable},
                          Case{QUrl(QStringLiteral("http://192.0.2.1:%1/answer.txt").arg(port)), TUpdateClient::Unreachable},
                          Case{QUrl(QStringLiteral("https://127.0.0.1:1/answer.txt")), TUpdateClient::Unreachable},
                          Case{QUrl(QStringLiteral("http://127.0.0.1:%1/answer.txt").arg(port)), TUpdateClient::Available}}) {
        TUpdateClient client(c.Url);
        int checked = -1;
        QObject::connect(&client, &TUpdateClient::Checked, [&](int r) { checked = r; });
        client.Check();
        ASSERT_TRUE(WaitFor([&] { return checked >= 0; })) << c.Url.toString().toStdString();
        EXPECT_EQ(checked, c.Result) << c.Url.toString().toStdString();
    }
    // An announced version opens the window too (without a download); state 0 is up to date.
    struct Answer {
        QByteArray Body;
        int Result;
    };
    for (const Answer& a : {Answer{"State=2\nVersion=2.2.0\n", TUpdateClient::Available},
                            Answer{"State=0\n", TUpdateClient::UpToDate}}) {
        body = a.Body;
        TUpdateClient client(QUrl(QStringLiteral("http://127.0.0.1:%1/answer.txt").arg(port)));
        int checked = -1;
        QObject::connect(&client, &TUpdateClient::Checked, [&](int r) { checked = r; });
        client.Check();
        ASSERT_TRUE(WaitFor([&] { return checked >= 0; })) << a.Body.toStdString();
        EXPECT_EQ(checked, a.Result) << a.Body.toStdString();
    }
    // One check from the first loop, its last case, and two from the second. A refused address
    // that was contacted on this server would raise the count.
    EXPECT_EQ(requests, 3);
}
