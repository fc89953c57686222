// End to end against a real SMTP server (the distribution's Python SMTP
// server package, run by smtp_peer.py): AUTH LOGIN in clear, STARTTLS with
// the test certificate (with and without AUTH), and TLS from the first byte.
#include "sending/smtp_client.h"

#include "foundation/translate.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Both directory macros come from the build. The literal after the macro is joined to it at
// compile time, so the macro has to expand to a string literal.
const QString kData = QStringLiteral(KESTRAP_TEST_DATA_DIR "/smtp");

// One server process serves the whole suite. It reports its ports on standard output and stores
// what it accepts as files in Folder, where Delivered reads them; each test starts with that
// folder emptied.
class SmtpPeerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = new QTemporaryDir;
        Peer = new QProcess;
        // The arguments go to the script one by one without a shell, so the space and the colon in
        // the password need no quoting. User and password must match those in SetupFor.
        Peer->start(QStringLiteral(SMTP_TEST_PYTHON),
                    {QStringLiteral(SMTP_TEST_SCRIPT_DIR "/smtp_peer.py"), Folder->path(), kData + "/server.pem",
                     kData + "/server.key", "user", "pa:ss w0rd"});
        QByteArray line;
        while (!line.contains('\n') && Peer->waitForReadyRead(15000)) line += Peer->readAllStandardOutput();
        // The script announces itself with one line of four words, READY and three ports, in the
        // order of the enum below. Anything else, or no line in time, leaves the ports at 0, which
        // SetUp reports.
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 4 && words[0] == "READY")
            for (int i = 0; i < 3; ++i) Ports[i] = words[i + 1].toInt();
    }
    static void TearDownTestSuite() {
        // Closing its input is the request to stop; a process still running after five seconds is
        // killed. The process is deleted before the folder, so the directory is not removed under
        // a running server.
        Peer->closeWriteChannel();
        if (!Peer->waitForFinished(5000)) Peer->kill(), Peer->waitForFinished(2000);
        delete Peer;
        delete Folder;
    }

    void SetUp() override {
        // A failed start is caught here, in each test, since the suite set-up makes no checks. One
        // port is enough to look at, as all three are filled in together.
        ASSERT_NE(Ports[0], 0) << "SMTP peer did not start: " << Peer->readAllStandardError().toStdString();
        // Delivered returns whatever lies in the folder, so messages of an earlier test would be
        // counted in this one.
        for (const QString& f : QDir(Folder->path()).entryList(QDir::Files)) QFile::remove(Folder->filePath(f));
        SetLanguageRows({{"qsSmtpError", "", "SMTP error", ""},
                         {"qsSmtpOpenError", "", "Cannot open the SMTP session", ""},
                         {"qsSmtpAuthError", "", "SMTP authentication refused", ""}});
        SetLanguage("US");
    }

    // The values are indexes into Ports, so their order has to stay the order in which the server
    // prints them.
    enum { Plain, StartTls, Tls };
    // The TLS tests keep the default host, because the certificate is checked against the name
    // used to connect; the tests in clear pass the numeric address.
    static TSmtpSetup SetupFor(int kind, const char* host = "localhost") {
        TSmtpSetup setup;
        setup.Server = host;
        setup.Port = Ports[kind];
        setup.Sender = "sender@example.org";
        setup.Auth = true;
        setup.UserName = "user";
        setup.Password = "pa:ss w0rd";
        setup.TimeOut = 10;
        return setup;
    }
    // The authority is not known to the system, so every client that is to accept the server must
    // be given it.
    static QList<QSslCertificate> TestCa() { return QSslCertificate::fromPath(kData + "/test_ca.pem"); }

    // The messages the server stored: (envelope, bytes).
    static std::vector<std::pair<QByteArray, QByteArray>> Delivered() {
        std::vector<std::pair<QByteArray, QByteArray>> all;
        const QDir dir(Folder->path());
        // Sorted by name, and tests with two messages rely on that being the order of arrival.
        for (const QString& env : dir.entryList({"*.env"}, QDir::Files, QDir::Name)) {
            // Dropping the four characters of ".env" gives the common stem, so "1.env" is paired
            // with "1.eml".
            QFile e(dir.filePath(env)), m(dir.filePath(env.chopped(4) + ".eml"));
            e.open(QIODevice::ReadOnly);
            m.open(QIODevice::ReadOnly);
            all.emplace_back(e.readAll(), m.readAll());
        }
        return all;
    }

    // The list is changed in place: the caller reads the state of each address from it after the
    // call.
    static void SendOne(TSPAM& client, const QByteArray& bytes, TSmtpAddressList& list) {
        QByteArray copy = bytes;
        QBuffer message(&copy);
        message.open(QIODevice::ReadOnly);
        client.Send(list, message);
    }

    static inline QTemporaryDir* Folder = nullptr;
    static inline QProcess* Peer = nullptr;
    static inline int Ports[3] = {0, 0, 0};
};

// Dots that open lines, a line of a single dot, 8-bit text and no final line
// break: what arrives is what was sent, with the line break the end of data needs.
const QByteArray kDottedMessage =
    "From: <sender@example.org>\r\nSubject: dots\r\n\r\n.\r\n..two\r\n.lead\r\nmiddle . dot\r\n"
    "caf\xE9 cr\xE8me\r\n.";

TEST_F(SmtpPeerTest, AuthLoginInClearDeliversTheBytesSent) {
    TSPAM client;
    client.Setup(SetupFor(Plain, "127.0.0.1"));
    TSmtpAddressList list{{"one@example.org"}, {"two@example.org"}};
    SendOne(client, kDottedMessage, list);
    client.Close();
    EXPECT_EQ(list[0].State, asSent);
    EXPECT_EQ(list[1].State, asSent);
    const auto delivered = Delivered();
    // Two recipients but one stored message: both addresses were given in a single envelope, the
    // sender on the first line and the recipients below it.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].first, "sender@example.org\none@example.org\ntwo@example.org\n");
    // The message ends with a line holding a single dot and no line break. Only the CRLF is added,
    // and the dot is neither lost nor taken for the end of data.
    EXPECT_EQ(delivered[0].second, kDottedMessage + "\r\n");
    EXPECT_FALSE(client.Encrypted());
}

TEST_F(SmtpPeerTest, WrongPasswordIsRefused) {
    TSPAM client;
    TSmtpSetup setup = SetupFor(Plain, "127.0.0.1");
    setup.Password = "wrong";
    client.Setup(setup);
    // One attempt only, so the refusal is raised right away.
    client.MaxTry = 1;
    TSmtpAddressList list{{"one@example.org"}};
    try {
        SendOne(client, kDottedMessage, list);
        FAIL() << "sent";
    } catch (const ESpamError& e) {
        EXPECT_STREQ(e.what(), "SMTP authentication refused");
    }
    EXPECT_EQ(list[0].State, asFailed);
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(SmtpPeerTest, StartTlsUpgradesBeforeAuthentication) {
    // Lies in the shared folder, so the next test's SetUp removes it, and its extension keeps
    // Delivered from taking it for a message.
    const QString transcript = QDir(Folder->path()).filePath("transcript.txt");
    {
        TSPAM client;
        client.ExtraCaCertificates = TestCa();
        client.TranscriptFile = transcript.toStdString();
        client.Setup(SetupFor(StartTls));
        TSmtpAddressList list{{"one@example.org"}};
        // Two messages over the one protected session.
        SendOne(client, kDottedMessage, list);
        EXPECT_TRUE(client.Encrypted());
        // The same list is used again although its address is already marked as sent, and the
        // message still goes out, as the two deliveries below show.
        SendOne(client, "Subject: 2\r\n\r\nsecond\r\n", list);
        EXPECT_EQ(list[0].State, asSent);
        client.Close();
    }
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].second, kDottedMessage + "\r\n");
    EXPECT_EQ(delivered[1].second, "Subject: 2\r\n\r\nsecond\r\n");
    // The raw transcript: EHLO, STARTTLS, EHLO again, then AUTH with masked answers.
    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> sent;
    // Keeps the client's lines that matter by their first letters; the server's lines begin with a
    // reply code and drop out. Only the first word is stored, so the host name does not matter.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("EHLO") || line.startsWith("STARTTLS") || line.startsWith("AUTH") || line.startsWith("XXX"))
            sent << line.trimmed().split(' ')[0];
    // A single AUTH for two messages confirms that the second went over the session already open.
    EXPECT_EQ(sent, QList<QByteArray>({"EHLO", "STARTTLS", "EHLO", "AUTH", "XXXXXX", "XXXXXX"}));
}

// Without authentication the session still upgrades when the server offers
// STARTTLS, and stays in clear when it does not.
TEST_F(SmtpPeerTest, SessionWithoutAuthenticationUpgradesWhenOffered) {
    for (int kind : {StartTls, Plain}) {
        SCOPED_TRACE(kind == StartTls ? "STARTTLS offered" : "no STARTTLS");
        // SetUp cleans only once per test, and each round expects exactly one stored message.
        for (const QString& f : QDir(Folder->path()).entryList(QDir::Files)) QFile::remove(Folder->filePath(f));
        TSPAM client;
        client.ExtraCaCertificates = TestCa();
        TSmtpSetup setup = SetupFor(kind, kind == StartTls ? "localhost" : "127.0.0.1");
        setup.Auth = false;
        client.Setup(setup);
        // Without a retry, a first session that fails cannot be covered up by a second one that
        // works.
        client.MaxTry = 1;
        TSmtpAddressList list{{"one@example.org"}};
        SendOne(client, kDottedMessage, list);
        EXPECT_EQ(client.Encrypted(), kind == StartTls);
        client.Close();
        EXPECT_EQ(list[0].State, asSent);
        const auto delivered = Delivered();
        ASSERT_EQ(delivered.size(), 1u);
        EXPECT_EQ(delivered[0].second, kDottedMessage + "\r\n");
    }
    // The certificate is checked as for a session that logs in.
    TSPAM client;
    // This client is not given the test authority, so the handshake must fail even though no
    // password is at stake.
    TSmtpSetup setup = SetupFor(StartTls);
    setup.Auth = false;
    client.Setup(setup);
    try {
        client.Open();
        FAIL() << "opened";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), seSecureConnection);
    }
}

TEST_F(SmtpPeerTest, UntrustedCertificateStopsTheSession) {
    TSPAM client;  // the test authority is not added
    client.Setup(SetupFor(StartTls));
    try {
        client.Open();
        FAIL() << "opened";
    } catch (const ESocketError& e) {
        EXPECT_EQ(e.Code(), seSecureConnection);
        // Only the beginning is compared, since the reason in brackets is not fixed by this test.
        EXPECT_EQ(std::string(e.what()).rfind("Secure connection failed (", 0), 0u) << e.what();
    }
    EXPECT_FALSE(client.Connected());
}

TEST_F(SmtpPeerTest, ImplicitTlsFromTheFirstByte) {
    TSPAM client;
    client.ExtraCaCertificates = TestCa();
    // Setup derives ImplicitTls from the port, so the line below has to come after it or its value
    // would be overwritten.
    client.Setup(SetupFor(Tls));
    client.ImplicitTls = true;  // the test server does not sit on port 465
    TSmtpAddressList list{{"one@example.org"}};
    SendOne(client, kDottedMessage, list);
    EXPECT_TRUE(client.Encrypted());
    client.Close();
    ASSERT_EQ(Delivered().size(), 1u);
    EXPECT_EQ(Delivered()[0].second, kDottedMessage + "\r\n");
}

}  // namespace
