// A whole session against a real SMTP server on loopback (smtp_peer.py over
// the distribution's Python SMTP server): every delivered message is read
// back with Python's email package. Then the crash test: a child process
// that sends is killed at chosen steps of its loop, the campaign is reopened
// and sent again, and every address must have been delivered exactly once.
#include "send_fixture.h"

#include "foundation/translate.h"
#include "platform/testing/full_disk.h"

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

    // To, Subject, Bcc and the body's lines of a delivered message, read by Python's email package.
    static QStringList ReadBack(const QString& file)
    {
        QProcess py;
        py.start(QStringLiteral(SMTP_TEST_PYTHON),
                 {"-c",
                  "import email,sys\n"
                  "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
                  "print(m['To']);print(m['Subject']);print(m['Bcc'])\n"
                  "print(m.get_payload(decode=True).decode('latin-1').strip())",
                  file});
        if (!py.waitForFinished(15000)) return {};
        return QString::fromUtf8(py.readAllStandardOutput()).split('\n');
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
        const QStringList out = ReadBack(delivered[i].second);
        ASSERT_GE(out.size(), 5);
        EXPECT_EQ(out[0].toStdString(), "Client" + n + " <c" + n + "@exemple.fr>");
        EXPECT_EQ(out[1].toStdString(), "Offre pour Client" + n);
        EXPECT_EQ(out[2].toStdString(), "None");
        EXPECT_EQ(out[3].trimmed().toStdString(), "Bonjour Client" + n + " de Ville" + n + ",");
        EXPECT_EQ(out[4].trimmed().toStdString(), "votre adresse est c" + n + "@exemple.fr.");
    }
}

// A test send: an address of the list gets its row's values, one that no
// row has gets its address in the e-mail column and nothing elsewhere.
TEST_F(SendPeer, TestAddressesGetTheirRowOrTheirAddressAlone)
{
    QTemporaryDir dir;
    TTestCampaign campaign(dir.path());
    PointAtPeer(campaign);
    Personalised(campaign);
    campaign.WriteRecipients(People(3));
    campaign.S.TestAddresses = "c1@exemple.fr; nouveau@exemple.fr";
    TSendSession session(campaign);
    ASSERT_TRUE(session.PrepareAndSend(true));
    const auto delivered = Delivered();
    ASSERT_EQ(delivered.size(), 2u);
    const struct {
        std::string Rcpt, To, Subject, Greeting, Address;
    } expected[] = {
        {"c1@exemple.fr", "Client1 <c1@exemple.fr>", "Offre pour Client1", "Bonjour Client1 de Ville1,",
         "votre adresse est c1@exemple.fr."},
        {"nouveau@exemple.fr", "<nouveau@exemple.fr>", "Offre pour", "Bonjour  de ,", "votre adresse est nouveau@exemple.fr."},
    };
    for (size_t i = 0; i < delivered.size(); ++i) {
        EXPECT_EQ(delivered[i].first.front(), expected[i].Rcpt);
        const QStringList out = ReadBack(delivered[i].second);
        ASSERT_GE(out.size(), 5);
        EXPECT_EQ(out[0].trimmed().toStdString(), expected[i].To);
        EXPECT_EQ(out[1].trimmed().toStdString(), expected[i].Subject);
        EXPECT_EQ(out[3].trimmed().toStdString(), expected[i].Greeting);
        EXPECT_EQ(out[4].trimmed().toStdString(), expected[i].Address);
    }
    EXPECT_FALSE(QFile::exists(campaign.ReceivedFile()));
}

// The disk holding the campaign fills up in the middle of a send: the box
// names "Received.txt", a Yes tries again on a line cut back to nothing, a
// No stops the send after the message in flight, and once there is room
// again the resume sends every recipient its one message.
TEST_F(SendPeer, AFullDiskStopsTheSendAndTheResumeSendsNobodyTwice)
{
    TFullDisk disk(1024);
    SKIP_WITHOUT_FULL_DISK(disk);
    constexpr int kPeople = 300;
    TTestCampaign campaign(disk.Path() + "/Promo");
    PointAtPeer(campaign);
    Personalised(campaign);
    campaign.WriteRecipients(People(kPeople));
    TSendSession session(campaign);
    int messages = 0;
    session.OnStep = [&](const char* step) {
        if (std::string(step) == "sent" && ++messages == 100) disk.Fill();
    };
    constexpr int mrYes = 6, mrNo = 7;
    campaign.Answers = {mrYes, mrNo};
    ASSERT_TRUE(session.PrepareAndSend(false));

    const std::string received = QDir::toNativeSeparators(campaign.ReceivedFile()).toStdString();
    int named = 0;
    for (const std::string& text : campaign.Shown) named += text.find("-> " + received + "|") != std::string::npos;
    EXPECT_EQ(named, 2);  // asked, tried again, asked again, given up
    ASSERT_FALSE(campaign.Shown.empty());
    // The end of the session says why it stopped, and where.
    EXPECT_NE(campaign.Shown.back().find(received), std::string::npos) << campaign.Shown.back();
    // Whole lines only: the piece of the line the disk took was cut back.
    const std::vector<std::string> lines = campaign.ReceivedLines();
    for (const std::string& line : lines)
        EXPECT_TRUE(line.rfind('c', 0) == 0 && line.size() > 11 && line.substr(line.size() - 11) == "@exemple.fr")
            << line;
    // Stopped after the message whose line could not be written.
    const int first = int(Delivered().size());
    EXPECT_LT(first, kPeople);
    EXPECT_EQ(first, int(lines.size()) + 1);
    EXPECT_EQ(session.Counters().Sent, first);

    disk.Free();
    TSendSession resume(campaign);
    ASSERT_TRUE(resume.PrepareAndSend(false));
    EXPECT_EQ(resume.Counters().Sent, kPeople - first);
    std::map<std::string, int> times;
    for (const auto& [rcpts, file] : Delivered()) times[rcpts.front()]++;
    EXPECT_EQ(int(times.size()), kPeople);
    for (const auto& [address, count] : times) EXPECT_EQ(count, 1) << address;
    EXPECT_EQ(campaign.Marks(), std::string(kPeople, '1'));
    EXPECT_FALSE(QFile::exists(campaign.ReceivedFile()));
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
