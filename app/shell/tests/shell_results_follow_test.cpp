// The results page follows the results it shows, with the real window: the
// report on screen is made again after a merge, the results map after
// another campaign is opened; the action line speaks only of the page and
// the campaign on screen; the report's time table shows every hour; and a
// change of language brings the page back on its individual results.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/map/map_host.h"
#include "app/shell/tracking/main_tracking_host.h"
#include "content/editor/html_editor.h"
#include "datalist/data_list.h"
#include "foundation/digests.h"
#include "foundation/page_host.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "foundation/translate.h"
#include "map/map_france_form.h"
#include "platform/special_folders.h"
#include "recipients/recipient_list.h"
#include "test_env.h"
#include "tracking/mark/mark_criteria.h"
#include "tracking/report/stats_view.h"
#include "tracking/results_merge.h"
#include "tracking/results_window.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <algorithm>

void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// A tracked campaign (openings and one link followed) of the given
// recipients and hits, written as a save writes it.
QString WriteCampaign(const QString& name, const QStringList& emails, std::vector<TResultRow> hits)
{
    const QString campaign = test_env::NewFolder(QStringLiteral("Campaigns/") + name);
    test_env::WriteFile(campaign + QStringLiteral("/Html/Content.html"),
                        "<html><body><a href=\"http://shop.example.org/a\">a</a></body></html>");
    test_env::WriteFile(campaign + QStringLiteral("/Preferences.ini"),
                        WholePreferences("[Others]\r\nVersion=3\r\n[Tracking]\r\nActive=1\r\nOptions=1\r\n"));
    test_env::WriteFile(campaign + QStringLiteral("/Html/Included.ini"),
                        "[General]\r\nTrackedLinksCount=2\r\nTrackedLinksSep=164\r\n[TrackedLinksEntries]\r\n"
                        "N0=1\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "0\r\n"
                        "N1=1\xA4" "0\xA4http://shop.example.org/a\xA4" "0\xA4" "0\r\n");
    QByteArray people = "Email\tName\r\n";
    for (const QString& e : emails)
        people += e.toLatin1() + '\t' + e.section(u'@', 0, 0).toLatin1() + "\r\n";
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), people);
    std::sort(hits.begin(), hits.end(), ResultRowLess);
    EXPECT_TRUE(SaveTrackingResults(campaign + QStringLiteral("/Tracking/Results.txt"), hits));
    return campaign;
}

// An opening of `email` in a town of France (a GeoNames region and place).
TResultRow Opening(const std::string& email, const std::string& when, const std::string& region = "11",
                   const std::string& place = "2967245")
{
    return {when, MD5Base64(email), "-1", "", "FR", region, place, "", ""};
}

// The main window in French on `campaign`, the map of France offered.
class ResultsFollowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Installed = InstallLanguage();
        special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
        SetPageLibraryRoot(QStringLiteral(KESTRAP_BIN_DIR "/Datas/Loc"));
        OpenLanguageFiles();
    }
    void TearDown() override
    {
        if (Form)
            CloseMainWindowUnchanged(Form);
        CloseLanguageFiles();
        SetInstallLanguage(Installed);
    }
    void Start(const QString& campaign, const char* language = "fr", QSize size = QSize(1024, 768))
    {
        SetInstallLanguage("FR");
        SetLanguage(language);
        ProgramRun() = TProgramRun{};
        ProgramRun().Params = {campaign};
        Form = new TMainForm;
        Form->resize(size);
        Form->show();
        Form->SendFirstTrackingRequest();
        ASSERT_TRUE(WaitFor([&] { return Form->Startup().Phase() == 2; }));
    }
    void ShowResultsTab(const char* name)
    {
        Form->Notebook()->setCurrentIndex(TMainForm::mpResults);
        Form->PageChanged();
        Form->SubPages(TMainForm::mpResults)->setCurrentWidget(Form->findChild<QWidget*>(QLatin1String(name)));
    }
    QString CurrentResultsTab() const
    {
        return Form->SubPages(TMainForm::mpResults)->currentWidget()->objectName();
    }
    bool Open(const QString& folder)
    {
        Form->RecipientsPage().List().List().SetModified(false);
        Form->SetCampaignModified(false);
        return Form->OpenCampaign(folder) && Form->Store().Folder().startsWith(folder);
    }
    // What the action line says, as the user reads it.
    std::string Said() const { return Form->StatusText().toStdString(); }
    static std::string Towns(int n) { return TranslateQ("qsMapHitTowns", false).arg(n).toStdString(); }

    TMainForm* Form = nullptr;
    std::string Installed;
};

// The report on screen after a download that merged hits: made again from
// the results merged, on the statistics tab the user reads.
TEST_F(ResultsFollowTest, TheReportOnScreenFollowsAMerge)
{
    const QString campaign = WriteCampaign(QStringLiteral("Fusion"), {"ann@example.org", "bob@example.org"},
                                           {Opening("ann@example.org", "202611020900")});
    ASSERT_NO_FATAL_FAILURE(Start(campaign));
    auto* stats = Form->findChild<TStatsView*>();
    ASSERT_NE(stats, nullptr);
    ShowResultsTab("tsStatistiques");
    ASSERT_TRUE(WaitFor([&] { return stats->UpToDate() && stats->Browser()->url().path().endsWith("/global.htm"); }, 30000));
    ASSERT_EQ(stats->Report().Totals().RealOpenings, 1);

    // Bob's opening and click come in: merged through the results window,
    // closed by its OK once it has said what it merged.
    test_env::WriteFile(campaign + QStringLiteral("/Tracking/Results.last"),
                        "202611020930\t" + QByteArray::fromStdString(MD5Base64("bob@example.org")) + "\t-1\r\n" +
                            "202611020931\t" + QByteArray::fromStdString(MD5Base64("bob@example.org")) + "\t0\r\n");
    QString report;
    TWindowWatch ok;
    ok.OnNext<TFormUpdateResults>([&](TFormUpdateResults* window) {
        const QPointer<TFormUpdateResults> w = window;
        WaitFor([&] { return !w || !w->isVisible() || w->Status() != 0; }, 30000);
        if (!w || !w->isVisible())
            return;
        if (w->Status())
            report = w->findChild<QLabel*>(QStringLiteral("LabelReport"))->text();
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->isEnabled())
                b->click();
    });
    EXPECT_EQ(Form->TrackingHost().MergeLeftoverResults(), 2);
    EXPECT_FALSE(report.isEmpty());

    EXPECT_EQ(CurrentResultsTab().toStdString(), "tsStatistiques");
    EXPECT_TRUE(WaitFor([&] { return stats->UpToDate() && stats->Report().Totals().RealOpenings == 2; }, 30000))
        << "openings in the report shown: " << stats->Report().Totals().RealOpenings;
    EXPECT_TRUE(WaitFor([&] { return stats->Browser()->url().path().endsWith("/global.htm"); }, 30000));
}

// Another campaign opened while the results map is shown: the map shows its
// towns at once, and the action line counts them, not the last campaign's.
// The count speaks of the map: it leaves with the tab and with the page,
// and is said again when the map is shown again.
TEST_F(ResultsFollowTest, TheMapOnScreenFollowsTheCampaignOpened)
{
    const QString first = WriteCampaign(QStringLiteral("Nord"), {"ann@example.org", "bob@example.org"},
                                        {Opening("ann@example.org", "202611020900")});
    // Two towns: Evry (region 11) and Lyon (region 84).
    const QString second = WriteCampaign(QStringLiteral("Sud"), {"cid@example.org", "dan@example.org"},
                                         {Opening("cid@example.org", "202611020900"),
                                          Opening("dan@example.org", "202611020910", "84", "2996944")});
    ASSERT_NO_FATAL_FAILURE(Start(first));
    ASSERT_TRUE(TFormMapFrance::Available(InstallLanguage(), UILanguage()));
    ShowResultsTab("tsFranceRes");
    auto* map = Form->findChild<TMapHost*>();
    ASSERT_TRUE(map && map->Form());
    EXPECT_EQ(map->Form()->HitTowns().size(), 1u);
    EXPECT_EQ(Said(), Towns(1));

    ASSERT_TRUE(Open(second));
    EXPECT_EQ(CurrentResultsTab().toStdString(), "tsFranceRes");
    EXPECT_TRUE(WaitFor([&] { return map->Form()->HitTowns().size() == 2; }))
        << "towns on the map: " << map->Form()->HitTowns().size();
    EXPECT_EQ(Said(), Towns(2));

    // The same campaign opened again: its towns are shown again too.
    ASSERT_TRUE(Open(second));
    EXPECT_EQ(CurrentResultsTab().toStdString(), "tsFranceRes");
    EXPECT_TRUE(WaitFor([&] { return map->Form()->HitTowns().size() == 2; }))
        << "towns on the map: " << map->Form()->HitTowns().size();
    EXPECT_EQ(Said(), Towns(2));

    // The count goes with the map tab and comes back with it.
    ShowResultsTab("tsResults");
    EXPECT_EQ(Said(), "");
    ShowResultsTab("tsFranceRes");
    EXPECT_EQ(Said(), Towns(2));
    Form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    EXPECT_EQ(Said(), "");
}

// What the action line says of a campaign goes when another one is opened:
// the tags counted in the first are no tags of the second. Said of the
// campaign, it stays while the user moves between its pages.
TEST_F(ResultsFollowTest, TheActionLineForgetsTheCampaignLeft)
{
    const QString first = WriteCampaign(QStringLiteral("Doubles"),
                                        {"ann@example.org", "ann@example.org", "bob@example.org", "bob@example.org"}, {});
    const QString second = WriteCampaign(QStringLiteral("Seule"), {"cid@example.org"}, {});
    ASSERT_NO_FATAL_FAILURE(Start(first));
    Form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    QAction* duplicates = Form->findChild<QAction*>(QStringLiteral("MarkDuplicatesDV"));
    ASSERT_NE(duplicates, nullptr);
    duplicates->trigger();
    const std::string marked = TranslateQ("qsMarkedByRules").arg(2).toStdString();
    ASSERT_EQ(Said(), marked);
    Form->Notebook()->setCurrentIndex(TMainForm::mpSend);
    Form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    EXPECT_EQ(Said(), marked);

    ASSERT_TRUE(Open(second));
    EXPECT_EQ(Form->RecipientsPage().List().List().GetFlagCount(1), 0);
    EXPECT_EQ(Said(), "");
}

// The time table of the openings' first 24 hours, four-digit counts in each
// hour: every hour and every count is in view, in a window of 1024 × 768 in
// French and of 800 × 700 in English, with no sideways scroll.
class TimeTableTest : public ResultsFollowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TimeTableTest, EveryHourOfTheDayIsInView)
{
    const bool french = std::string(GetParam()) == "fr";
    std::vector<TResultRow> hits;
    const QDateTime start(QDate(2026, 11, 2), QTime(9, 0), Qt::UTC);
    for (int hour = 0, n = 0; hour < 24; ++hour)
        for (int k = 0; k < 1000 + 41 * hour; ++k, ++n)
            hits.push_back({start.addSecs(hour * 3600 + k % 60 * 60).toString("yyyyMMddHHmm").toStdString(),
                            QStringLiteral("D%1").arg(n, 7, 10, QLatin1Char('0')).toStdString(), "-1", "", "--", "--",
                            "--", "", ""});
    const QString campaign = WriteCampaign(QStringLiteral("Journee"), {"ann@example.org"}, hits);
    ASSERT_NO_FATAL_FAILURE(Start(campaign, GetParam(), french ? QSize(1024, 768) : QSize(800, 700)));
    auto* stats = Form->findChild<TStatsView*>();
    ShowResultsTab("tsStatistiques");
    ASSERT_TRUE(WaitFor([&] { return stats->UpToDate() && stats->Browser()->url().path().endsWith("/global.htm"); }, 60000));
    stats->ShowPage(2);
    ASSERT_TRUE(WaitFor([&] { return stats->Browser()->url().path().endsWith("/opens.htm"); }, 30000));

    // The table as the frame of the page shows it, once laid out.
    const char* look = R"((function () {
      var f = document.getElementById("frame");
      var d = f && f.contentDocument;
      if (!d || d.readyState !== "complete" || !d.querySelector("table.grid")) return "";
      var width = d.documentElement.clientWidth, hours = {}, counts = 0, whole = 0;
      function inView(e) { var r = e.getBoundingClientRect(); return r.width > 0 && r.left >= 0 && r.right <= width + 0.5; }
      d.querySelectorAll("table.grid th").forEach(function (th) {
        var t = th.textContent.trim();
        if (/^[0-9]+$/.test(t) && inView(th)) hours[t] = true;
      });
      d.querySelectorAll("table.grid td.num").forEach(function (td) {
        ++counts;
        if (inView(td) && td.scrollWidth <= td.clientWidth) ++whole;
      });
      return JSON.stringify({hours: Object.keys(hours).length, counts: counts, whole: whole,
                             scroll: d.documentElement.scrollWidth, width: width});
    })())";
    QString answer;
    ASSERT_TRUE(WaitFor([&] {
        bool done = false;
        stats->Browser()->page()->runJavaScript(QString::fromLatin1(look), [&](const QVariant& v) {
            answer = v.toString();
            done = true;
        });
        WaitFor([&] { return done; }, 10000);
        return !answer.isEmpty();
    }, 30000));
    const QJsonObject table = QJsonDocument::fromJson(answer.toUtf8()).object();
    EXPECT_EQ(table.value("hours").toInt(), 24) << answer.toStdString();
    EXPECT_EQ(table.value("counts").toInt(), 24) << answer.toStdString();
    EXPECT_EQ(table.value("whole").toInt(), 24) << answer.toStdString();
    EXPECT_LE(table.value("scroll").toInt(), table.value("width").toInt()) << answer.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, TimeTableTest, ::testing::Values("fr", "us"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
