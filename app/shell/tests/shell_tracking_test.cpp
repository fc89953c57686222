// The tracking windows reached from the main window: the statistics tab and
// the legend that follows the results page.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/window_watch.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/frame/main_icons.h"
#include "app/shell/recipients/main_recipients.h"
#include "app/shell/tracking/main_results_page.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/dico.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "datalist/grid/key_view.h"
#include "app/shell/core/main_frame.h"
#include "recipients/views/recipient_views.h"
#include "platform/cp1252.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"
#include "recipients/recipient_list.h"
#include "test_env.h"
#include "tracking/legend/legend_form.h"
#include "tracking/mark/mark_export_form.h"
#include "tracking/mark/mark_criteria.h"
#include "tracking/results_merge.h"
#include "app/shell/map/map_host.h"
#include "map/map_france_form.h"
#include "tracking/report/stats_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QFileInfo>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include "foundation/digests.h"
#include "tracking/results_merge.h"
#include "tracking/results_page.h"
#include "tracking/results_window.h"
#include "tracking/hit_detail_form.h"
#include "app/shell/tracking/main_tracking_host.h"
#include "app/shell/recipients/recipients_host.h"
#include "recipients/blacklist.h"
#include <QDir>
#include <algorithm>


// The pages and the editor read their files through schemes of their own,
// which the browser engine takes only before it starts.
void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// The text a cell of a grid shows.
QString Cell(TDataView* grid, int col, int row)
{
    return cp1252::ToQString(grid->CellText(grid->GetCol(col), row));
}

const char kOneOpening[] =
    "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n202611020900\tAAA\t-1\t0\t--\t--\t--\t\t\r\n";

// The main window started on a campaign of its own in French, with its
// results file (and a recipient file when given); null when start-up did
// not finish.
TMainForm* StartOnCampaign(const QString& name, const QByteArray& results, const QByteArray& recipients = {})
{
    const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", name, "<html></html>");
    if (!recipients.isEmpty())
        test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), recipients);
    test_env::WriteFile(campaign + QStringLiteral("/Tracking/Results.txt"), results);
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    if (!WaitFor([&] { return form->Startup().Phase() == 2; }))
        return nullptr;
    return form;
}

TEST(MainTracking, StatisticsTabAndLegend)
{
    TMainForm* form = StartOnCampaign(QStringLiteral("Automne"), kOneOpening);
    ASSERT_NE(form, nullptr);

    auto* stats = form->findChild<TStatsView*>();
    ASSERT_NE(stats, nullptr);
    bool loaded = false;
    QObject::connect(stats->Browser(), &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    form->findChild<QAction*>(QStringLiteral("TBXItemStatistics"))->trigger();
    EXPECT_EQ(form->Notebook()->currentIndex(), TMainForm::mpResults);
    ASSERT_TRUE(WaitFor([&] { return loaded; }, 30000));
    EXPECT_TRUE(stats->Browser()->url().path().endsWith(QStringLiteral("Tracking/Report/global.htm")));

    // F1 opens the chapter of the report page shown, whichever way it came.
    EXPECT_EQ(HelpChapterPage(HelpChapter(form->CurrentHelpIndex())), QStringLiteral("Chap3541.htm"));
    loaded = false;
    stats->ShowPage(1);
    ASSERT_TRUE(WaitFor([&] { return loaded; }, 30000));
    EXPECT_EQ(HelpChapterPage(HelpChapter(form->CurrentHelpIndex())), QStringLiteral("Chap3542.htm"));
    // The report's own tabs: the selector, the label and the help follow.
    stats->Browser()->page()->runJavaScript(QStringLiteral("document.querySelector('nav.tabs a[href=\"links.htm\"]').click()"));
    ASSERT_TRUE(WaitFor([&] { return stats->CurrentPage() == 3; }, 30000));
    EXPECT_EQ(stats->PageSelector()->text(), stats->Report().GetPageTitle(3));
    EXPECT_EQ(stats->findChild<QLabel*>(QStringLiteral("LabelStatsTitle"))->text(), stats->Report().GetPageTitle(3));
    EXPECT_EQ(HelpChapterPage(HelpChapter(form->CurrentHelpIndex())), QStringLiteral("Chap3544.htm"));

    // The legend explains the grid of individual behaviours: it shows with
    // that tab only, with the grid's own pictures.
    QAction* toggle = form->findChild<QAction*>(QStringLiteral("TBXToggleLegend"));
    auto* legend = form->findChild<TFormLegende*>();
    QTabWidget* tabs = form->SubPages(TMainForm::mpResults);
    ASSERT_TRUE(toggle && legend && tabs);
    EXPECT_TRUE(toggle->isEnabled());
    toggle->setChecked(true);
    EXPECT_FALSE(legend->isVisible());  // over the statistics: no
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(legend->isVisible());
    const auto same = [&](TLegendPicture shown, TRecipientPicture grid) {
        const QImage a = legend->Picture(shown).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = RecipientGridPicture(grid).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             .toImage().convertToFormat(QImage::Format_ARGB32);
        return !a.isNull() && a == b;
    };
    EXPECT_TRUE(same(lpSentColumn, rpSentHeader));
    EXPECT_TRUE(same(lpOpenColumn, rpOpeningHeader));
    EXPECT_TRUE(same(lpSent, rpLockedSent));
    EXPECT_TRUE(same(lpUnsubscribed, rpUnsubscribeHit));
    // A modal box comes up: the legend steps aside, and comes back after it.
    bool hiddenUnderBox = false;
    auto* box = new QDialog(form);
    box->setModal(true);
    const QDeadlineTimer bound(30000);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, box, [&] {
        hiddenUnderBox = !legend->isVisible();
        if (hiddenUnderBox || bound.hasExpired())
            box->accept();
    });
    look.start(10);
    box->exec();
    look.stop();
    delete box;
    EXPECT_TRUE(hiddenUnderBox);
    ASSERT_TRUE(WaitFor([&] { return legend->isVisible(); }, 5000));
    tabs->setCurrentIndex(2);
    EXPECT_FALSE(legend->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(legend->isVisible());
    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    EXPECT_FALSE(legend->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    EXPECT_TRUE(legend->isVisible());
    legend->close();  // the close box hides it and unchecks the toggle
    EXPECT_FALSE(legend->isVisible());
    EXPECT_FALSE(toggle->isChecked());

    CloseMainWindowUnchanged(form);
}

// The mark window's "index on marking" makes the marking the grid's index key
// when it closes with OK; marking again keeps that index and its key panel,
// letting go only of its key filter, so every row shows.
TEST(MainTracking, MarkWindowIndexesOnTheMarking)
{
    const QByteArray ann = QByteArray::fromStdString(MD5Base64("ann@example.org"));
    TMainForm* form = StartOnCampaign(QStringLiteral("Hiver"),
                                      "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n202611020900\t" + ann +
                                          "\t-1\t0\t--\t--\t--\t\t\r\n",
                                      "Email\r\nann@example.org\r\nbob@example.org\r\n");
    ASSERT_NE(form, nullptr);
    ASSERT_FALSE(form->Store().Folder().isEmpty());
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    TMainRecipients& host = form->RecipientsPage().GridHost();
    QAction* markMore = form->findChild<QAction*>(QStringLiteral("TBXMarkMore"));
    ASSERT_TRUE(markMore);

    // Once the window shows, sets it up and presses OK.
    TWindowWatch windows;
    auto closeWithOk = [&windows](bool index) {
        windows.OnNext<TFormMarkExport>([index](TFormMarkExport* mark) {
            mark->findChild<QCheckBox*>(QStringLiteral("ChkIndexOnMarking"))->setChecked(index);
            mark->SetCriterion(0, true, mcAtLeast, 0);
            mark->Button(1)->click();
        });
    };
    EXPECT_EQ(host.IndexKey(), 0);
    closeWithOk(true);
    markMore->trigger();
    EXPECT_EQ(host.IndexKey(), 3);
    EXPECT_EQ(host.IndexCombo()->currentData().toInt(), 3);
    // The user keeps only the marked rows in view, then marks again.
    TKeyView* keys = host.KeyView();
    ASSERT_NE(keys, nullptr);
    TDataList& list = form->RecipientsPage().List().List();
    keys->SelectKey(1);
    TDataView* grid = form->RecipientsPage().Grid();
    ASSERT_LT(grid->RowCount(), list.GetRowCount());
    closeWithOk(false);
    markMore->trigger();
    EXPECT_EQ(host.IndexKey(), 3);
    EXPECT_GE(list.KeyFieldIndex(), 0);
    EXPECT_TRUE(keys->isVisibleTo(form));
    EXPECT_EQ(grid->RowCount(), list.GetRowCount());

    CloseMainWindowUnchanged(form);
}

// The results page's grid: the hint over a link-hit cell names the last hits
// with their places, and a double click opens the hits of that cell.
TEST(MainTracking, HitCellsShowTheirHitsAndPlaces)
{
    SetInstallLanguage("FR");
    // GeoNames region 11 and place 2967245: Yerres (INSEE 91691); the second hit is not located.
    TMainForm* form = StartOnCampaign(QStringLiteral("Printemps"),
                                      "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n"
                                      "202611020900\tAAA\t-1\t0\tFR\t11\t2967245\t\t\r\n"
                                      "202611021000\tAAA\t-1\t0\t--\t--\t--\t\t\r\n"
                                      "202611021100\tBBB\t0\t0\t--\t--\t--\t\t\r\n",
                                      "Email\r\nann@example.org\r\nbob@example.org\r\n");
    ASSERT_NE(form, nullptr);
    TDataList& list = form->RecipientsPage().List().List();
    ASSERT_EQ(list.GetRowCount(), 2);
    int digest = list.FindContentField(ckAddressDigest);
    if (digest < 0)
        digest = list.InsertField(list.GetFieldCount(), ftString, ckAddressDigest, 0, "MD5", "");
    list.InsertField(list.GetFieldCount(), ftString, ckLinkHits, 0, "-1", "");
    list.GetRow(0)->SetField(digest, "aaa");
    list.GetRow(1)->SetField(digest, "bbb");
    // A hit column in front of the recipients' own goes back behind them, after the openings.
    form->Store().Data().Lists.Tracked.TrackLink("http://example.org/a", false);
    list.InsertField(0, ftString, ckLinkHits, 0, "0", "");
    form->RecipientsPage().Grid()->RebuildCols();
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    auto* page = form->findChild<TResultsPageHost*>();
    ASSERT_NE(page, nullptr);
    TDataView* grid = form->RecipientsPage().Grid();
    std::vector<std::string> captions;
    for (int i = 0; i < grid->GetColCount(); ++i)
        if (grid->GetCol(i)->GetVisible())
            captions.push_back(grid->GetCol(i)->Caption);
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(captions.front(), "Email");
    EXPECT_EQ(std::vector<std::string>(captions.end() - 2, captions.end()), (std::vector<std::string>{"-1", "0"}));
    TCol* hits = grid->ColByName("-1");
    TCol* mail = grid->ColOfField(list.FindContentField(ckEmail));
    ASSERT_TRUE(hits && mail);

    const QStringList hint = page->CellHint(hits, 0).split(QStringLiteral("\r\n"));
    ASSERT_EQ(hint.size(), 3);
    EXPECT_EQ(hint[0], TranslateQ("qsLastHits"));
    EXPECT_TRUE(hint[1].endsWith(TranslateQ("qsna"))) << hint[1].toStdString();  // newest first
    // The town comes from the postcode dictionary when the dictionaries of
    // this run reach it; never is the bare GeoNames code shown.
    EXPECT_FALSE(hint[2].contains(QStringLiteral("2967245"))) << hint[2].toStdString();
    EXPECT_EQ(hint[2].split(QStringLiteral("   ")).size(), 3) << hint[2].toStdString();
    EXPECT_TRUE(hint[2].contains(QString::fromUtf8("Île-de-France"))) << hint[2].toStdString();  // region 11, not a departement
    if (QFileInfo::exists(DictionaryList().LoadPathOf("Cat2\\d3"))) {
        EXPECT_TRUE(hint[2].contains(QStringLiteral("   Yerres ("))) << hint[2].toStdString();
    }
    EXPECT_EQ(page->CellHint(hits, 1), TranslateQ("qsNoHits"));
    EXPECT_TRUE(page->CellHint(mail, 0).isEmpty());  // not a hit cell

    QString email;
    int32_t linkId = 0;
    QStringList lines;
    ASSERT_TRUE(page->CellHits(hits, 0, email, linkId, lines));
    EXPECT_EQ(email, QStringLiteral("ann@example.org"));
    EXPECT_EQ(linkId, -1);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1].split(u'\t').size(), 3);  // date, time, place
    EXPECT_FALSE(page->CellHits(hits, 1, email, linkId, lines));  // no hit opens no window

    // Shown, the page opened the campaign's results file into its list (the
    // names line is no hit).
    EXPECT_EQ(page->Results().GetRowCount(), 3);
    EXPECT_EQ(QFileInfo(QString::fromStdString(page->Results().FileName())).fileName(), QStringLiteral("Results.txt"));
    // A double click on the hit cell opens the hits of the column's link: the
    // entry found for that column.
    EXPECT_EQ(form->FindLinkOfColumn(hits), &form->Store().Data().Lists.Tracked.Items()[0]);
    EXPECT_EQ(form->FindLinkOfColumn(mail), nullptr);
    int shown = 0;
    QString shownLink;
    int shownRows = -1;
    TWindowWatch detail;
    detail.OnEach<THitDetailForm>([&](THitDetailForm* window) {
        ++shown;
        shownLink = window->LinkText();
        shownRows = window->Grid()->RowCount();
        window->accept();
    });
    grid->OnCellClick(grid, hits, 0, ssDouble);
    grid->OnCellClick(grid, hits, 1, ssDouble);  // no hit: no window
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(detail.Count(), 1);
    EXPECT_EQ(shownLink, TranslateQ("qsTrackingLinkOpenning"));
    EXPECT_EQ(shownRows, 2);
    // A link's hits name the link by its address in the campaign's table.
    TCol* linkHits = grid->ColByName("0");
    ASSERT_NE(linkHits, nullptr);
    grid->OnCellClick(grid, linkHits, 1, ssDouble);
    detail.Stop();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(detail.Count(), 2);
    EXPECT_EQ(shownLink, QStringLiteral("http://example.org/a"));
    EXPECT_EQ(shownRows, 1);

    // The per-link list: the openings (open tracking is on) as row 0, then the links.
    TTrackedLinks& links = form->Store().Data().Lists.Tracked;
    for (int i = 0; i < links.Count(); ++i)
        links.At(i).Hits = links.At(i).Id == -1 ? 2 : 5;
    ASSERT_TRUE(form->TrackingOptions() & 1);
    page->FillLinkResults();
    TDataView* list2 = page->LinksList();
    ASSERT_NE(list2, nullptr);
    // A grid on a data list: one row per entry, the address and the hits.
    ASSERT_EQ(list2->RowCount(), 2);
    ASSERT_EQ(list2->DataList()->GetRowCount(), 2);
    EXPECT_EQ(list2->DataList()->GetRow(1)->GetTextView(), "http://example.org/a\t5");
    EXPECT_EQ(Cell(list2, 0, 0), TranslateQ("qsTrackingLinkOpenning"));
    EXPECT_EQ(Cell(list2, 1, 0), QStringLiteral("2"));
    EXPECT_EQ(Cell(list2, 0, 1), QStringLiteral("http://example.org/a"));
    EXPECT_EQ(Cell(list2, 1, 1), QStringLiteral("5"));
    EXPECT_EQ(page->RowNumberText(0, "1"), "0");
    // Each row carries the picture of its kind.
    EXPECT_STREQ(LinkResultIcon(*page->LinkResultOfRow(0)), "opening");
    EXPECT_STREQ(LinkResultIcon(*page->LinkResultOfRow(1)), "link");
    // Sorted on its hits, the list keeps each row's link and number.
    TCol* hitsColumn = list2->GetCol(1);
    hitsColumn->SortDescending = true;
    list2->SortCol(hitsColumn, ctInteger);
    EXPECT_EQ(Cell(list2, 0, 0), QStringLiteral("http://example.org/a"));
    EXPECT_EQ(page->RowNumberText(0, "1"), "1");
    EXPECT_EQ(page->RowNumberText(1, "2"), "0");
    page->FillLinkResults();
    // The splitter leaves the grid more than 246 pixels, however far it is pulled.
    auto* splitter = form->findChild<QSplitter*>(QStringLiteral("Splitter1"));
    ASSERT_NE(splitter, nullptr);
    form->resize(1100, 900);
    EXPECT_EQ(page->CardAllowance(), 0);  // no card docked
    EXPECT_EQ(page->GridMinimum(), 247);
    splitter->setSizes({10, 2000});
    ASSERT_TRUE(WaitFor([&] { return splitter->sizes().value(1) > 0; }));
    EXPECT_GE(splitter->sizes().value(0), 247);
    page->ShowHideLinks();
    EXPECT_FALSE(list2->isVisible());
    page->ShowHideLinks();
    EXPECT_TRUE(list2->isVisible());

    // The index menu lists the tracked links on the results page, and an entry indexes on its column.
    QAction* indexEntry = form->findChild<QAction*>(QStringLiteral("TBXIndexation"));
    ASSERT_TRUE(indexEntry && indexEntry->menu());
    QMenu* indexMenu = indexEntry->menu();
    emit indexMenu->aboutToShow();
    const auto linkEntries = [&] {
        QStringList names;
        for (QAction* a : indexMenu->actions())
            if (a->objectName().startsWith(QLatin1String("Lnk_")))
                names << a->objectName() + u'=' + a->text();
        return names;
    };
    const int linkPos = links.Count() - 1;  // the openings entry comes first in the table
    EXPECT_EQ(linkEntries(), (QStringList{QStringLiteral("Lnk_0=") + TranslateQ("qsHitOpenIndex"),
                                          QStringLiteral("Lnk_%1=%2 1").arg(linkPos).arg(TranslateQ("qsHitNumIndex"))}));
    QAction* linkEntry = indexMenu->findChild<QAction*>(QStringLiteral("Lnk_%1").arg(linkPos));
    ASSERT_NE(linkEntry, nullptr);
    linkEntry->trigger();
    EXPECT_EQ(form->RecipientsPage().GridHost().IndexKey(), links.At(linkPos).Id + 1001);
    emit indexMenu->aboutToShow();  // rebuilt, the check stays on the same position
    for (QAction* a : indexMenu->actions())
        if (a->objectName().startsWith(QLatin1String("Lnk_"))) {
            EXPECT_EQ(a->isChecked(), a->objectName() == QStringLiteral("Lnk_%1").arg(linkPos)) << a->objectName().toStdString();
        }
    form->RecipientsPage().GridHost().SelectIndexKey(0);

    // A link tracked later gets its hit column and its row in the list.
    links.TrackLink("http://example.org/b", false);
    const int newId = links.At(links.Count() - 1).Id;
    ASSERT_TRUE(WaitFor([&] { return list2->RowCount() == 3; }));
    EXPECT_EQ(Cell(list2, 0, 2), QStringLiteral("http://example.org/b"));
    int column = -1;
    for (int i = 0; i < list.GetFieldCount(); ++i)
        if (list.GetFieldCaption(i) == std::to_string(newId))
            column = i;
    ASSERT_GE(column, 0);
    EXPECT_EQ(list.Fields().GetFieldDef(column)->ContentKey.Id, ckLinkHits);
    EXPECT_NE(grid->ColByName(std::to_string(newId)), nullptr);

    // Outside the French set-up no place is named. The new column rebuilt
    // the grid's columns: the hits column is looked up again.
    hits = grid->ColByName("-1");
    ASSERT_NE(hits, nullptr);
    SetInstallLanguage("US");
    EXPECT_FALSE(page->CellHint(hits, 0).contains(QStringLiteral("Yerres")));

    CloseMainWindowUnchanged(form);
}


// A campaign whose links table holds the openings, an untracked link (0),
// two links (1, 3) and the unsubscribe link (2); Ann opened and clicked link
// 1, Bob clicked link 3. The per-link list numbers them 0 (openings), 1, 2, 3.
TMainForm* StartOnNumberedLinks(const QString& name)
{
    const QString campaign = PrepareWindowStart(
        QStringLiteral(KESTRAP_BIN_DIR), "fr", name,
        "<html><body><a href=\"http://shop.example.org/a\">a</a><a href=\"http://shop.example.org/b\">b</a>"
        "<a href=\"http://shop.example.org/stop\">stop</a><a href=\"http://shop.example.org/d\">d</a></body></html>");
    test_env::WriteFile(campaign + QStringLiteral("/Preferences.ini"),
                        WholePreferences("[Others]\r\nVersion=3\r\n[Tracking]\r\nActive=1\r\nOptions=1\r\n"));
    test_env::WriteFile(campaign + QStringLiteral("/Html/Included.ini"),
                        "[General]\r\nTrackedLinksCount=5\r\nTrackedLinksSep=164\r\n[TrackedLinksEntries]\r\n"
                        "N0=1\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "0\r\n"
                        "N1=0\xA4" "0\xA4http://shop.example.org/a\xA4" "0\xA4" "0\r\n"
                        "N2=1\xA4" "1\xA4http://shop.example.org/b\xA4" "0\xA4" "0\r\n"
                        "N3=1\xA4" "2\xA4http://shop.example.org/stop\xA4" "1\xA4" "0\r\n"
                        "N4=1\xA4" "3\xA4http://shop.example.org/d\xA4" "0\xA4" "0\r\n");
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\n");
    const QByteArray ann = QByteArray::fromStdString(MD5Base64("ann@example.org"));
    const QByteArray bob = QByteArray::fromStdString(MD5Base64("bob@example.org"));
    test_env::WriteFile(campaign + QStringLiteral("/Tracking/Results.txt"),
                        "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n"  // in digest order
                        "202611020902\t" + bob + "\t3\t\t\t\t\t\t\r\n"
                        "202611020900\t" + ann + "\t-1\t\t\t\t\t\t\r\n"
                        "202611020901\t" + ann + "\t1\t\t\t\t\t\t\r\n");
    OpenLanguageFiles();  // the names the user reads
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    if (!WaitFor([&] { return form->Startup().Phase() == 2; }))
        return nullptr;
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    form->PageChanged();
    return form;
}

// Once the next mark and export window shows, runs `step` on it until `step`
// says it is done (a step may wait for the window to turn a page).
void DriveMarkWindow(QObject* owner, std::function<bool(TFormMarkExport&)> step)
{
    auto* windows = new TWindowWatch;
    windows->setParent(owner);
    windows->OnNext<TFormMarkExport>([windows, step](TFormMarkExport* window) {
        const QPointer<TFormMarkExport> w = window;
        WaitFor([&] { return !w || !w->isVisible() || step(*w); });
        windows->deleteLater();
    });
}

// The user reads one number for a link wherever it shows: the per-link list,
// the index selector and menu, the export window and the exported file; a
// link that is not followed shows nowhere.
TEST(MainTracking, OneLinkNumberingEverywhere)
{
    TMainForm* form = StartOnNumberedLinks(QStringLiteral("Numeros"));
    ASSERT_NE(form, nullptr);
    const QString opening = TranslateQ("qsHitOpenIndex"), stop = TranslateQ("qsHitUnsubscribeIndex");
    const QString link = TranslateQ("qsHitNumIndex") + u' ';
    const QStringList titles = {opening, link + u'1', stop, link + u'3'};

    auto* page = form->findChild<TResultsPageHost*>();
    ASSERT_NE(page, nullptr);
    TDataView* panel = page->LinksList();
    ASSERT_EQ(panel->RowCount(), 4);
    QStringList numbers;
    for (int i = 0; i < 4; ++i)
        numbers << QString::fromStdString(page->RowNumberText(i, panel->IndexText(i)));
    EXPECT_EQ(numbers, (QStringList{"0", "1", "2", "3"}));

    // The grid shows the followed links' columns only, and the selector lists them.
    TDataView* grid = form->RecipientsPage().Grid();
    ASSERT_TRUE(grid->ColByName("0") && grid->ColByName("1"));
    EXPECT_FALSE(grid->ColByName("0")->GetVisible());
    EXPECT_TRUE(grid->ColByName("1")->GetVisible());
    QStringList selector;
    QComboBox* combo = form->RecipientsPage().GridHost().IndexCombo();
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemData(i).toInt() >= 1000)  // 1001 + the link identifier
            selector << combo->itemText(i);
    EXPECT_EQ(selector, titles);
    QMenu* indexMenu = form->findChild<QAction*>(QStringLiteral("TBXIndexation"))->menu();
    emit indexMenu->aboutToShow();
    QStringList menu;
    for (QAction* a : indexMenu->actions())
        if (a->objectName().startsWith(QLatin1String("Lnk_")))
            menu << a->text();
    EXPECT_EQ(menu, titles);

    // The export window names the links so; the file heads their columns with the same names.
    QStringList criteria;
    DriveMarkWindow(form, [&criteria](TFormMarkExport& w) {
        if (criteria.isEmpty())
            for (QCheckBox* c : w.findChildren<QCheckBox*>())
                if (c->objectName().startsWith(QLatin1String("NoThemedPanel_")))
                    criteria << c->text();
        if (w.Page() == 1) {
            w.FormatList()->setCurrentIndex(1);  // CSV
            w.Button(1)->click();
            return false;
        }
        if (w.Page() != 2)
            return false;
        w.FileEdit()->setText(QStringLiteral("liens.csv"));
        w.Button(1)->click();
        return true;
    });
    form->findChild<QAction*>(QStringLiteral("TBXExportAll"))->trigger();
    ASSERT_EQ(criteria.size(), 4);
    EXPECT_TRUE(criteria[2].endsWith(QStringLiteral(" 1"))) << criteria.join(u'|').toStdString();
    EXPECT_TRUE(criteria[3].endsWith(QStringLiteral(" 3"))) << criteria.join(u'|').toStdString();
    QFile out(form->Store().Folder() + QStringLiteral("liens.csv"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << out.fileName().toStdString();
    const QString header = QString::fromLatin1(out.readLine()).trimmed();
    EXPECT_EQ(header, QStringLiteral("Email;Name;") + UiText(kSentCaption) + u';' + titles.join(u';'));

    CloseMainWindowUnchanged(form);
    CloseLanguageFiles();
}

// Apply and OK of the mark window show the tags in the grid and their
// number in the status bar at once; the status line says what was done.
TEST(MainTracking, MarkWindowUpdatesTheGridAndTheCount)
{
    TMainForm* form = StartOnNumberedLinks(QStringLiteral("Marques"));
    ASSERT_NE(form, nullptr);
    auto* count = form->findChild<QLabel*>(QStringLiteral("sbMarked"));
    ASSERT_NE(count, nullptr);
    TDataList& list = form->RecipientsPage().List().List();
    // The marking matches the campaign's results to the rows by their
    // address digests: both are in place before it runs.
    const auto ready = [&] {
        const int digest = form->RecipientsPage().List().ColumnIndexOfType(ckAddressDigest);
        if (digest < 0 || list.GetRowCount() != 2)
            return false;
        for (int row = 0; row < 2; ++row)
            if (list.GetRow(row)->GetField(digest) != MD5Base64(row == 0 ? "ann@example.org" : "bob@example.org"))
                return false;
        return LoadTrackingResults(TrackingResultsFile(form->Store().Folder())).size() == 3;
    };
    ASSERT_TRUE(WaitFor(ready)) << "digest column " << form->RecipientsPage().List().ColumnIndexOfType(ckAddressDigest)
                                << ", rows " << list.GetRowCount() << ", hits "
                                << LoadTrackingResults(TrackingResultsFile(form->Store().Folder())).size()
                                << ", campaign " << form->CampaignFolder().toStdString();
    QString afterApply;
    bool taggedAtApply = false;
    DriveMarkWindow(form, [&](TFormMarkExport& w) {
        w.SetCriterion(0, true, mcAtLeast, 0);  // opened at least once: Ann
        w.Button(0)->click();                   // Apply
        afterApply = count->text();
        taggedAtApply = list.GetRow(0)->GetFlags() & 2;
        w.SetCriterion(0, false, mcAtLeast, 0);
        w.SetCriterion(3, true, mcAtLeast, 0);  // clicked link 3: Bob
        w.Button(1)->click();                   // OK
        return true;
    });
    form->findChild<QAction*>(QStringLiteral("TBXMarkMore"))->trigger();
    EXPECT_EQ(afterApply, QStringLiteral("1"));
    EXPECT_TRUE(taggedAtApply);
    EXPECT_EQ(count->text(), QStringLiteral("1"));
    EXPECT_TRUE(list.GetRow(1)->GetFlags() & 2);
    EXPECT_FALSE(list.GetRow(0)->GetFlags() & 2);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("PanelstAction"))->text(),
              TranslateQ("qsMarkedByRules").arg(1));  // never a bare number

    CloseMainWindowUnchanged(form);
    CloseLanguageFiles();
}

// The rebuild takes the archive in through the update window, as a download
// is: the window reports what it merged, and an unsubscription among the
// archived hits reaches the blacklist.
TEST(MainTracking, RebuildMergesThroughTheWindowIntoTheBlacklist)
{
    TMainForm* form = StartOnNumberedLinks(QStringLiteral("Reconstruction"));
    ASSERT_NE(form, nullptr);
    const QString folder = form->Store().Folder();
    test_env::WriteFile(folder + QStringLiteral("Tracking/DNL/202611020900-0000.txt"),
                        "202611020903\t" + QByteArray::fromStdString(MD5Base64("ann@example.org")) + "\t2\r\n");
    QString report;
    TWindowWatch windows;
    windows.OnEach<TFormUpdateResults>([&report](TFormUpdateResults* window) {
        const QPointer<TFormUpdateResults> w = window;
        WaitFor([&] { return !w || w->Status() != 0; });
        if (!w)
            return;
        report = w->findChild<QLabel*>(QStringLiteral("LabelReport"))->text();
        w->reject();
    });
    EXPECT_EQ(form->TrackingHost().RebuildResults(), 1);
    windows.Stop();
    EXPECT_TRUE(report.contains(TranslateQ("qsTrackingNewUnsubscriptions").replace(QStringLiteral("%d"), QStringLiteral("1"))))
        << report.toStdString();
    EXPECT_TRUE(form->RecipientsPage().ListHost().Blacklists().IsBlacklisted("ann@example.org", true));
    EXPECT_EQ(LoadTrackingResults(TrackingResultsFile(folder)).size(), 2u);  // the unsubscription and its inferred opening
    EXPECT_EQ(QDir(folder + QStringLiteral("Tracking/DNL")).entryList(QDir::Files).size(), 1)  // nothing archived again
        << QDir(folder + QStringLiteral("Tracking/DNL")).entryList(QDir::Files).join(u' ').toStdString();

    CloseMainWindowUnchanged(form);
    CloseLanguageFiles();
}

// The main window on a campaign made of `files` (names inside the campaign
// folder), shown on the results page; null when start-up did not finish.
TMainForm* StartOnFiles(const QString& name, const QByteArray& html, const std::vector<std::pair<QString, QByteArray>>& files)
{
    const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", name, html);
    for (const auto& [file, text] : files)
        test_env::WriteFile(campaign + u'/' + file, text);
    OpenLanguageFiles();
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    if (!WaitFor([&] { return form->Startup().Phase() == 2; }))
        return nullptr;
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    form->PageChanged();
    return form;
}

// A page of the report, once the statistics tab has generated and shown it.
QString ReportPage(TMainForm* form, const char* page)
{
    auto* stats = form->findChild<TStatsView*>();
    bool loaded = false;
    QObject::connect(stats->Browser(), &QWebEngineView::loadFinished, stats, [&](bool ok) { loaded = ok; });
    form->findChild<QAction*>(QStringLiteral("TBXItemStatistics"))->trigger();
    EXPECT_TRUE(WaitFor([&] { return loaded; }, 30000));
    QObject::disconnect(stats->Browser(), &QWebEngineView::loadFinished, stats, nullptr);
    QFile f(form->Store().Folder() + QStringLiteral("Tracking/Report/") + QLatin1String(page));
    return f.open(QIODevice::ReadOnly) ? cp1252::ToQString(f.readAll().toStdString()) : QString();
}

// A row of the report's tables: its label and the value after it.
bool ReportShows(const QString& page, const QString& label, const QString& value)
{
    return page.contains(label + QStringLiteral("</td><td class=\"num\">") + value + u'<');
}

// A sent campaign whose message was replaced (a template imported after the
// send): its four old links are no longer followed, the new one has no hit
// yet. The hits recorded on the old links stay counted and shown under them:
// in the per-link list, the grid's columns and the report.
TEST(MainTracking, HitsOfLinksNoLongerFollowedStayShown)
{
    const QByteArray ann = QByteArray::fromStdString(MD5Base64("ann@example.org"));
    const QByteArray bob = QByteArray::fromStdString(MD5Base64("bob@example.org"));
    TMainForm* form = StartOnFiles(
        QStringLiteral("Remplacee"), "<html><body><a href=\"http://shop.example.org/new\">new</a></body></html>",
        {{QStringLiteral("Preferences.ini"), WholePreferences("[Others]\r\nVersion=3\r\n[Tracking]\r\nActive=1\r\nOptions=1\r\n")},
         {QStringLiteral("Html/Included.ini"),
          "[General]\r\nTrackedLinksCount=6\r\nTrackedLinksSep=164\r\n[TrackedLinksEntries]\r\n"
          "N0=1\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "3\r\n"
          "N1=0\xA4" "0\xA4http://shop.example.org/a\xA4" "0\xA4" "2\r\n"
          "N2=0\xA4" "1\xA4http://shop.example.org/b\xA4" "0\xA4" "1\r\n"
          "N3=0\xA4" "2\xA4http://shop.example.org/c\xA4" "0\xA4" "0\r\n"
          "N4=0\xA4" "3\xA4http://shop.example.org/stop\xA4" "1\xA4" "1\r\n"
          "N5=1\xA4" "4\xA4http://shop.example.org/new\xA4" "0\xA4" "0\r\n"},
         {QStringLiteral("Recipients/Recipients.txt"), "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\n"},
         {QStringLiteral("Tracking/Results.txt"),
          "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n"  // in digest order
          "202611020902\t" + bob + "\t-1\t\t\t\t\t\t\r\n"
          "202611020903\t" + bob + "\t0\t\t\t\t\t\t\r\n"
          "202611020904\t" + bob + "\t3\t\t\t\t\t\t\r\n"
          "202611020900\t" + ann + "\t-1\t\t\t\t\t\t\r\n"
          "202611020901\t" + ann + "\t0\t\t\t\t\t\t\r\n"
          "202611020905\t" + ann + "\t1\t\t\t\t\t\t\r\n"
          "202611020906\t" + ann + "\t-1\t\t\t\t\t\t\r\n"}});
    ASSERT_NE(form, nullptr);

    // The per-link list: the openings, the old links that were hit, the new one.
    auto* page = form->findChild<TResultsPageHost*>();
    TDataView* links = page->LinksList();
    QStringList rows;
    for (int i = 0; i < links->RowCount(); ++i)
        rows << QString::fromStdString(links->DisplayedRow(i)->GetField(0)) + u'=' + Cell(links, 1, i);
    EXPECT_EQ(rows, (QStringList{"-1=3", "http://shop.example.org/a=2", "http://shop.example.org/b=1",
                                 "http://shop.example.org/stop=1", "http://shop.example.org/new=0"}))
        << rows.join(u' ').toStdString();
    // Their columns in the grid, with the hits.
    TDataView* grid = form->RecipientsPage().Grid();
    for (const char* id : {"-1", "0", "1", "3", "4"}) {
        TCol* col = grid->ColByName(id);
        ASSERT_NE(col, nullptr) << id;
        EXPECT_TRUE(col->GetVisible()) << id;
    }
    EXPECT_FALSE(grid->ColByName("2") && grid->ColByName("2")->GetVisible());  // never hit: nothing to show
    // The report counts every hit recorded, under its link.
    const QString summary = ReportPage(form, "global.htm");
    EXPECT_TRUE(ReportShows(summary, QString::fromUtf8("Évènements enregistrés"), QStringLiteral("7"))) << summary.toStdString();
    EXPECT_TRUE(ReportShows(summary, QStringLiteral("Clics au total"), QStringLiteral("3"))) << summary.toStdString();
    EXPECT_TRUE(ReportShows(summary, QStringLiteral("Désinscriptions"), QStringLiteral("1"))) << summary.toStdString();
    QFile perLink(form->Store().Folder() + QStringLiteral("Tracking/Report/links.htm"));
    ASSERT_TRUE(perLink.open(QIODevice::ReadOnly));
    const QString linksPage = cp1252::ToQString(perLink.readAll().toStdString());
    EXPECT_TRUE(linksPage.contains(TranslateQ("qsHitNum") + QStringLiteral(" 1</td><td class=\"num\">2<"))) << linksPage.toStdString();

    CloseMainWindowUnchanged(form);
    CloseLanguageFiles();
}

// A list saved with its link columns out of the links' order (a column
// hidden while its link had no hit, shown again after a rebuild): the
// results page puts them in order, and that is no change to save.
TEST(MainTracking, ResultColumnsPutInOrderAreNoChange)
{
    const QByteArray ann = QByteArray::fromStdString(MD5Base64("ann@example.org"));
    TMainForm* form = StartOnFiles(
        QStringLiteral("Ordre"),
        "<html><body><a href=\"http://shop.example.org/a\">a</a><a href=\"http://shop.example.org/b\">b</a></body></html>",
        {{QStringLiteral("Preferences.ini"), WholePreferences("[Others]\r\nVersion=3\r\n[Tracking]\r\nActive=1\r\nOptions=1\r\n")},
         {QStringLiteral("Html/Included.ini"),
          "[General]\r\nTrackedLinksCount=3\r\nTrackedLinksSep=164\r\n[TrackedLinksEntries]\r\n"
          "N0=1\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "1\r\n"
          "N1=1\xA4" "0\xA4http://shop.example.org/a\xA4" "0\xA4" "1\r\n"
          "N2=1\xA4" "1\xA4http://shop.example.org/b\xA4" "0\xA4" "1\r\n"},
         {QStringLiteral("Recipients/Recipients.txt"),
          "Email\tName\t-1\t1\t0\r\nann@example.org\tAnn\t1\t1\t1\r\nbob@example.org\tBob\t\t\t\r\n"},
         {QStringLiteral("Tracking/Results.txt"),
          "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n"
          "202611020900\t" + ann + "\t-1\t\t\t\t\t\t\r\n"
          "202611020901\t" + ann + "\t0\t\t\t\t\t\t\r\n"
          "202611020902\t" + ann + "\t1\t\t\t\t\t\t\r\n"}});
    ASSERT_NE(form, nullptr);
    TDataView* grid = form->RecipientsPage().Grid();
    std::vector<std::string> order;
    for (int i = 0; i < grid->GetColCount(); ++i)
        if (grid->GetCol(i)->GetVisible())
            order.push_back(grid->GetCol(i)->Caption);
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()), (std::vector<std::string>{"-1", "0", "1"}));
    EXPECT_FALSE(form->RecipientsPage().List().List().Modified());
    EXPECT_FALSE(form->IsModified());
    // The cells moved with their columns.
    const TDataList& list = form->RecipientsPage().List().List();
    EXPECT_EQ(list.GetRow(0)->GetField(list.Fields().IndexOfName("0")), "1");

    CloseMainWindowUnchanged(form);
    CloseLanguageFiles();
}

// Rows the send skipped (filtered by the blacklists: "2"; one without
// address) are passed over by a resume, but the figures and the exports
// count only the recipients mailed.
TEST(MainTracking, FiguresAndExportsCountTheRecipientsMailed)
{
    const QByteArray ann = QByteArray::fromStdString(MD5Base64("ann@example.org"));
    TMainForm* form = StartOnFiles(
        QStringLiteral("Filtres"), "<html><body><a href=\"http://shop.example.org/a\">a</a></body></html>",
        {{QStringLiteral("Preferences.ini"), WholePreferences("[Others]\r\nVersion=3\r\n[Tracking]\r\nActive=1\r\nOptions=1\r\n")},
         {QStringLiteral("Recipients/Recipients.txt"),
          QByteArray("Email\tName\t") + kSentCaption + "\r\nann@example.org\tAnn\t1\r\nbob@example.org\tBob\t1\r\n"
                     "carl@example.org\tCarl\t2\r\ndan@example.org\tDan\t2\r\n\tNobody\t1\r\n"},
         {QStringLiteral("Tracking/Results.txt"),
          "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n202611020900\t" + ann + "\t-1\t\t\t\t\t\t\r\n"}});
    ASSERT_NE(form, nullptr);
    TRecipientList& people = form->RecipientsPage().List();
    ASSERT_EQ(people.List().GetRowCount(), 5);
    EXPECT_EQ(people.CountSentRows(), 5);  // a resume mails none of them again
    EXPECT_EQ(people.CountMailedRows(), 2);

    const QString summary = ReportPage(form, "global.htm");
    EXPECT_TRUE(ReportShows(summary, QStringLiteral("Destinataires de la campagne"), QStringLiteral("2")))
        << summary.toStdString();

    DriveMarkWindow(form, [](TFormMarkExport& w) {
        if (w.Page() == 1) {
            w.FormatList()->setCurrentIndex(1);  // CSV
            w.Button(1)->click();
            return false;
        }
        if (w.Page() != 2)
            return false;
        w.FileEdit()->setText(QStringLiteral("envoyes.csv"));
        w.Button(1)->click();
        return true;
    });
    form->findChild<QAction*>(QStringLiteral("TBXExportAll"))->trigger();
    QFile out(form->Store().Folder() + QStringLiteral("envoyes.csv"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << out.fileName().toStdString();
    const QStringList header = QString::fromLatin1(out.readLine()).trimmed().split(u';');
    const int sent = header.indexOf(UiText(kSentCaption));
    ASSERT_GE(sent, 0) << header.join(u';').toStdString();
    QStringList values;
    while (!out.atEnd())
        values << QString::fromLatin1(out.readLine()).trimmed().split(u';').value(sent);
    EXPECT_EQ(values, (QStringList{"1", "1", "0", "0", "0"}));

    CloseMainWindowUnchanged(form);
    CloseLanguageFiles();
}
}  // namespace

// The Tracking menu's choices show where they are seen: the sending page's
// settings tab, and the sending page itself for the unsubscribe submenus.
TEST(MainTracking, TrackingMenuShowsTheSendSettings)
{
    TMainForm* form = StartOnCampaign(QStringLiteral("Hiver"), kOneOpening);
    ASSERT_NE(form, nullptr);
    QTabWidget* send = form->SubPages(TMainForm::mpSend);
    auto from = [&] {
        form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
        send->setCurrentIndex(1);
    };
    for (const char* name : {"TBXTrackCampaign", "TBXTackOpenning"}) {
        from();
        QAction* entry = form->findChild<QAction*>(QLatin1String(name));
        ASSERT_NE(entry, nullptr) << name;
        entry->trigger();
        EXPECT_EQ(send->currentWidget()->objectName().toStdString(), "tsSendProperties") << name;
        EXPECT_EQ(form->Notebook()->currentIndex(), int(TMainForm::mpRecipients)) << name;
    }
    for (const char* name : {"TBXSubUSBTypes", "TBXSubUSBThemes"}) {
        from();
        QMenu* menu = form->findChild<QMenu*>(QLatin1String(name));
        ASSERT_NE(menu, nullptr) << name;
        emit menu->aboutToShow();
        ASSERT_FALSE(menu->actions().isEmpty()) << name;
        menu->actions().constLast()->trigger();
        EXPECT_EQ(send->currentWidget()->objectName().toStdString(), "tsSendProperties") << name;
        EXPECT_EQ(form->Notebook()->currentIndex(), int(TMainForm::mpSend)) << name;
    }
    CloseMainWindowUnchanged(form);
}

// Printing the statistics needs report pages: while the campaign has no
// results the print entry is disabled, and a print asked all the same opens
// no window; with results it is offered. The menu tells from the results
// file's first hit (its names line and empty lines are none).
// One results file to a case: each starts the window.
struct TPrintCase {
    QByteArray File;
    bool Results;
};

class PrintWaitsForResults : public ::testing::TestWithParam<TPrintCase> {};

TEST_P(PrintWaitsForResults, EnabledOnlyWithResults)
{
    const TPrintCase& c = GetParam();
    const bool results = c.Results;
    SCOPED_TRACE(c.File.toStdString());
    TMainForm* form = StartOnCampaign(QStringLiteral("Impression"), c.File);
    ASSERT_NE(form, nullptr);
    QMenu* tracking = form->findChild<QMenu*>(QStringLiteral("TBXTracking"));
    QAction* print = form->findChild<QAction*>(QStringLiteral("TBXItemPrintStats"));
    ASSERT_TRUE(tracking && print);
    emit tracking->aboutToShow();
    EXPECT_EQ(print->isEnabled(), results);
    if (!results) {
        TWindowWatch closer(CloseEach());
        form->findChild<TStatsView*>()->PrintStatistics();
        EXPECT_EQ(closer.Count(), 0);
    }
    CloseMainWindowUnchanged(form);
}

std::string PrintCaseName(const ::testing::TestParamInfo<TPrintCase>& info)
{
    static const char* const names[] = {"NoFile", "HeaderAndBlankLines", "OneOpening", "HitWithoutHeader"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(MainTracking, PrintWaitsForResults,
                         ::testing::Values(TPrintCase{QByteArray(), false},
                                           TPrintCase{"DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n\r\n\r\n", false},
                                           TPrintCase{kOneOpening, true},
                                           TPrintCase{"\r\n202611020900\tAAA\t-1\t0\t--\t--\t--\t\t\r\n", true}),
                         PrintCaseName);

// Another campaign opened while the report of the first is being made (a
// copy, say): the pages made are the first campaign's and are never shown
// for the one now open, whose own state (no results yet) is shown instead.
TEST(MainTracking, AReportMadeForTheCampaignLeftIsNotShown)
{
    TMainForm* form = StartOnCampaign(QStringLiteral("Automne"), kOneOpening);
    ASSERT_NE(form, nullptr);
    const QString copy = test_env::NewFolder(QStringLiteral("Campaigns/Copie"));
    test_env::WriteFile(copy + QStringLiteral("/Html/Content.html"), "<html><body><p>Copie</p></body></html>");
    auto* stats = form->findChild<TStatsView*>();
    ASSERT_NE(stats, nullptr);
    form->findChild<QAction*>(QStringLiteral("TBXItemStatistics"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return stats->Browser()->url().path().endsWith(QStringLiteral("/global.htm")); }, 30000));
    stats->ShowPage(2);
    ASSERT_TRUE(WaitFor([&] { return stats->Browser()->url().path().endsWith(QStringLiteral("/opens.htm")); }, 30000));

    // The copy opens as the report's window comes up.
    class TOpenOnShow : public QObject {
    public:
        std::function<void()> Open;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (Open && event->type() == QEvent::Show && watched->objectName() == QLatin1String("TReportingForm"))
                std::exchange(Open, nullptr)();
            return false;
        }
    } opener;
    opener.Open = [&] {
        form->SetCampaignModified(false);
        form->OpenCampaign(copy);
    };
    qApp->installEventFilter(&opener);
    stats->findChild<QToolButton*>(QStringLiteral("BtnStatsRefresh"))->click();
    qApp->removeEventFilter(&opener);
    EXPECT_FALSE(opener.Open);
    EXPECT_TRUE(form->Store().Folder().startsWith(copy));
    EXPECT_TRUE(WaitFor([&] { return stats->ShowsNoTracking() && !stats->Browser()->url().isLocalFile(); }, 30000));
    WaitFor([] { return false; }, 1000);  // a page of the first campaign would have come by now
    EXPECT_FALSE(stats->Browser()->url().isLocalFile()) << stats->Browser()->url().toString().toStdString();
    EXPECT_TRUE(stats->UpToDate());
    CloseMainWindowUnchanged(form);
}

// "Show on the map" is offered where the map of France is, and only there:
// in English it would hold nothing but a disabled "More...".
TEST(MainTracking, MapEntryOnlyWhereTheMapIs)
{
    const std::string installed = InstallLanguage();
    for (const char* language : {"fr", "us"}) {
        SetInstallLanguage("FR");
        const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), language, QStringLiteral("Carte"), "<html></html>");
        test_env::WriteFile(campaign + QStringLiteral("/Tracking/Results.txt"), kOneOpening);
        TMainForm* form = StartMainWindow();
        QMenu* tracking = form->findChild<QMenu*>(QStringLiteral("TBXTracking"));
        QMenu* map = form->findChild<QMenu*>(QStringLiteral("TBXMapMenu"));
        ASSERT_TRUE(tracking && map);
        emit tracking->aboutToShow();
        EXPECT_EQ(map->menuAction()->isVisible(), std::string(language) == "fr") << language;
        CloseMainWindowUnchanged(form);
    }
    SetInstallLanguage(installed);
}

// The map of the mark window after the message was replaced by a template
// page: six recipients opened the sent message, all in one town, and one
// of them clicked its link. The openings count whatever the message became,
// as the hits recorded under the old link do: either criterion puts that
// town on the map, even when the run starts on another page while the
// results page was left on its map (whose own set, the tagged rows, is not
// what the run asked for).
TEST(MainTracking, MapOfTheOpeningsAfterTheMessageWasReplaced)
{
    const std::string installed = InstallLanguage();
    SetInstallLanguage("FR");
    struct TBack {
        std::string language;
        ~TBack() { SetInstallLanguage(language); }
    } back{installed};
    const char* people[] = {"ann", "bob", "carl", "dora", "eve", "fred", "gus"};
    QByteArray recipients = "Email\tName\r\n";
    std::vector<TResultRow> hits;
    for (int i = 0; i < 7; ++i) {
        const std::string address = std::string(people[i]) + "@example.org";
        recipients += QByteArray::fromStdString(address + '\t' + people[i] + "\r\n");
        if (i == 6)
            continue;  // Gus never opened it
        // GeoNames region 11, place 2967245 (INSEE 91691).
        const std::string digest = MD5Base64(address);
        hits.push_back({"2026110209" + std::to_string(10 + i), digest, "-1", "", "FR", "11", "2967245", "", ""});
        if (i == 0)
            hits.push_back({"202611021000", digest, "0", "", "FR", "11", "2967245", "", ""});
    }
    std::sort(hits.begin(), hits.end(), ResultRowLess);
    const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Carte des ouvertures"),
                                                "<html><body><a href=\"http://shop.example.org/a\">a</a></body></html>");
    test_env::WriteFile(campaign + QStringLiteral("/Preferences.ini"),
                        WholePreferences("[Others]\r\nVersion=3\r\n[Tracking]\r\nActive=1\r\nOptions=1\r\n"));
    test_env::WriteFile(campaign + QStringLiteral("/Html/Included.ini"),
                        "[General]\r\nTrackedLinksCount=2\r\nTrackedLinksSep=164\r\n[TrackedLinksEntries]\r\n"
                        "N0=1\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "6\r\n"
                        "N1=1\xA4" "0\xA4http://shop.example.org/a\xA4" "0\xA4" "1\r\n");
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), recipients);
    ASSERT_TRUE(SaveTrackingResults(campaign + QStringLiteral("/Tracking/Results.txt"), hits));
    OpenLanguageFiles();
    struct TClose {
        ~TClose() { CloseLanguageFiles(); }
    } close;
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    auto* map = dynamic_cast<TMapHost*>(MapStatsTarget());
    ASSERT_NE(map, nullptr);

    // The results page's map was looked at before, with Gus tagged; the
    // message page is shown when a page of the template gallery replaces
    // the message.
    form->RecipientsPage().List().List().GetRow(6)->SetFlag(1, true);
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    form->PageChanged();
    form->SubPages(TMainForm::mpResults)->setCurrentIndex(1);
    ASSERT_NE(map->Form(), nullptr);
    EXPECT_TRUE(map->Form()->HitTowns().empty());  // Gus never opened it
    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    form->PageChanged();
    const QString page = QStringLiteral(KESTRAP_BIN_DIR "/Datas/Templates/Promotion/Offre/Offre.html");
    ASSERT_TRUE(QFileInfo::exists(page));
    ASSERT_TRUE(form->Content().ImportContentFrom(page, false));
    // The new message's links reach the recipient list as columns after the
    // import returns; the runs below start once they are there.
    ASSERT_TRUE(WaitFor([&] { return form->TrackingHost().TrackedLinksSettled(); }));

    // Each criterion alone, through the mark window in map mode.
    auto mapOf = [&](const QString& row) {
        bool found = false;
        DriveMarkWindow(form, [&](TFormMarkExport& w) {
            for (QCheckBox* c : w.findChildren<QCheckBox*>())
                if (c->objectName().startsWith(QLatin1String("NoThemedPanel_")) && c->objectName().endsWith(QLatin1String("Check"))) {
                    const bool on = c->objectName() == QStringLiteral("NoThemedPanel_%1Check").arg(row);
                    c->setChecked(on);
                    found = found || on;
                }
            w.Button(1)->click();  // OK
            return true;
        });
        form->findChild<QAction*>(QStringLiteral("TBXMapMore"))->trigger();
        EXPECT_TRUE(found) << row.toStdString();
        return map->Form() ? int(map->Form()->HitTowns().size()) : -1;
    };
    // Each run shows the rows that qualified, not the page's tagged rows.
    EXPECT_EQ(mapOf(QStringLiteral("Openning")), 1);
    EXPECT_EQ(form->StatusText(), TranslateQ("qsMapHitTowns", false).arg(1));
    EXPECT_EQ(form->Notebook()->currentIndex(), TMainForm::mpResults);
    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    form->PageChanged();
    EXPECT_EQ(mapOf(QStringLiteral("Lnk1")), 1);
    // The page's own set comes back at its next visit.
    form->Notebook()->setCurrentIndex(TMainForm::mpMessages);
    form->PageChanged();
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    form->PageChanged();
    EXPECT_TRUE(map->Form()->HitTowns().empty());

    CloseMainWindowUnchanged(form);
}
