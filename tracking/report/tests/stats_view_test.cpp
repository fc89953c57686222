#include "foundation/translate.h"
#include "foundation/testing/page_testing.h"
#include "platform/special_folders.h"
#include "tracking/report/stats_view.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

QString Script(QWebEngineView* view, const QString& script)
{
    QString out;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) {
        out = v.toString();
        done = true;
    });
    WaitFor([&] { return done; }, 20000);
    return out;
}

TEST(StatsView, GeneratedPagesLoadCompleteWithTheirCharts)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    for (const char* language : {"fr", "us"}) {
        SetLanguage(language);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("Tracking"));
        const QDateTime start(QDate(2026, 7, 1), QTime(9, 0));
        const std::vector<TResultRow> rows = {
            {LocalToHitTime(start.addSecs(600)), "AAA", "-1", "0", {}, {}, {}, {}, {}},
            {LocalToHitTime(start.addSecs(900)), "AAA", "0", "0", {}, {}, {}, {}, {}},
            {LocalToHitTime(start.addDays(2)), "BBB", "1", "0", {}, {}, {}, {}, {}},
        };
        ASSERT_TRUE(SaveTrackingResults(dir.filePath("Tracking/Results.txt"), rows));
        TTrackedLinks links;
        links.Clear(false, 1);
        links.TrackLink("http://exemple.fr/a?<script>alert(1)</script>", false);
        links.TrackLink("http://exemple.fr/u", true);

        TStatsView view;
        view.resize(900, 700);
        view.Source = [&] {
            TStatsSource s;
            s.CampaignFolder = dir.path() + "/";
            s.Links = &links;
            s.EmailCount = 4;
            s.SendStartStamp = start.toString("yyyyMMddHHmm").toStdString();
            return s;
        };
        ASSERT_TRUE(view.Rebuild());
        for (int page = 0; page < 4; ++page) {
            bool loaded = false;
            auto c = QObject::connect(view.Browser(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
            view.ShowPage(page);
            ASSERT_TRUE(WaitFor([&] { return loaded; }, 30000)) << page;
            QObject::disconnect(c);
            const QString html = Script(view.Browser(), "document.documentElement.outerHTML");
            EXPECT_FALSE(html.contains("#ERREUR")) << page;
            EXPECT_FALSE(html.contains("<%")) << page;
            EXPECT_FALSE(html.contains("<script>alert")) << page;
            // Every picture of the page (charts, logo) is there.
            EXPECT_TRUE(WaitFor([&] {
                return Script(view.Browser(), "Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)"
                                           " && document.images.length > 0") == "true";
            }, 20000)) << page;
        }
        EXPECT_EQ(view.CurrentPage(), 3);
        view.Navigate(0);
        EXPECT_EQ(view.CurrentPage(), 0);
    }
}

}  // namespace

namespace {

TEST(StatsView, ReportFollowsTheResultsFile)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("fr");
    QTemporaryDir dir;
    const QString file = dir.filePath("Tracking/Results.txt");
    ASSERT_TRUE(SaveTrackingResults(file, {{"202607010900", "AAA", "-1", "0", {}, {}, {}, {}, {}}}));
    TTrackedLinks links;
    links.Clear(false, 1);
    TStatsView view;
    view.Source = [&] {
        TStatsSource s;
        s.CampaignFolder = dir.path() + "/";
        s.Links = &links;
        s.EmailCount = 2;
        return s;
    };
    EXPECT_FALSE(view.UpToDate());
    ASSERT_TRUE(view.Rebuild());
    EXPECT_TRUE(view.UpToDate());
    EXPECT_EQ(view.Report().Totals().RealOpenings, 1);
    ASSERT_TRUE(SaveTrackingResults(file, {{"202607010900", "AAA", "-1", "0", {}, {}, {}, {}, {}},
                                           {"202607010900", "BBB", "-1", "0", {}, {}, {}, {}, {}}}));
    EXPECT_FALSE(view.UpToDate());  // a merge rewrote the results
    links.TrackLink("http://exemple.fr/a", false);
    ASSERT_TRUE(view.Rebuild());
    EXPECT_EQ(view.Report().Totals().RealOpenings, 2);
    EXPECT_EQ(view.Report().Links().size(), 2u);
}

}  // namespace
