// A whole session against a real SMTP server on loopback (smtp_peer.py over
// the distribution's Python SMTP server): every delivered message is read
// back with Python's email package. Then the crash test: a child process
// that sends is killed at chosen steps of its loop, the campaign is reopened
// and sent again, and every address must have been delivered exactly once.
#include "send_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <unistd.h>

namespace {

const QString kData = QStringLiteral(KESTRAP_TEST_DATA_DIR "/smtp");
constexpr int kKillRecipients = 8;

std::vector<std::string> People(int n)
{
    std::vector<std::string> lines = {"Nom\tEmail\tVille"};
    for (int i = 0; i < n; ++i)
        lines.push_back("Client" + std::to_string(i) + "\tc" + std::to_string(i) + "@exemple.fr\tVille" +
                        std::to_string(i));
    return lines;
}

void Personalised(TTestCampaign& c)
{
    c.Msg.Header = {"From=Boutique <expediteur@boutique.fr>", "To={Nom} <{Email}>", "Subject=Offre pour {Nom}",
                    "Bcc=Archives <archives@boutique.fr>"};
    c.Msg.Text = {"Bonjour {Nom} de {Ville},", "votre adresse est {Email}."};
}

class SendPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Out = new QTemporaryDir;
        Peer = new QProcess;
        Peer->start(QStringLiteral(SMTP_TEST_PYTHON),
                    {QStringLiteral(SMTP_TEST_SCRIPT_DIR "/smtp_peer.py"), Out->path(), kData + "/server.pem",
                     kData + "/server.key", "user", "password"});
        QByteArray line;
        while (!line.contains('\n') && Peer->waitForReadyRead(15000)) line += Peer->readAllStandardOutput();
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 4 && words[0] == "READY") Port = words[1].toInt();
    }
    static void TearDownTestSuite()
    {
        Peer->closeWriteChannel();
        if (!Peer->waitForFinished(5000)) Peer->kill(), Peer->waitForFinished(2000);
        delete Peer;
        delete Out;
    }
    void SetUp() override
    {
        ASSERT_NE(Port, 0) << "SMTP peer did not start";
        ClearDelivered();
    }
    static void ClearDelivered()
    {
        for (const QString& f : QDir(Out->path()).entryList(QDir::Files)) QFile::remove(Out->filePath(f));
    }
    static void PointAtPeer(TTestCampaign& c)
    {
        c.S.Smtp.Server = "127.0.0.1";
        c.S.Smtp.Port = Port;
        c.S.Smtp.TimeOut = 10;
    }
    // Envelope recipients of every stored message, and the files.
    static std::vector<std::pair<std::vector<std::string>, QString>> Delivered()
    {
        std::vector<std::pair<std::vector<std::string>, QString>> all;
        const QDir dir(Out->path());
        for (const QString& env : dir.entryList({"*.env"}, QDir::Files, QDir::Name)) {
            QFile e(dir.filePath(env));
            e.open(QIODevice::ReadOnly);
            std::vector<std::string> rcpts;
            const QList<QByteArray> lines = e.readAll().split('\n');
            for (int i = 1; i < lines.size(); ++i)
                if (!lines[i].isEmpty()) rcpts.push_back(lines[i].toStdString());
            all.emplace_back(rcpts, dir.filePath(env.chopped(4) + ".eml"));
        }
        return all;
    }

    static inline QTemporaryDir* Out = nullptr;
    static inline QProcess* Peer = nullptr;
    static inline int Port = 0;
};

TEST_F(SendPeer, WholeSessionReadBackWithPython)
{
    QTemporaryDir dir;
    TTestCampaign campaign(dir.path());
    PointAtPeer(campaign);
    Personalised(campaign);
    // A row without an address and a blacklisted one between them: the next
    // message, prepared while one is in flight, must be the next sent.
    std::vector<std::string> lines = People(4);
    lines.insert(lines.begin() + 3, {"Vide		Nulle part", "Bloque	x@spam.biz	Ailleurs"});
    campaign.B.AddDomain("spam.biz");
    campaign.S.LogUse = true;
    campaign.WriteRecipients(lines);
    TSendSession session(campaign);
    ASSERT_TRUE(session.PrepareAndSend(false));
    EXPECT_EQ(session.Counters().Sent, 4);
    EXPECT_EQ(campaign.Marks(), "111111");
    // The journal names each message with its own recipient's subject,
    // though the next message was prepared while it was in flight.
    std::vector<std::string> sentLines;
    for (const std::string& line : campaign.JournalLines())
        if (line.find("\"OK\"") != std::string::npos) sentLines.push_back(line);
    ASSERT_EQ(sentLines.size(), 4u);
    for (size_t i = 0; i < sentLines.size(); ++i) {
        const std::string n = std::to_string(i);
        EXPECT_NE(sentLines[i].find("\"c" + n + "@exemple.fr\",\"Offre pour Client" + n + "\""), std::string::npos)
            << sentLines[i];
    }

    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 4u);
    for (size_t i = 0; i < delivered.size(); ++i) {
        const std::string n = std::to_string(i);
        // The blind copy rides in the envelope only.
        EXPECT_EQ(delivered[i].first, (std::vector<std::string>{"c" + n + "@exemple.fr", "archives@boutique.fr"}));
        QProcess py;
        py.start(QStringLiteral(SMTP_TEST_PYTHON),
                 {"-c",
                  "import email,sys\n"
                  "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                  "print(m['To']);print(m['Subject']);print(m['Bcc'])\n"
                  "print(m.get_payload(decode=True).decode('latin-1').strip())",
                  delivered[i].second});
        ASSERT_TRUE(py.waitForFinished(15000));
        const QStringList out = QString::fromUtf8(py.readAllStandardOutput()).split('\n');
        ASSERT_GE(out.size(), 5) << py.readAllStandardError().toStdString();
        EXPECT_EQ(out[0].toStdString(), "Client" + n + " <c" + n + "@exemple.fr>");
        EXPECT_EQ(out[1].toStdString(), "Offre pour Client" + n);
        EXPECT_EQ(out[2].toStdString(), "None");
        EXPECT_EQ(out[3].trimmed().toStdString(), "Bonjour Client" + n + " de Ville" + n + ",");
        EXPECT_EQ(out[4].trimmed().toStdString(), "votre adresse est c" + n + "@exemple.fr.");
    }
}

// The child's side of the crash test: sends the campaign of KESTRAP_KILL_FOLDER
// and kills itself at step KESTRAP_KILL_STEP of its loop.
TEST_F(SendPeer, DISABLED_KillChild)
{
    const QByteArray folder = qgetenv("KESTRAP_KILL_FOLDER");
    const int step = qEnvironmentVariableIntValue("KESTRAP_KILL_STEP");
    TTestCampaign campaign(QString::fromUtf8(folder));
    campaign.S.Smtp.Server = "127.0.0.1";
    campaign.S.Smtp.Port = qEnvironmentVariableIntValue("KESTRAP_KILL_PORT");
    Personalised(campaign);
    campaign.R.Load(campaign.RecipientFileName());
    TSendSession session(campaign);
    int n = 0;
    session.OnStep = [&](const char* where) {
        // Between the server's answer and the "Received.txt" line the outcome
        // cannot be known by anyone: SMTP gives no way to ask afterwards.
        if (std::string(where) == "sent") return;
        if (n++ == step) ::kill(::getpid(), SIGKILL);
    };
    session.PrepareAndSend(false);
}

TEST_F(SendPeer, KilledAtAnyStepEveryAddressGoesOutExactlyOnce)
{
    std::mt19937 random(20261213);
    // Steps: "taken" and "recorded" for each recipient.
    std::uniform_int_distribution<int> pick(0, 2 * kKillRecipients - 1);
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (int run = 0; run < 10; ++run) {
        ClearDelivered();
        QTemporaryDir dir;
        TTestCampaign campaign(dir.path());
        PointAtPeer(campaign);
        Personalised(campaign);
        campaign.WriteRecipients(People(kKillRecipients));
        const int step = pick(random);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTRAP_KILL_FOLDER", dir.path());
        env.insert("KESTRAP_KILL_STEP", QString::number(step));
        env.insert("KESTRAP_KILL_PORT", QString::number(Port));
        child.setProcessEnvironment(env);
        child.start(QString::fromUtf8(self),
                    {"--gtest_filter=SendPeer.DISABLED_KillChild", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "run " << run << " step " << step;

        campaign.Reopen();
        TSendSession again(campaign);
        ASSERT_TRUE(again.PrepareAndSend(false));
        EXPECT_EQ(campaign.Marks(), std::string(kKillRecipients, '1')) << "run " << run;

        std::map<std::string, int> times;
        for (const auto& [rcpts, file] : Delivered()) times[rcpts.front()]++;
        ASSERT_EQ(int(times.size()), kKillRecipients) << "run " << run << " step " << step;
        for (const auto& [address, count] : times) EXPECT_EQ(count, 1) << address << " run " << run << " step " << step;
    }
}

}  // namespace
