#include "foundation/digests.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "tracking/results_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QPointer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include "tracking/tests/merge_recipients.h"
#include <gtest/gtest.h>
#include <algorithm>

namespace {

class TNoBlacklist : public TMergeBlacklist {
public:
    bool Contains(const std::string&) const override { return false; }
    void Append(const std::vector<std::string>&) override {}
};

TEST(ResultsWindow, ProgressTexts) {
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    struct Case {
        const char* language;
        qint64 received, total;
        const char* text;
    } cases[] = {
        {"fr", 512, 1024, "512.0 sur 1024.0 octets (50 %)"},
        {"fr", 1024, 4096, "1.0 sur 4.0 Ko (25 %)"},
        {"fr", 1048576, 2097152, "1.0 sur 2.0 Mo (50 %)"},
        {"fr", 0, 0, "0.0 sur 0.0 octets (0 %)"},
        {"us", 512, 1024, "512.0 of 1024.0 bytes (50%)"},
        {"us", 1048576, 2097152, "1.0 of 2.0 MB (50%)"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.language);
        EXPECT_EQ(DownloadProgressText(c.received, c.total), c.text);
    }
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}

// The merge reports its place in the download, to its end.
TEST(ResultsWindow, MergeFeedsTheProgress) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Tracking"));
    QFile f(dir.filePath("Tracking/Results.last"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int i = 0; i < 3; ++i)
        f.write(QByteArray::fromStdString("20260701120" + std::to_string(i) + "\t" + MD5Base64("anne@exemple.fr") + "\t-1\n"));
    const qint64 size = f.size();
    f.close();
    TTrackingActions client;
    TTestRecipients people({"anne@exemple.fr"}, {"-1"});
    TNoBlacklist blacklist;
    TTrackedLinks links;
    links.Clear(false, 1);
    TResultsDownload merge(client, dir.path(), people.Merge, blacklist, links);
    std::vector<std::pair<qint64, qint64>> steps;
    merge.OnProgress = [&](qint64 total, qint64 received) { steps.emplace_back(total, received); };
    EXPECT_EQ(merge.MergeOnly(false), TResultsDownload::rsRebuilt);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps.back(), std::make_pair(size, size));
    EXPECT_EQ(merge.Hits(), 3);
}

// A merge whose results cannot be saved is no update: the download stays
// for the next one.
TEST(ResultsWindow, MergeOnlyThatCannotSaveReportsIt) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Tracking/Results.txt"));  // a folder holds its name
    QFile f(dir.filePath("Tracking/Results.last"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString("202607011200\t" + MD5Base64("anne@exemple.fr") + "\t-1\n"));
    f.close();
    TTrackingActions client;
    TTestRecipients people({"anne@exemple.fr"}, {"-1"});
    TNoBlacklist blacklist;
    TTrackedLinks links;
    links.Clear(false, 1);
    TResultsDownload merge(client, dir.path(), people.Merge, blacklist, links);
    EXPECT_EQ(merge.MergeOnly(true), TResultsDownload::rsMergeError);
    EXPECT_EQ(merge.Hits(), 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("Tracking/Results.last")));
    EXPECT_EQ(ResultsStatusKind(TResultsDownload::rsMergeError), 4);
}

// A tracking service on loopback whose answers follow a script: each request
// line is answered by `Answer` (status and body). With `CutDownloadAt`, a
// download announces its whole body and the connection ends after that
// many bytes of it; with `HoldDownloadAt`, it stays open after that many
// bytes, sending nothing more until ReleaseHeldDownloads.
class TScriptedService : public QTcpServer {
public:
    std::function<std::pair<int, QByteArray>(const QByteArray& target)> Answer;
    QList<QByteArray> Targets;
    int CutDownloadAt = -1;
    int HoldDownloadAt = -1;
    TScriptedService() {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->setProperty("in", s->property("in").toByteArray() + s->readAll());
                    const QByteArray in = s->property("in").toByteArray();
                    if (!in.contains("\r\n\r\n")) return;
                    const QByteArray target = in.left(in.indexOf("\r\n")).split(' ').value(1);
                    Targets << target;
                    const auto [status, body] = Answer(target);
                    const bool download = target.startsWith("/dnl/");
                    const int part = !download ? -1 : HoldDownloadAt >= 0 ? HoldDownloadAt : CutDownloadAt;
                    s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                             (part >= 0 ? body.left(part) : body));
                    if (!download || HoldDownloadAt < 0) s->disconnectFromHost();
                    else Held.append({s, body.mid(part)});
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QByteArray Base() const { return "http://127.0.0.1:" + QByteArray::number(serverPort()) + "/"; }
    // The held downloads get the rest of their bodies, and end.
    void ReleaseHeldDownloads() {
        for (auto& [socket, rest] : std::exchange(Held, {}))
            if (socket) {
                socket->write(rest);
                socket->disconnectFromHost();
            }
    }
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> Held;

    // Answers as a service holding one batch, "C1-b1.txt", of these hits for
    // the campaign "C1": announced, downloaded, deleted.
    void HoldOneBatch(const std::string& hits, int count) {
        Answer = [this, hits, count](const QByteArray& target) -> std::pair<int, QByteArray> {
            const std::string base = Base().toStdString();
            if (target.startsWith("/checkregister.asp"))
                return {200, QByteArray::fromStdString(EncodeTrackingParam(
                                 "|COK|CampaignID=C1|HitURL=" + base + "hit?|GetURL=" + base + "cmd?|DnlURL=" + base + "dnl/",
                                 false))};
            if (target.startsWith("/dnl/")) return {200, QByteArray::fromStdString(hits)};
            const std::string command = DecodeTrackingParam(target.mid(5).toStdString(), true);
            if (command.find("GetResults") != std::string::npos)
                return {200, "GetResults : OK.\r\nCount: " + QByteArray::number(count) + "\r\n" +
                                 QByteArray::fromStdString(EncodeTrackingParam("C1-b1.txt", true)) + "\r\n"};
            return {200, "DelResults : OK.\r\n"};
        };
    }
};

// A campaign of one recipient, "anne@exemple.fr", with the openings column
// and one tracked link, whose results come from the service at `base`.
struct TOneRecipientCampaign {
    explicit TOneRecipientCampaign(const QByteArray& base) {
        Client.ServiceAddress = QString::fromLatin1(base);
        Links.Clear(false, 1);
    }
    QTemporaryDir Dir;
    TTrackingActions Client;
    TTestRecipients People{{"anne@exemple.fr"}, {"-1"}};
    TNoBlacklist Blacklist;
    TTrackedLinks Links;
};

// The service announces a batch again because its deletion failed: the
// batch was merged once and is now only deleted, and the deletion that
// failed is tried again at the next download.
TEST(ResultsWindow, BatchAnnouncedTwiceIsMergedOnce) {
    TInternetContext::SetConnectivityProbe([] { return true; });
    QTemporaryDir dir;
    TScriptedService service;
    int queries = 0, deletions = 0;
    service.Answer = [&](const QByteArray& target) -> std::pair<int, QByteArray> {
        const QByteArray base = service.Base();
        if (target.startsWith("/checkregister.asp"))
            return {200, QByteArray::fromStdString(EncodeTrackingParam(
                             "|COK|CampaignID=C1|HitURL=" + base.toStdString() + "hit?|GetURL=" + base.toStdString() +
                                 "cmd?|DnlURL=" + base.toStdString() + "dnl/", false))};
        if (target.startsWith("/dnl/"))
            return {200, QByteArray::fromStdString("202607011200\t" + MD5Base64("anne@exemple.fr") + "\t-1\r\n")};
        const std::string command = DecodeTrackingParam(target.mid(5).toStdString(), true);
        if (command.find("GetResults") != std::string::npos) {
            const QByteArray batch = QByteArray::fromStdString(EncodeTrackingParam("C1-b1.txt", true));
            switch (++queries) {
            case 1: return {200, "GetResults : OK.\r\nCount: 1\r\n" + batch + "\r\n"};
            case 2: return {200, "GetResults : Already Exists.\r\nCount: 1\r\n" + batch + "\r\n"};
            default: return {200, "GetResults : OK.\r\nCount: 0\r\n" + batch + "\r\n"};
            }
        }
        // The first two deletions of the batch fail.
        EXPECT_NE(command.find("DelResults\tC1\tC1-b1.txt"), std::string::npos) << command;
        return ++deletions <= 2 ? std::make_pair(503, QByteArray("DelResults : database error\r\n"))
                                : std::make_pair(200, QByteArray("DelResults : OK.\r\n"));
    };
    TTrackingActions client;
    client.ServiceAddress = QString::fromLatin1(service.Base());
    TTestRecipients people({"anne@exemple.fr"}, {"-1"});
    TNoBlacklist blacklist;
    TTrackedLinks links;
    links.Clear(false, 1);
    auto download = [&] {
        TResultsDownload sequence(client, dir.path(), people.Merge, blacklist, links);
        int status = 0;
        QEventLoop loop;
        sequence.OnFinished = [&](int s) {
            status = s;
            loop.quit();
        };
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        sequence.Start("C1");
        if (!status) loop.exec();
        return std::make_pair(status, sequence.Hits());
    };
    EXPECT_EQ(download(), std::make_pair(int(TResultsDownload::rsDeleteError), 1));
    EXPECT_EQ(MergedBatches(dir.path()), QStringList{"C1-b1.txt"});
    // The retried deletion fails again, the batch comes again: deleted, not merged.
    EXPECT_EQ(download(), std::make_pair(int(TResultsDownload::rsEmpty), 0));
    EXPECT_EQ(deletions, 3);
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(LoadTrackingResults(dir.filePath("Tracking/Results.txt")).size(), 1u);
    EXPECT_EQ(links.Items()[0].Hits, 1);
    EXPECT_TRUE(MergedBatches(dir.path()).isEmpty());
    TInternetContext::SetConnectivityProbe(nullptr);
}

// A download that breaks off shows its error with the bar at 0 of 100, not
// full beside the part it received; one that arrives is merged and leaves
// the bar at the merge's end.
TEST(ResultsWindow, BarAfterTheDownload) {
    TInternetContext::SetConnectivityProbe([] { return true; });
    const std::string hits = [] {
        std::string text;
        for (int i = 0; i < 400; ++i)
            text += "2026070112" + std::to_string(10 + i % 50) + "\t" + MD5Base64("anne@exemple.fr") + "\t-1\r\n";
        return text;
    }();
    TScriptedService service;
    service.HoldOneBatch(hits, 400);
    struct Case {
        int cutAt;  // -1: the whole download
        int status, value, maximum;
    } cases[] = {
        {int(hits.size() * 57 / 100), TResultsDownload::rsDownloadError, 0, 100},
        {-1, TResultsDownload::rsDownloaded, int(hits.size()), int(hits.size())},
    };
    for (const Case& c : cases) {
        service.CutDownloadAt = c.cutAt;
        TOneRecipientCampaign campaign(service.Base());
        TFormUpdateResults window(campaign.Client, campaign.Dir.path(), campaign.People.Merge, campaign.Blacklist,
                                  campaign.Links, "C1");
        auto* bar = window.findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        int value = -1, maximum = -1;
        const auto show = window.Sequence().OnFinished;
        window.Sequence().OnFinished = [&](int status) {
            show(status);
            QTimer::singleShot(0, &window, [&] {
                value = bar->value();
                maximum = bar->maximum();
                window.reject();
            });
        };
        EXPECT_EQ(window.exec(), c.status) << c.cutAt;
        EXPECT_EQ(value, c.value) << c.cutAt;
        EXPECT_EQ(maximum, c.maximum) << c.cutAt;
        EXPECT_EQ(window.Sequence().Hits(), c.cutAt < 0 ? 400 : 0);
    }
    TInternetContext::SetConnectivityProbe(nullptr);
}

// A download cancelled part way leaves nothing behind: the part received is
// not merged later (at the next opening of the campaign, say), where the
// whole batch, still on the service, would bring its hits in a second time.
TEST(ResultsWindow, CancelledDownloadLeavesNoPartBehind) {
    TInternetContext::SetConnectivityProbe([] { return true; });
    std::string hits;
    for (int i = 0; i < 2000; ++i) hits += "202607011210\t" + MD5Base64("anne@exemple.fr") + "\t-1\r\n";
    TScriptedService service;
    service.HoldDownloadAt = int(hits.size() / 2);
    service.HoldOneBatch(hits, 2000);
    TOneRecipientCampaign campaign(service.Base());
    TResultsDownload sequence(campaign.Client, campaign.Dir.path(), campaign.People.Merge, campaign.Blacklist,
                              campaign.Links);
    int status = 0;
    qint64 received = 0;
    sequence.OnFinished = [&](int s) { status = s; };
    sequence.OnProgress = [&](qint64, qint64 r) { received = std::max(received, r); };
    sequence.Start("C1");
    const QString part = campaign.Dir.filePath("Tracking/Results.last");
    QDeadlineTimer deadline(30000);
    while (received < service.HoldDownloadAt / 2 && !deadline.hasExpired() && !status)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_GE(received, service.HoldDownloadAt / 2);
    ASSERT_TRUE(QFile::exists(part));
    sequence.Cancel();
    EXPECT_EQ(status, int(TResultsDownload::rsCancelled));
    for (QDeadlineTimer settle(50); !settle.hasExpired();) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(QFile::exists(part));
    EXPECT_EQ(sequence.Hits(), 0);
    TInternetContext::SetConnectivityProbe(nullptr);
}

// A service that tells no wait (one of before) keeps the batch of a download
// cut off half way for its lease of ten minutes, and meanwhile answers that
// it holds nothing new: the next download says that results wait and until
// when, not that there are no new results.
TEST(ResultsWindow, CutDownloadOnAnEarlierServiceSaysTheResultsWait) {
    TInternetContext::SetConnectivityProbe([] { return true; });
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("us");
    std::string hits;
    for (int i = 0; i < 400; ++i) hits += "202607011210\t" + MD5Base64("anne@exemple.fr") + "\t-1\r\n";
    TScriptedService service;
    service.HoldOneBatch(hits, 400);
    const auto holding = service.Answer;
    int queries = 0;
    service.Answer = [&](const QByteArray& target) -> std::pair<int, QByteArray> {
        if (target.startsWith("/cmd?") &&
            DecodeTrackingParam(target.mid(5).toStdString(), true).find("GetResults") != std::string::npos && ++queries > 1)
            return {200, "GetResults : OK.\r\nCount: 0\r\n" + QByteArray::fromStdString(EncodeTrackingParam("C1-b2.txt", true)) +
                             "\r\n"};
        return holding(target);
    };
    service.CutDownloadAt = int(hits.size() / 2);
    TOneRecipientCampaign campaign(service.Base());
    const QDateTime before = QDateTime::currentDateTimeUtc();
    {
        TResultsDownload cut(campaign.Client, campaign.Dir.path(), campaign.People.Merge, campaign.Blacklist,
                             campaign.Links);
        int status = 0;
        QEventLoop loop;
        cut.OnFinished = [&](int s) {
            status = s;
            loop.quit();
        };
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        cut.Start("C1");
        if (!status) loop.exec();
        ASSERT_EQ(status, TResultsDownload::rsDownloadError);
    }
    const QDateTime after = QDateTime::currentDateTimeUtc();
    TFormUpdateResults window(campaign.Client, campaign.Dir.path(), campaign.People.Merge, campaign.Blacklist,
                              campaign.Links, "C1");
    QString report;
    const auto show = window.Sequence().OnFinished;
    window.Sequence().OnFinished = [&](int status) {
        show(status);
        report = window.findChild<QLabel*>("LabelReport")->text();
        QTimer::singleShot(0, &window, [&] { window.reject(); });
    };
    EXPECT_EQ(window.exec(), TResultsDownload::rsWaiting);
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(window.Sequence().WaitingHits(), 400);
    const QDateTime until = window.Sequence().WaitingUntil();
    EXPECT_TRUE(until >= before.addSecs(600) && until <= after.addSecs(600)) << until.toString().toStdString();
    EXPECT_TRUE(report.startsWith("400 result(s) waiting on the tracking service") &&
                report.contains(until.toLocalTime().addMSecs(59999).toString("HH:mm")))
        << report.toStdString();
    // The minute told is the first one at which the results are free.
    const QDate day(2026, 12, 16);
    const struct {
        QTime until;
        const char* told;
    } minutes[] = {{QTime(23, 44, 49), "until 23:45."}, {QTime(23, 45, 0), "until 23:45."}, {QTime(23, 45, 0, 1), "until 23:46."}};
    for (const auto& m : minutes)
        EXPECT_TRUE(ResultsStatusText(TResultsDownload::rsWaiting, QString(), 3, QDateTime(day, m.until).toUTC()).contains(m.told))
            << m.told;
    EXPECT_EQ(window.findChild<QLabel*>("PaintBoxIcon")->property("kind").toInt(), 1);
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
    TInternetContext::SetConnectivityProbe(nullptr);
}

// The hourglass shows over every window of the program from the start of a
// download to its report: while a slow service holds the download, through
// the merge of what arrived (which lets the event loop run at every line),
// and through a merge alone; only the report puts the arrow back.
TEST(ResultsWindow, HourglassFromTheDownloadsStartToItsReport) {
    TInternetContext::SetConnectivityProbe([] { return true; });
    std::string hits;
    for (int i = 0; i < 2000; ++i) hits += "202607011210\t" + MD5Base64("anne@exemple.fr") + "\t-1\r\n";
    TScriptedService service;
    service.HoldDownloadAt = int(hits.size() / 2);
    service.HoldOneBatch(hits, 2000);
    const auto shape = [] {
        const QCursor* cursor = QApplication::overrideCursor();
        return cursor ? cursor->shape() : Qt::ArrowCursor;
    };
    for (const bool download : {true, false}) {
        SCOPED_TRACE(download);
        TOneRecipientCampaign campaign(service.Base());
        if (!download) {
            QDir().mkpath(campaign.Dir.filePath("Tracking"));
            QFile last(campaign.Dir.filePath("Tracking/Results.last"));
            ASSERT_TRUE(last.open(QIODevice::WriteOnly));
            last.write(QByteArray::fromStdString(hits));
        }
        TFormUpdateResults window(campaign.Client, campaign.Dir.path(), campaign.People.Merge, campaign.Blacklist,
                                  campaign.Links, download ? "C1" : "");
        std::vector<Qt::CursorShape> waiting, merging;
        Qt::CursorShape atReport = Qt::WaitCursor;
        // The wait on the service and the report, sampled as the user sees them.
        QTimer sampler;
        sampler.setInterval(20);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            if (window.Status()) {
                atReport = shape();
                sampler.stop();
                window.reject();
                return;
            }
            if (!window.Sequence().Downloading() || service.Held.isEmpty()) return;
            waiting.push_back(shape());
            if (waiting.size() == 10) service.ReleaseHeldDownloads();
        });
        sampler.start();
        const auto progress = window.Sequence().OnProgress;
        window.Sequence().OnProgress = [&](qint64 total, qint64 received) {
            progress(total, received);
            if (window.Sequence().Merging()) merging.push_back(shape());
        };
        const int status = window.exec();
        EXPECT_EQ(status, download ? TResultsDownload::rsDownloaded : TResultsDownload::rsRebuilt);
        EXPECT_EQ(window.Sequence().Hits(), 2000);
        EXPECT_EQ(waiting.size(), download ? 10u : 0u);
        EXPECT_EQ(merging.size(), 2000u);
        for (const auto& [name, shapes] : {std::pair("waiting", &waiting), std::pair("merging", &merging)})
            EXPECT_EQ(std::count(shapes->begin(), shapes->end(), Qt::WaitCursor), qsizetype(shapes->size())) << name;
        EXPECT_EQ(atReport, Qt::ArrowCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    TInternetContext::SetConnectivityProbe(nullptr);
}

TEST(ResultsWindow, MergeOnlyShowsTheRebuiltStatus) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("Tracking"));
    QFile f(dir.filePath("Tracking/Results.last"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString("202607011200\t" + MD5Base64("anne@exemple.fr") + "\t-1\n"));
    f.close();

    TTrackingActions client;
    TTestRecipients people({"anne@exemple.fr"}, {"-1"});
    TNoBlacklist blacklist;
    TTrackedLinks links;
    links.Clear(false, 1);
    // The shipped texts, in French (the longer ones).
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("fr");
    TFormUpdateResults window(client, dir.path(), people.Merge, blacklist, links, std::string());
    // Laid out whole once the report is shown: its title and every line of the report.
    bool fits = false;
    QTimer::singleShot(0, &window, [&] {
        QTimer::singleShot(50, &window, [&] {
            auto* text = window.findChild<QLabel*>("LabelReport");
            fits = window.width() >= window.TitleWidth(TranslateQ("qsDownloadResultsCaption")) &&
                   window.width() > window.fontMetrics().horizontalAdvance(window.windowTitle()) + 150 &&
                   text->height() >= text->heightForWidth(text->width());
            window.reject();
        });
    });
    const int result = window.exec();
    EXPECT_TRUE(fits);
    EXPECT_EQ(result, TResultsDownload::rsRebuilt);
    EXPECT_EQ(window.Sequence().Hits(), 1);
    EXPECT_EQ(people.HitCell(0, "-1"), "1");
    EXPECT_EQ(links.Items()[0].Hits, 1);
    EXPECT_EQ(QDir(dir.filePath("Tracking/DNL")).entryList(QDir::Files).size(), 1);
    // The report: its picture and its labelled counts.
    auto* icon = window.findChild<QLabel*>("PaintBoxIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("kind").toInt(), 1);
    const QString report = window.findChild<QLabel*>("LabelReport")->text();
    EXPECT_TRUE(report.contains(TranslateQ("qsTrackingMergedHits").replace("%d", "1"))) << report.toStdString();
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}

}  // namespace

#include "tracking/hit_detail_form.h"

#include "datalist/grid/data_view.h"

// The text a cell of the hit grid shows.
static QString Cell(TDataView* grid, int col, int row) {
    return QString::fromStdString(grid->CellText(grid->GetCol(col), row));
}

// A campaign's table: the openings, the links 3 and 4 (the unsubscribe link).
static TTrackedLinks DetailLinks(const std::string& url3 = "http://a") {
    TTrackedLinks links;
    links.Clear(false, 1);
    links.Add({url3, true, false, 3, 0});
    links.Add({"http://u", true, true, 4, 0});
    return links;
}

TEST(HitDetailForm, LinkTextAndRows) {
    const TTrackedLinks links = DetailLinks();
    THitDetailForm opening(links, links.Items()[0], "anne@exemple.fr", {"05/03/2024\t14:21\tParis", "05/03/2024\t14:20"}, "fr");
    // One row of the grid's data list per hit line, its fields the columns.
    ASSERT_EQ(opening.Grid()->DataList()->GetRowCount(), 2);
    EXPECT_EQ(opening.Grid()->RowCount(), 2);
    EXPECT_EQ(Cell(opening.Grid(), 0, 0), "05/03/2024");
    EXPECT_EQ(Cell(opening.Grid(), 1, 0), "14:21");
    EXPECT_EQ(Cell(opening.Grid(), 2, 0), "Paris");
    EXPECT_EQ(Cell(opening.Grid(), 2, 1), "");
    EXPECT_FALSE(opening.LinkText().isEmpty());
    EXPECT_NE(opening.LinkText(), "-1");
    // The link line is the table's address for the entry's identifier.
    THitDetailForm link(links, {"http://stale", true, false, 3, 0}, "a@b", {}, "us");
    EXPECT_EQ(link.LinkText(), "http://a");
    EXPECT_EQ(link.Icon()->objectName(), "ImgLinkHit");
    EXPECT_EQ(link.Grid()->RowCount(), 0);
    THitDetailForm unsubscribe(links, links.Items()[2], "a@b", {}, "us");
    EXPECT_EQ(unsubscribe.LinkText(), "http://u");  // no hosted unsubscribe page named
    EXPECT_EQ(unsubscribe.Icon()->objectName(), "ImgUnsubscribeHit");
    EXPECT_FALSE(unsubscribe.Icon()->pixmap().isNull());
}

// The count under the address says what it counts; outside the French
// interface, where no place is named, the grid has no empty place column.
TEST(HitDetailForm, CountIsLabelledAndNoEmptyPlaceColumn) {
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    const TTrackedLinks links = DetailLinks();
    const TTrackedLink& link3 = links.Items()[1];
    struct Case {
        const char* Language;
        QString Count;
        int Columns;
    };
    for (const Case& c : {Case{"fr", QStringLiteral("Nombre d'évènements : 2"), 3}, Case{"us", QStringLiteral("Number of events: 2"), 2}}) {
        SetLanguage(c.Language);
        THitDetailForm form(links, link3, "a@b", {"3/05/2024\t2:07 PM", "3/04/2024\t1:07 PM"}, c.Language);
        EXPECT_EQ(form.CountText(), c.Count) << c.Language;
        ASSERT_EQ(form.Grid()->GetColCount(), c.Columns) << c.Language;
        for (int i = 0; i < c.Columns; ++i)
            EXPECT_FALSE(form.Grid()->GetCol(i)->Caption.empty()) << c.Language << i;
    }
    SetLanguage("fr");
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}

// The window speaks the interface's language and opens wide enough for its
// three columns, the place of a hit included.
TEST(HitDetailForm, TitleInTheLanguageAndColumnsInView) {
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("us");
    const QString place = QString::fromUtf8("Saint-Rémy-de-Provence (Provence-Alpes-Côte d'Azur)");
    const TTrackedLinks links = DetailLinks();
    THitDetailForm form(links, links.Items()[1], "a@b", {"3/05/2024\t2:07 PM\t" + place}, "fr");
    EXPECT_EQ(form.windowTitle(), "Event details...");
    form.show();
    TDataView* grid = form.Grid();
    QCoreApplication::processEvents();
    grid->LayoutIfPending();
    TCol* last = grid->GetCol(2);
    EXPECT_LE(last->Left + last->GetWidth(), grid->contentsRect().width());
    EXPECT_GE(last->GetWidth(), grid->fontMetrics().horizontalAdvance(place));
    EXPECT_GE(grid->GetCol(0)->GetWidth(), grid->fontMetrics().horizontalAdvance("77/77/777777"));
    CloseLanguageFiles();
    special_folders::SetProgramFolder(QString());
}

// A line too long for its place is cut, and only then has its whole text as hint.
TEST(HitDetailForm, LongLinesAreElidedWithTheirHint) {
    const QString address = "http://exemple.fr/" + QString(300, 'a');
    const TTrackedLinks links = DetailLinks(address.toStdString());
    THitDetailForm form(links, links.Items()[1], "a@b", {}, "us");
    form.resize(300, 300);
    form.show();
    auto* url = form.findChild<TElidedLine*>("pbUrl");
    auto* mail = form.findChild<TElidedLine*>("PbEmail");
    ASSERT_TRUE(url && mail);
    QCoreApplication::processEvents();
    EXPECT_TRUE(url->Elided());
    EXPECT_EQ(url->toolTip(), address);
    EXPECT_FALSE(mail->Elided());
    EXPECT_TRUE(mail->toolTip().isEmpty());
}
