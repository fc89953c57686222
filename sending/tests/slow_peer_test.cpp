// A server that reads slowly (a small receive buffer, a few hundred KB a
// second): the system's send buffer takes megabytes at once, so a client
// that counted a message done once the system had it would wait for the
// reply while the server still reads, time out, and send it again.
#include "send_fixture.h"
#include "held_loop.h"

#include "foundation/translate.h"
#include "sending/smtp_client.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TSlowPeer {
public:
    TSlowPeer(double rate, const QStringList& options = {})
    {
        FProcess.start(QStringLiteral(SMTP_TEST_PYTHON),
                       QStringList{QStringLiteral(SMTP_TEST_SCRIPT_DIR "/slow_peer.py"), FOut.path(),
                                   QString::number(rate), QStringLiteral("--count"), CountFile()} +
                           options);
        QByteArray line;
        while (!line.contains('\n') && FProcess.waitForReadyRead(15000)) line += FProcess.readAllStandardOutput();
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 2 && words[0] == "READY") Port = words[1].toInt();
    }
    ~TSlowPeer()
    {
        FProcess.closeWriteChannel();
        if (!FProcess.waitForFinished(5000)) FProcess.kill(), FProcess.waitForFinished(2000);
    }
    QString CountFile() const { return FOut.path() + "/read.count"; }
    // Bytes of the connection the server has read so far.
    qint64 Read() const
    {
        QFile f(CountFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }
    QStringList Messages() const
    {
        return QDir(FOut.path()).entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    }
    QByteArray Message(int i) const
    {
        QFile f(FOut.path() + "/" + Messages().value(i));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int Port = 0;

private:
    QTemporaryDir FOut;
    QProcess FProcess;
};

QByteArray BigMessage(int size)
{
    QByteArray bytes = "From: a@x.fr\r\nTo: b@x.fr\r\nSubject: big\r\n\r\n";
    int n = 0;
    while (bytes.size() < size) bytes += "line " + QByteArray::number(n++) + " .......................................................\r\n";
    return bytes;
}

void SetUpClient(TSPAM& client, int port, int timeOut)
{
    TSmtpSetup setup;
    setup.Server = "127.0.0.1";
    setup.Port = port;
    setup.Sender = "a@x.fr";
    setup.TimeOut = timeOut;
    client.Setup(setup);
}

TEST(SlowPeer, ALargeMessageIsStoredOnceAndCountedSent)
{
    // About five seconds of reading against a time-out of two.
    TSlowPeer peer(400e3);
    ASSERT_NE(peer.Port, 0) << "slow SMTP peer did not start";
    TSPAM client;
    SetUpClient(client, peer.Port, 2);
    int retries = 0;
    client.OnRetry = [&](int, const std::string&) { ++retries; };
    const QByteArray bytes = BigMessage(2 * 1024 * 1024);
    QBuffer message;
    message.setData(bytes);
    message.open(QIODevice::ReadOnly);
    TSmtpAddressList to{{"b@x.fr"}};
    ASSERT_NO_THROW(client.Send(to, message));
    client.Close();
    EXPECT_EQ(to[0].State, asSent);
    EXPECT_EQ(retries, 0);
    ASSERT_EQ(peer.Messages().size(), 1);
    EXPECT_EQ(peer.Message(0).size(), bytes.size());
}

TEST(SlowPeer, APeerThatGoesSilentTimesOutAfterTheTimeOutAndNotBefore)
{
    // Fast until 512 KB of the message are read, then never reads again.
    TSlowPeer peer(4e6, {QStringLiteral("--silent-after"), QStringLiteral("524288")});
    ASSERT_NE(peer.Port, 0) << "slow SMTP peer did not start";
    TSPAM client;
    SetUpClient(client, peer.Port, 2);
    client.MaxTry = 1;
    const QByteArray bytes = BigMessage(2 * 1024 * 1024);
    QBuffer message;
    message.setData(bytes);
    message.open(QIODevice::ReadOnly);
    TSmtpAddressList to{{"b@x.fr"}};
    // When the peer took its last byte: the time-out counts from there.
    QElapsedTimer sinceLastTaken;
    qint64 lastRead = -1;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 read = peer.Read();
        if (read != lastRead) lastRead = read, sinceLastTaken.start();
    });
    watch.start();
    QElapsedTimer whole;
    whole.start();
    EXPECT_THROW(client.Send(to, message), ESpamError);
    watch.stop();
    EXPECT_EQ(client.LastErrorCode, seTimedOut);
    EXPECT_EQ(to[0].State, asFailed);
    EXPECT_GE(lastRead, 524288);
    ASSERT_TRUE(sinceLastTaken.isValid());
    // The whole time-out passed after the peer's last byte (a tick of the
    // one-second count-down may come early by less than a second)...
    EXPECT_GE(sinceLastTaken.elapsed(), 1000);
    // ...and the client did not wait for ever.
    EXPECT_LT(whole.elapsed(), 30000);
    EXPECT_TRUE(peer.Messages().isEmpty());
}

// A box held open while the server reads a large message: the server keeps
// taking it meanwhile, which gives it the whole time-out again though no
// step of the client runs; the message goes once, without a retry.
TEST(SlowPeer, AnUploadHeldByABoxGoesOnce)
{
    TSlowPeer peer(400e3);
    ASSERT_NE(peer.Port, 0) << "slow SMTP peer did not start";
    TSPAM client;
    SetUpClient(client, peer.Port, 2);
    int retries = 0;
    client.OnRetry = [&](int, const std::string&) { ++retries; };
    const QByteArray bytes = BigMessage(2 * 1024 * 1024);
    QBuffer message;
    message.setData(bytes);
    message.open(QIODevice::ReadOnly);
    // Opened once the upload is under way; closed while it still goes on,
    // after the server took 1.5 MB more: at its pace, more than the
    // time-out's seconds.
    qint64 readAtOpen = 0;
    THeldLoop box(
        [&] {
            readAtOpen = peer.Read();
            return client.Counter().Running() && readAtOpen > 64 * 1024;
        },
        [&] { return peer.Read() > readAtOpen + 1536 * 1024; });
    TSmtpAddressList to{{"b@x.fr"}};
    ASSERT_NO_THROW(client.Send(to, message));
    client.Close();
    EXPECT_TRUE(box.Closed);
    EXPECT_EQ(to[0].State, asSent);
    EXPECT_EQ(retries, 0);
    ASSERT_EQ(peer.Messages().size(), 1);
    EXPECT_EQ(peer.Message(0).size(), bytes.size());
}

// The relay job: the bar follows the bytes the relay has read, and the job
// goes once.
class TRecordingCampaign : public TTestCampaign {
public:
    using TTestCampaign::TTestCampaign;
    const TSlowPeer* Peer = nullptr;
    struct TStep {
        int Position, Max;
        qint64 PeerRead;
    };
    std::vector<TStep> Bar;
    void ShowProgressBar(int position, int max) override
    {
        Bar.push_back({position, max, Peer ? Peer->Read() : 0});
    }
};

TEST(SlowPeer, ARelayJobGoesOnceAndItsBarFollowsTheRelaysReading)
{
    TSlowPeer peer(400e3, {QStringLiteral("--relay")});
    ASSERT_NE(peer.Port, 0) << "slow relay peer did not start";
    QTemporaryDir dir;
    TRecordingCampaign campaign(dir.path());
    campaign.Peer = &peer;
    campaign.S.Smtp.Server = "127.0.0.1";
    campaign.S.Smtp.Port = peer.Port;
    campaign.S.Smtp.Sender = "expediteur@boutique.fr";
    campaign.S.Smtp.TimeOut = 2;
    campaign.Msg.Header = {"Subject=Offre"};
    campaign.Msg.Text = {"Bonjour {Nom}"};
    std::vector<std::string> rows = {"Nom\tEmail\tVille"};
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        rows.push_back("Client " + std::to_string(i) + "\tclient" + std::to_string(i) + "@exemple.fr\tDijon");
    campaign.WriteRecipients(rows);
    TSendSession session(campaign);
    ASSERT_TRUE(session.PrepareAndSend(false));
    ASSERT_EQ(peer.Messages().size(), 1);
    EXPECT_EQ(session.Counters().Sent, count);
    EXPECT_EQ(session.Counters().Failed, 0);
    EXPECT_EQ(campaign.Marks(), std::string(size_t(count), '1'));
    // No retry was needed, and none is hidden: a retry is told in the history.
    const std::string retry = FormatTexts("qsSendRetry", {"2", "3", ""});
    for (const std::string& line : campaign.History) EXPECT_NE(line.rfind(retry, 0), 0u) << line;

    // The upload's steps: from its (0, 100) to the end.
    const qint64 job = peer.Message(0).size();
    ASSERT_GT(job, 1000000);
    size_t start = campaign.Bar.size();
    for (size_t i = 0; i < campaign.Bar.size(); ++i)
        if (campaign.Bar[i].Max == 100 && campaign.Bar[i].Position == 0) start = i;
    ASSERT_LT(start, campaign.Bar.size());
    int moves = 0;
    for (size_t i = start + 1; i + 1 < campaign.Bar.size(); ++i) {
        const auto& step = campaign.Bar[i];
        if (step.Max != 100 || step.Position == 100) continue;
        ++moves;
        // What the relay's system holds unread is little next to half the job.
        if (step.Position >= 50) { EXPECT_GE(step.PeerRead, job / 2 - 128 * 1024) << step.Position; }
    }
    EXPECT_GT(moves, 10);  // the bar moved on the way, not at the end alone
}

// One large message to one recipient: the bar moves while the server reads
// it, not only once it has answered.
TEST(SlowPeer, ALargeMessageMovesTheBarAsTheServerTakesIt)
{
    TSlowPeer peer(400e3);
    ASSERT_NE(peer.Port, 0) << "slow SMTP peer did not start";
    QTemporaryDir dir;
    TRecordingCampaign campaign(dir.path());
    campaign.S.Smtp.Server = "127.0.0.1";
    campaign.S.Smtp.Port = peer.Port;
    campaign.S.Smtp.Sender = "expediteur@boutique.fr";
    campaign.S.Smtp.TimeOut = 2;
    campaign.Msg.Header = {"Subject=Catalogue"};
    campaign.Msg.Text.assign(20000, "Une ligne du catalogue, avec ses prix et ses r\xE9" "f\xE9rences.");
    campaign.WriteRecipients({"Nom\tEmail", "A\ta@x.fr"});
    TSendSession session(campaign);
    ASSERT_TRUE(session.PrepareAndSend(false));
    ASSERT_EQ(peer.Messages().size(), 1);
    EXPECT_EQ(session.Counters().Sent, 1);
    EXPECT_EQ(campaign.Marks(), "1");
    int between = 0;
    for (const auto& step : campaign.Bar)
        between += step.Max == 100 && step.Position > 0 && step.Position < 100;
    EXPECT_GT(between, 3);
}

}  // namespace
