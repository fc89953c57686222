/*
 * Drives the statistics tab with a real web view on reports generated in a temporary folder. Each
 * test saves a results file or leaves it out, hands the view its data through the Source callback,
 * calls Rebuild, and then looks at the view's controls, its report object or the page in the
 * browser. Page loads, scripts and link clicks are answered later by the event loop, so the tests
 * wait for a flag and fail on a time limit. The program folder and language files are set up
 * before a view is built.
 */
#include "foundation/translate.h"
#include "foundation/testing/page_testing.h"
#include "platform/special_folders.h"
#include "tracking/report/stats_view.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// runJavaScript returns at once and delivers the result through the callback, so WaitFor has to
// keep events running until it arrives. The result comes back as text, a boolean as "true" or
// "false"; after 20 seconds without an answer the text is empty.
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
    // TTrackingReport takes its default template and output folders from the program folder in its
    // constructor, so the folder is set before any view exists.
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    for (const char* language : {"fr", "us"}) {
        SetLanguage(language);
        QTemporaryDir dir;
        QDir().mkpath(dir.filePath("Tracking"));
        const QDateTime start(QDate(2026, 7, 1), QTime(9, 0));
        // Hit times are stored in UTC, so the local start time goes through LocalToHitTime. The
        // next fields are the recipient, the link number and the mark of an inferred opening.
        const std::vector<TResultRow> rows = {
            {LocalToHitTime(start.addSecs(600)), "AAA", "-1", "0", {}, {}, {}, {}, {}},
            {LocalToHitTime(start.addSecs(900)), "AAA", "0", "0", {}, {}, {}, {}, {}},
            {LocalToHitTime(start.addDays(2)), "BBB", "1", "0", {}, {}, {}, {}, {}},
        };
        ASSERT_TRUE(SaveTrackingResults(dir.filePath("Tracking/Results.txt"), rows));
        TTrackedLinks links;
        links.Clear(false, 1);
        // The address carries markup on purpose: the page must show it as text and not run it.
        links.TrackLink("http://exemple.fr/a?<script>alert(1)</script>", false);
        links.TrackLink("http://exemple.fr/u", true);

        TStatsView view;
        view.resize(900, 700);
        // The view gets a pointer to links, so links is declared before the view and outlives it.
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
            // The handler is connected before ShowPage, so that a quick load cannot finish
            // unnoticed. A load that fails leaves the flag false and ends in the time limit.
            bool loaded = false;
            auto c = QObject::connect(view.Browser(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
            view.ShowPage(page);
            ASSERT_TRUE(WaitFor([&] { return loaded; }, 30000)) << page;
            // The handler writes to a variable of this loop pass, so it must be gone before the
            // pass ends and the next page loads.
            QObject::disconnect(c);
            const QString html = Script(view.Browser(), "document.documentElement.outerHTML");
            EXPECT_FALSE(html.contains("#ERREUR")) << page;
            EXPECT_FALSE(html.contains("<%")) << page;
            // If the address had been written unescaped, the browser would have built a script
            // element and would give it back in this form.
            EXPECT_FALSE(html.contains("<script>alert")) << page;
            // Every picture of the page (charts, logo) is there.
            EXPECT_TRUE(WaitFor([&] {
                // A picture that failed to load is also "complete", but its natural width is 0.
                // The length is tested as well because every() is true for an empty list.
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
    // The link is added between two rebuilds, to show that Rebuild asks for the links again. The
    // report then holds two entries: the openings and this link.
    links.TrackLink("http://exemple.fr/a", false);
    ASSERT_TRUE(view.Rebuild());
    EXPECT_EQ(view.Report().Totals().RealOpenings, 2);
    EXPECT_EQ(view.Report().Links().size(), 2u);
}

}  // namespace

namespace {

// Without results the tab shows the "NoTracking" page, its selector and
// buttons off; with results the openings page is offered only with open
// tracking, the buttons stop at the ends, and the browser keeps to the report.
TEST(StatsView, PageSelectorNavigationAndBrowserRules)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    SetLanguage("fr");
    QTemporaryDir dir;
    TTrackedLinks links;
    links.Clear(false, 0);
    links.TrackLink("http://exemple.fr/a", false);
    TStatsView view;
    view.resize(900, 700);
    view.Source = [&] {
        TStatsSource s;
        s.CampaignFolder = dir.path() + "/";
        s.Links = &links;
        s.EmailCount = 2;
        s.OpenTracking = false;
        return s;
    };
    QToolButton* buttons[4];
    const char* names[4] = {"BtnStatsFirst", "BtnStatsPrevious", "BtnStatsNext", "BtnStatsLast"};
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(buttons[i] = view.findChild<QToolButton*>(names[i]), nullptr);
    // Gives the states in the order first, previous, next, last, so one comparison covers the four
    // buttons.
    auto enabled = [&] {
        std::vector<bool> out;
        for (QToolButton* b : buttons)
            out.push_back(b->isEnabled());
        return out;
    };
    ASSERT_NE(view.PageSelector(), nullptr);
    EXPECT_EQ(view.PageSelector()->objectName(), "cbPageSelection");

    // A campaign without a results file is no failure: Rebuild succeeds and the view shows its
    // substitute page.
    ASSERT_TRUE(view.Rebuild());
    EXPECT_TRUE(view.ShowsNoTracking());
    EXPECT_FALSE(view.PageSelector()->isEnabled());
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false}));
    EXPECT_TRUE(view.Browser()->page()->requestedUrl().toString().endsWith("/NoTracking"))
        << view.Browser()->page()->requestedUrl().toString().toStdString();

    ASSERT_TRUE(SaveTrackingResults(dir.filePath("Tracking/Results.txt"), {{"202607010900", "AAA", "0", "", {}, {}, {}, {}, {}}}));
    ASSERT_TRUE(view.Rebuild());
    EXPECT_FALSE(view.ShowsNoTracking());
    EXPECT_TRUE(view.PageSelector()->isEnabled());
    // The openings page keeps its place in the menu when it is off, so an item's index is still
    // its page number.
    const QList<QAction*> items = view.PageSelector()->menu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_FALSE(items[2]->isEnabled());  // the openings page, with open tracking off
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true, true}));
    view.Navigate(3);
    EXPECT_EQ(view.Browser()->property("Tag").toInt(), 1003);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false}));
    view.Navigate(1);  // over the openings page
    EXPECT_EQ(view.CurrentPage(), 1);
    // Choosing an item goes straight to its page and must move the check mark along with it.
    items[3]->trigger();
    EXPECT_EQ(view.CurrentPage(), 3);
    EXPECT_TRUE(items[3]->isChecked() && !items[1]->isChecked());

    // The keys of the buttons.
    view.show();
    view.activateWindow();
    // Key events reach the shortcuts only while the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.Browser()->setFocus();
    // The web view passes its focus to an inner widget, and that widget receives the keys in real
    // use. The key goes there if it exists, so the shortcut is shown to work while the page has
    // the focus; the keys below go to the tab itself.
    QTest::keyClick(view.Browser()->focusProxy() ? view.Browser()->focusProxy() : view.Browser(), Qt::Key_Home,
                    Qt::ControlModifier);
    EXPECT_EQ(view.CurrentPage(), 0);
    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(view.CurrentPage(), 1);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.CurrentPage(), 3);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(view.CurrentPage(), 1);  // over the openings page

    // A help link opens the topic; the helper pages are never shown.
    QString topic;
    view.OnHelpTopic = [&](const QString& t) { topic = t; };
    bool loaded = false;
    auto c = QObject::connect(view.Browser(), &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
    view.ShowPage(0);
    ASSERT_TRUE(WaitFor([&] { return loaded; }, 30000));
    QObject::disconnect(c);
    // Kept to show later that neither of the two links moved the browser away from the report.
    const QUrl page = view.Browser()->url();
    Script(view.Browser(), "location.href = 'tooltip.htm'; 1");
    Script(view.Browser(), "location.href = './aide.chm:Statistiques'; 1");
    // The request reaches the view after the script has returned. The help link comes second, so
    // waiting for its topic also gives the first link time to act.
    EXPECT_TRUE(WaitFor([&] { return !topic.isEmpty(); }, 10000));
    EXPECT_EQ(topic, "Statistiques");
    EXPECT_EQ(view.Browser()->url(), page);
}

}  // namespace

namespace {

// Five recipients open the message, a sixth clicks without a recorded
// opening (the service infers one): the pie gives the openings the six that
// the summary's openings in all gives, in either language.
TEST(StatsView, ThePieCountsTheOpeningsTheSummaryCounts)
{
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    QTemporaryDir dir;
    const QDateTime start(QDate(2026, 7, 1), QTime(9, 0));
    std::vector<TResultRow> rows;
    for (const char* who : {"AAA", "BBB", "CCC", "DDD", "EEE"})
        rows.push_back({LocalToHitTime(start.addSecs(600)), who, "-1", "0", {}, {}, {}, {}, {}});
    // The inferred opening is marked by "1" in the fourth field. Five real openings and this one
    // make 5 + 1 = 6, and the click that follows goes to the link's own count.
    rows.push_back({LocalToHitTime(start.addSecs(900)), "FFF", "-1", "1", {}, {}, {}, {}, {}});
    rows.push_back({LocalToHitTime(start.addSecs(900)), "FFF", "0", "0", {}, {}, {}, {}, {}});
    ASSERT_TRUE(SaveTrackingResults(dir.filePath("Tracking/Results.txt"), rows));
    TTrackedLinks links;
    links.Clear(false, 1);
    links.TrackLink("http://exemple.fr/a", false);
    for (const char* language : {"fr", "us"}) {
        SCOPED_TRACE(language);
        SetLanguage(language);
        TStatsView view;
        view.Source = [&] {
            TStatsSource s;
            s.CampaignFolder = dir.path() + "/";
            s.Links = &links;
            s.EmailCount = 10;
            s.SendStartStamp = start.toString("yyyyMMddHHmm").toStdString();
            return s;
        };
        ASSERT_TRUE(view.Rebuild());
        const std::vector<TMapHitRec>& records = view.Report().Links();
        const std::vector<int> pie = view.Report().PieValues();
        // The two lists run in parallel, so the index of the openings entry also finds its slice.
        ASSERT_EQ(pie.size(), records.size());
        // Starts at -1 so that a report without an openings entry fails the check below.
        int openings = -1;
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].Kind == 2)
                openings = pie[i];
        EXPECT_EQ(openings, 6);
        QFile page(view.Report().GetPageFile(0));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        // The labels are plain ASCII and match the bytes of the page whatever its encoding.
        const QByteArray label = std::string(language) == "fr" ? "Ouvertures au total" : "Openings in all";
        QByteArray row;
        // Label and figure have to stand on the same line of the template, since only the line
        // with the label is kept.
        for (const QByteArray& line : page.readAll().split('\n'))
            if (line.contains(label))
                row = line;
        EXPECT_TRUE(row.contains("<td class=\"num\">6</td>")) << row.toStdString();
    }
}

}  // namespace
