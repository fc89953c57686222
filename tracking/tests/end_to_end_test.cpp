// A campaign with tracked links and openings sent through a real SMTP server on loopback;
// the delivered messages' links are followed against a running
// kestrap-tracking; the results are downloaded, merged and rebuilt.
#include "foundation/digests.h"
#include "foundation/util.h"
#include "sending/message_stream.h"
#include "sending/msg_builder.h"
#include "sending/smtp_client.h"
#include "tracking/results_download.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include "tracking/tests/merge_recipients.h"
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

class TBlacklist : public TMergeBlacklist {
public:
    std::vector<std::string> Rows;
    bool Contains(const std::string& a) const override {
        return std::any_of(Rows.begin(), Rows.end(), [&](const std::string& r) { return SameTextAscii(r, a); });
    }
    void Append(const std::vector<std::string>& a) override { Rows.insert(Rows.end(), a.begin(), a.end()); }
};

int Get(const QString& url, QString* location = nullptr) {
    TInternetSession session;
    TInternetHttpRequest request(&session);
    request.Url = url;
    QEventLoop loop;
    request.OnStateChange = [&](int state, bool&) {
        if (state == TInternetHttpRequest::stClosed) QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    request.Execute();
    loop.exec();
    if (location) *location = request.GetHeaders().Location;
    return request.GetHeaders().StatusCode;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(TrackingEndToEnd, SendClickUnsubscribeDownloadMergeRebuild) {
    TInternetContext::SetConnectivityProbe([] { return true; });
    QTemporaryDir work;
    const QString campaignFolder = work.filePath("Campaign");

    // The tracking service.
    QProcess service;
    service.start(QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking"), {"127.0.0.1", "0", work.filePath("tracking.sqlite")});
    ASSERT_TRUE(service.waitForReadyRead(15000)) << service.readAllStandardError().toStdString();
    const QString base = QString::fromLatin1(service.readLine()).trimmed();
    ASSERT_TRUE(base.startsWith("http://127.0.0.1:"));

    TTrackingActions client;
    client.ServiceAddress = base;
    client.Secret = "5eb63bbbe01eeed093cb22bb8f5acdc3";
    int code = -1;
    QEventLoop wait;
    client.OnComplete = [&](int c) {
        code = c;
        wait.quit();
    };
    client.RegisterCampaign("07EA0C0D1730", 2);
    if (code < 0) wait.exec();
    ASSERT_EQ(code, 0);

    // The SMTP server.
    QProcess peer;
    const QString data = QStringLiteral(KESTRAP_SOURCE_DIR "/sending/tests/data/smtp");
    const QString mailDir = work.filePath("mail");
    QDir().mkpath(mailDir);
    peer.start("/usr/bin/python3", {QStringLiteral(KESTRAP_SOURCE_DIR "/sending/tests/smtp_peer.py"), mailDir,
                                    data + "/server.pem", data + "/server.key", "user", "secret"});
    QByteArray line;
    while (!line.contains('\n') && peer.waitForReadyRead(15000)) line += peer.readAllStandardOutput();
    const QList<QByteArray> words = line.trimmed().split(' ');
    ASSERT_TRUE(words.size() == 4 && words[0] == "READY") << peer.readAllStandardError().toStdString();

    // The campaign: a followed link and the unsubscribe link.
    TTrackedLinks links;
    links.Clear(false, 1);
    links.TrackLink("http://shop.example/sale", false);
    links.TrackLink("http://shop.example/stop", true);
    TMsgSourceData campaign;
    campaign.Header = {"Mime-Version=1.0", "From=Shop <news@shop.example>", "To=<{Mail}>", "Subject=Sale"};
    campaign.Text = {"Hello"};
    campaign.Html = "<html><body><p><a href=\"http://shop.example/sale\">Sale</a> "
                    "<a href=\"http://shop.example/stop\">Stop</a></p></body></html>";
    campaign.HasHtml = true;
    campaign.EightBit = true;
    campaign.Columns = {{"Mail", "Mail", ckEmail}, {"Digest", "Digest", ckAddressDigest}};
    campaign.TrackLinks = true;
    campaign.TrackOpens = true;
    for (const TTrackedLink& l : links.Items())
        if (l.Id >= 0) campaign.TrackedLinks.push_back({l.Url, l.Id, l.Unsubscribe});
    campaign.TrackingSetup = {client.HitURL, client.UsbURL, client.wwwRoot, "07EA0C0D1730", 1, 0, "fr", client.Key};
    TMsgBuilder builder(campaign);
    builder.Build(true, true);
    TSPAM smtp;
    smtp.Setup({"127.0.0.1", "news@shop.example", true, "user", "secret", 10, words[1].toInt()});
    const std::vector<std::string> people = {"anne@exemple.fr", "bob@exemple.fr"};
    for (const std::string& to : people) {
        builder.Personalise({to, MD5Base64(to)});
        TMessageStream stream(builder);
        TSmtpAddressList list{{to}};
        smtp.Send(list, stream);
        ASSERT_EQ(list[0].State, asSent);
    }
    smtp.Close();
    peer.closeWriteChannel();
    peer.waitForFinished(5000);

    // The recipients follow the links of the messages they received.
    auto hrefs = [&](int n, const char* attribute = "href") {
        QByteArray eml = ReadAll(QDir(mailDir).filePath(QString::asprintf("%04d.eml", n)));
        eml.replace("=\r\n", "").replace("=\n", "").replace("=3D", "=");
        QStringList out;
        const QRegularExpression re(QString::fromLatin1(attribute) + "=\"([^\"]+)\"",
                                    QRegularExpression::CaseInsensitiveOption);
        for (auto it = re.globalMatch(QString::fromLatin1(eml)); it.hasNext();) out << it.next().captured(1);
        return out;
    };
    const QStringList anne = hrefs(1), bob = hrefs(2);
    ASSERT_EQ(anne.size(), 2);
    ASSERT_EQ(bob.size(), 2);
    EXPECT_TRUE(anne[0].startsWith(base + "hit?"));
    QString location;
    EXPECT_EQ(Get(anne[0], &location), 302);
    EXPECT_EQ(location, "http://shop.example/sale");
    // Bob opens his message and shows the pictures of his message: the opening picture comes from the service.
    const QStringList bobPictures = hrefs(2, "src");
    ASSERT_EQ(bobPictures.size(), 1);
    EXPECT_TRUE(bobPictures[0].startsWith(base + "hit?"));
    EXPECT_EQ(Get(bobPictures[0]), 200);
    EXPECT_EQ(Get(bob[1], &location), 302);
    EXPECT_TRUE(location.startsWith(base + "www/0/frcf.htm?mel=bob@exemple.fr")) << location.toStdString();
    EXPECT_EQ(Get(location), 200);
    // A changed target is refused.
    EXPECT_EQ(Get(QString(anne[0]).replace("s=", "s=0"), &location), 200);
    EXPECT_TRUE(location.isEmpty());

    // A results file left by a download that was never merged: Bob's opening
    // of an earlier round. It is merged with the new download, not overwritten.
    QDir().mkpath(campaignFolder + "/Tracking");
    {
        QFile leftover(campaignFolder + "/Tracking/Results.last");
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write(QByteArray::fromStdString("202612010900\t" + MD5Base64("bob@exemple.fr") + "\t-1\t--\t--\t--\t\t\r\n"));
    }

    // The results window's sequence.
    TTestRecipients recipients(people, {"-1", "0", "1"});
    TBlacklist blacklist;
    int status = 0;
    {
        TResultsDownload download(client, campaignFolder, recipients.Merge, blacklist, links);
        download.OnFinished = [&](int s) {
            status = s;
            wait.quit();
        };
        download.Start("07EA0C0D1730");
        if (!status) wait.exec();
        EXPECT_EQ(download.Hits(), 4);  // two clicks, Bob's opening and the leftover one
        EXPECT_EQ(download.NewUnsubscriptions(), 1);
    }
    ASSERT_EQ(status, TResultsDownload::rsDownloaded);
    EXPECT_EQ(recipients.HitCell(0, "0"), "1");
    EXPECT_EQ(recipients.HitCell(0, "-1"), "1");  // implied opening
    EXPECT_EQ(recipients.HitCell(1, "1"), "1");
    EXPECT_EQ(recipients.HitCell(1, "-1"), "1");  // a real opening: none implied
    EXPECT_TRUE(recipients.Sent(0) && recipients.Sent(1));
    EXPECT_EQ(blacklist.Rows, std::vector<std::string>{"bob@exemple.fr"});
    EXPECT_EQ(links.Items()[0].Hits, 3);  // openings: two of this round, the leftover one
    EXPECT_EQ(links.Items()[1].Hits, 1);
    EXPECT_EQ(links.Items()[2].Hits, 1);
    const QString results = campaignFolder + "/Tracking/Results.txt";
    EXPECT_EQ(ReadAll(results).count('\n'), 6);  // field names and five rows
    EXPECT_EQ(QDir(campaignFolder + "/Tracking/DNL").entryList(QDir::Files).size(), 2);  // the leftover and the download
    EXPECT_FALSE(QFile::exists(campaignFolder + "/Tracking/Results.last"));

    // The service deleted what it gave; a new query finds nothing.
    code = -1;
    client.OnComplete = [&](int c) {
        code = c;
        wait.quit();
    };
    client.GetResults(work.filePath("again.last"), "07EA0C0D1730");
    if (code < 0) wait.exec();
    EXPECT_EQ(code, TTrackingActions::tcNoResults);

    const QByteArray before = ReadAll(results);
    recipients.ClearHits(true);
    RebuildTrackingResults(campaignFolder, recipients.Merge, blacklist, links);
    EXPECT_EQ(ReadAll(results), before);
    EXPECT_EQ(links.Items()[0].Hits, 3);
    EXPECT_EQ(recipients.HitCell(1, "1"), "1");

    service.kill();
    service.waitForFinished(5000);
    TInternetContext::SetConnectivityProbe(nullptr);
}

// A proxy on loopback in front of the service, whose public address it is:
// it forwards every request and answer as they come, and, asked to, cuts the
// answer of the next download after half its body, closing the program's
// connection there, then runs OnCut.
class TCuttingProxy : public QTcpServer {
public:
    quint16 Target = 0;
    bool CutNextDownload = false;
    std::function<void()> OnCut;
    TCuttingProxy() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = nextPendingConnection()) Forward(client);
        });
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }

private:
    struct TLink {
        bool Download = false;  // the answer under way is a download's
        QByteArray Head;        // the download answer's bytes until its header block ends
        qint64 Left = -1;       // the bytes still let through before the cut
    };
    void Forward(QTcpSocket* client) {
        auto* service = new QTcpSocket(client);
        auto link = std::make_shared<TLink>();
        service->connectToHost(QHostAddress::LocalHost, Target);
        connect(client, &QTcpSocket::readyRead, service, [client, service, link] {
            const QByteArray request = client->readAll();
            if (request.startsWith("GET /dnl/")) link->Download = true;
            service->write(request);
        });
        connect(service, &QTcpSocket::readyRead, client, [this, client, service, link] {
            QByteArray answer = service->readAll();
            if (!link->Download || !CutNextDownload) return void(client->write(answer));
            if (link->Left < 0) {
                link->Head += answer;
                const int end = link->Head.indexOf("\r\n\r\n");
                if (end < 0) return;
                const QRegularExpression length("Content-Length: *(\\d+)", QRegularExpression::CaseInsensitiveOption);
                link->Left = end + 4 + length.match(QString::fromLatin1(link->Head.left(end))).captured(1).toLongLong() / 2;
                answer = link->Head;
            }
            const QByteArray part = answer.left(int(std::min<qint64>(link->Left, answer.size())));
            client->write(part);
            link->Left -= part.size();
            if (link->Left > 0) return;
            CutNextDownload = false;
            service->abort();
            client->disconnectFromHost();  // once the half is written
            if (OnCut) OnCut();
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(service, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
    }
};

// The tracking service on a data file, its public address the proxy's.
class TService {
public:
    QProcess Process;
    bool Start(const QString& data, TCuttingProxy& proxy) {
        Process.start(QStringLiteral(KESTRAP_BIN_DIR "/kestrap-tracking"),
                      {"--public-url", proxy.Base(), "127.0.0.1", "0", data});
        if (!Process.waitForStarted(15000)) return false;
        Process.setReadChannel(QProcess::StandardError);  // "listening on 127.0.0.1:PORT"
        while (!Process.canReadLine() && Process.waitForReadyRead(15000)) {
        }
        proxy.Target = quint16(QString::fromLatin1(Process.readLine()).trimmed().section(':', -1).toUInt());
        return proxy.Target != 0;
    }
    void Kill() {
        Process.kill();
        Process.waitForFinished(5000);
    }
    ~TService() { Kill(); }
};

// Runs a statement on the service's data file, from a connection of the test's own.
::testing::AssertionResult OnData(const QString& data, const std::function<bool(QSqlQuery&)>& run) {
    bool ok = false;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "data");
        db.setDatabaseName(data);
        QSqlQuery q(db);
        ok = db.open() && q.exec("PRAGMA busy_timeout = 5000") && db.transaction() && run(q) && db.commit();
        error = q.lastError().text();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("data");
    return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << error.toStdString();
}

// One program of the campaign: its own service client and campaign folder.
struct TProgram {
    explicit TProgram(const std::vector<std::string>& people, const QString& service) : People(people, {"-1"}) {
        Client.ServiceAddress = service;
        Client.Secret = "5eb63bbbe01eeed093cb22bb8f5acdc3";
        Links.Clear(false, 1);
    }
    // A download of the results window's sequence; `during` sees each step of its progress.
    int Download(const std::function<void(TResultsDownload&, qint64 total, qint64 received)>& during = nullptr) {
        TResultsDownload sequence(Client, Folder.path(), People.Merge, Blacklist, Links);
        int status = 0;
        QEventLoop loop;
        sequence.OnFinished = [&](int s) {
            status = s;
            loop.quit();
        };
        sequence.OnProgress = [&](qint64 total, qint64 received) {
            if (during) during(sequence, total, received);
        };
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        sequence.Start("07EA0C0D1730");
        if (!status) loop.exec();
        Hits = sequence.Hits();
        WaitingHits = sequence.WaitingHits();
        WaitingUntil = sequence.WaitingUntil();
        return status;
    }
    QTemporaryDir Folder;
    TTrackingActions Client;
    TTestRecipients People;
    TBlacklist Blacklist;
    TTrackedLinks Links;
    int Hits = 0, WaitingHits = 0;
    QDateTime WaitingUntil;
};

// 300 recipients open their message at ten minutes each: 3,000 hits, each
// (recipient, minute) once, recorded on the service's data file.
constexpr int kReaders = 300, kMinutes = 10;
std::vector<std::string> Readers() {
    std::vector<std::string> people;
    for (int i = 0; i < kReaders; ++i) people.push_back("reader" + std::to_string(i) + "@exemple.fr");
    return people;
}
::testing::AssertionResult RecordOpenings(const QString& data) {
    return OnData(data, [](QSqlQuery& q) {
        if (!q.prepare("INSERT INTO hits (campaign, dt, digest, link, cc, rc, city, lat, lon)"
                       " VALUES ('07EA0C0D1730', ?, ?, -1, '--', '--', '--', '', '')"))
            return false;
        for (const std::string& reader : Readers())
            for (int m = 0; m < kMinutes; ++m) {
                q.addBindValue(QStringLiteral("2026070112%1").arg(m, 2, 10, QChar('0')));
                q.addBindValue(QString::fromStdString(MD5Base64(reader)));
                if (!q.exec()) return false;
            }
        return true;
    });
}
// Every opening recorded is in the campaign's results, once.
::testing::AssertionResult EveryOpeningOnce(const QString& folder) {
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const TResultRow& r : LoadTrackingResults(folder + "/Tracking/Results.txt")) ++seen[{r.MD5, r.DT}];
    int wrong = 0;
    for (const std::string& reader : Readers())
        for (int m = 0; m < kMinutes; ++m)
            wrong += seen[{MD5Base64(reader), QStringLiteral("2026070112%1").arg(m, 2, 10, QChar('0')).toStdString()}] != 1;
    if (wrong || seen.size() != size_t(kReaders * kMinutes))
        return ::testing::AssertionFailure() << wrong << " openings missing or twice, " << seen.size() << " in the results";
    return ::testing::AssertionSuccess();
}

// A download cut off half way (cancelled by the user, its connection cut by
// a proxy, the service killed and started again) is followed at once by
// another: it brings the whole batch, merged once, and the service keeps no
// hit. The cut is made at half of the download on purpose, from its own
// progress or by the proxy, at every run.
TEST(TrackingEndToEnd, InterruptedDownloadIsFollowedAtOnceByTheWholeBatch) {
    TInternetContext::SetConnectivityProbe([] { return true; });
    enum THow { hCancel, hCut, hKill };
    const struct {
        const char* what;
        THow how;
        int status;
    } cases[] = {
        {"cancelled at half", hCancel, TResultsDownload::rsCancelled},
        {"cut at half by a proxy", hCut, TResultsDownload::rsDownloadError},
        {"the service killed at half and started again", hKill, TResultsDownload::rsDownloadError},
    };
    for (const auto& c : cases) {
        QTemporaryDir work;
        const QString data = work.filePath("tracking.sqlite");
        TCuttingProxy proxy;
        auto service = std::make_unique<TService>();
        ASSERT_TRUE(service->Start(data, proxy)) << c.what;
        TProgram program(Readers(), proxy.Base());
        ASSERT_EQ(program.Download(), TResultsDownload::rsEmpty) << c.what;  // sets the campaign up
        ASSERT_TRUE(RecordOpenings(data)) << c.what;

        qint64 cutAt = 0, total = 0;
        if (c.how != hCancel) proxy.CutNextDownload = true;
        if (c.how == hKill)
            proxy.OnCut = [&] {
                service.reset();
                service = std::make_unique<TService>();
                EXPECT_TRUE(service->Start(data, proxy));
            };
        const int interrupted = program.Download([&](TResultsDownload& s, qint64 size, qint64 received) {
            if (!s.Downloading()) return;
            total = size;
            cutAt = received;
            if (c.how == hCancel && received >= size / 2) s.Cancel();
        });
        EXPECT_EQ(interrupted, c.status) << c.what;
        EXPECT_GT(total, 100000) << c.what;
        EXPECT_TRUE(cutAt >= total / 2 - 4096 && cutAt < total) << c.what << ": " << cutAt << " of " << total;
        EXPECT_EQ(program.Hits, 0) << c.what;

        EXPECT_EQ(program.Download(), TResultsDownload::rsDownloaded) << c.what;
        EXPECT_EQ(program.Hits, kReaders * kMinutes) << c.what;
        EXPECT_EQ(program.WaitingHits, 0) << c.what;
        EXPECT_TRUE(EveryOpeningOnce(program.Folder.path())) << c.what;
        EXPECT_TRUE(MergedBatches(program.Folder.path()).isEmpty()) << c.what;
        EXPECT_EQ(program.Download(), TResultsDownload::rsEmpty) << c.what;
        EXPECT_TRUE(EveryOpeningOnce(program.Folder.path())) << c.what;
        service.reset();
        int left = -1;
        EXPECT_TRUE(OnData(data, [&](QSqlQuery& q) {
            left = q.exec("SELECT COUNT(*) FROM hits") && q.next() ? q.value(0).toInt() : -1;
            return left >= 0;
        }));
        EXPECT_EQ(left, 0) << c.what;
    }
    TInternetContext::SetConnectivityProbe(nullptr);
}

// Two programs follow one campaign (its folder copied, its credential with
// it). A's download is cancelled: B, downloading at once, gets none of A's
// batch, and is told how many results wait and until when, not "no new
// results"; A's next download brings them, and B then finds nothing new.
TEST(TrackingEndToEnd, InterruptedBatchWaitsForItsProgramAlone) {
    TInternetContext::SetConnectivityProbe([] { return true; });
    QTemporaryDir work;
    const QString data = work.filePath("tracking.sqlite");
    TCuttingProxy proxy;
    TService service;
    ASSERT_TRUE(service.Start(data, proxy));
    TProgram a(Readers(), proxy.Base()), b(Readers(), proxy.Base());
    ASSERT_EQ(a.Download(), TResultsDownload::rsEmpty);
    ASSERT_TRUE(RecordOpenings(data));
    ASSERT_EQ(a.Download([](TResultsDownload& s, qint64 total, qint64 received) {
        if (s.Downloading() && received >= total / 2) s.Cancel();
    }),
              TResultsDownload::rsCancelled);
    const QDateTime cancelled = QDateTime::currentDateTimeUtc();
    EXPECT_EQ(b.Download(), TResultsDownload::rsWaiting);
    EXPECT_EQ(b.Hits, 0);
    EXPECT_EQ(b.WaitingHits, kReaders * kMinutes);
    EXPECT_GT(b.WaitingUntil, cancelled.addSecs(540));
    EXPECT_LE(b.WaitingUntil, cancelled.addSecs(601));
    EXPECT_EQ(a.Download(), TResultsDownload::rsDownloaded);
    EXPECT_TRUE(EveryOpeningOnce(a.Folder.path()));
    EXPECT_EQ(b.Download(), TResultsDownload::rsEmpty);
    EXPECT_EQ(b.Hits, 0);
    EXPECT_EQ(b.WaitingHits, 0);
    TInternetContext::SetConnectivityProbe(nullptr);
}

}  // namespace
