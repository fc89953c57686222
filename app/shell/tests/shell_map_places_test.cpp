// The map of France in the running main window: the hit details name the
// town the results map shows a hit on, clearing the map's statistics clears
// its labels, the whole map drawn after a departement has the outlines of a
// fresh start, and a language switch offers the recipients' map tab as a
// load does and brings each page back to its first sheet.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/map/map_host.h"
#include "app/shell/tracking/main_results_page.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "foundation/data_folder.h"
#include "foundation/digests.h"
#include "foundation/page_host.h"
#include "foundation/testing/page_testing.h"
#include "foundation/testing/window_watch.h"
#include "foundation/translate.h"
#include "map/france_panel.h"
#include "map/map_france_form.h"
#include "map/map_labels.h"
#include "platform/cp1252.h"
#include "test_env.h"
#include "tracking/hit_detail_form.h"
#include "tracking/results_merge.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTabWidget>
#include <algorithm>
#include <functional>
#include <set>

// The window's pages and its editor load from the program's own schemes,
// which are registered before the application starts.
void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

constexpr int kMapTab = 1;

void ShowPage(TMainForm* form, int page)
{
    form->Notebook()->setCurrentIndex(page);
    form->PageChanged();
}

// The window of a French set-up on a campaign whose recipients are
// `recipients`; `prepare` adds files to the campaign folder before the start.
struct TFrenchWindow {
    TShippedDictionary Dictionary;
    TMainForm* Form = nullptr;
    QString Campaign;
    TFrenchWindow(const QString& name, const QByteArray& recipients,
                  const std::function<void(const QString&)>& prepare = {})
    {
        SetInstallLanguage("FR");
        Campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", name, "<html></html>");
        test_env::WriteFile(Campaign + QStringLiteral("/Recipients/Recipients.txt"), recipients);
        if (prepare)
            prepare(Campaign);
        Form = StartMainWindow();
    }
    ~TFrenchWindow()
    {
        if (Form)
            CloseMainWindowUnchanged(Form);
        SetInstallLanguage("US");
    }
    TMapHost* Map() const { return Form->findChild<TMapHost*>(); }
    // A page's map tab, shown with its panel laid out.
    TFranceMap* ShowMap(int page)
    {
        ShowPage(Form, page);
        Form->SubPages(page)->setCurrentIndex(kMapTab);
        if (!Map() || !Map()->Form())
            return nullptr;
        TFrancePanel* panel = Map()->Form()->FranceMap;
        if (!WaitFor([&] { return panel->isVisible() && panel->Map.IsLoaded() && panel->Map.Scale > 0; }))
            return nullptr;
        return &panel->Map;
    }
};

// The action of `menu` or of its submenus whose text is `text` (each menu
// built as it is when it opens).
QAction* FindEntry(QMenu* menu, const QString& text)
{
    Q_EMIT menu->aboutToShow();
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* found = FindEntry(a->menu(), text))
                return found;
    }
    return nullptr;
}

// The place column of the hit-detail window that a double click on the
// cell opens; "none" when no window opens.
std::string PlaceInDetail(TMainForm* form, TCol* col, int row)
{
    std::string place = "none";
    TWindowWatch watch;
    watch.OnEach<THitDetailForm>([&](THitDetailForm* window) {
        TDataList& lines = *window->Grid()->DataList();
        place = lines.GetRowCount() == 1 ? std::string(lines.GetRow(0)->GetField(2)) : "rows";
        window->accept();
    });
    TDataView* grid = form->RecipientsPage().Grid();
    grid->OnCellClick(grid, col, row, ssDouble);
    return place;
}

// The campaign follows its openings, and Ann and Bob opened it once each.
// GeoNames region 11, place 2967245: Yerres (91691); region 53 (Bretagne),
// place 9999001: in no shipped table.
void WriteOpenings(const QString& campaign)
{
    test_env::WriteFile(campaign + QStringLiteral("/Preferences.ini"),
                        WholePreferences("[Others]\r\nVersion=3\r\n[Tracking]\r\nActive=1\r\nOptions=1\r\n"));
    test_env::WriteFile(campaign + QStringLiteral("/Html/Included.ini"),
                        "[General]\r\nTrackedLinksCount=1\r\nTrackedLinksSep=164\r\n"
                        "[TrackedLinksEntries]\r\nN0=1\xA4" "FFFFFFFF\xA4-1\xA4" "0\xA4" "2\r\n");
    std::vector<TResultRow> hits = {
        {"202611020900", MD5Base64("ann@example.org"), "-1", "0", "FR", "11", "2967245", "", ""},
        {"202611020910", MD5Base64("bob@example.org"), "-1", "0", "FR", "53", "9999001", "", ""}};
    std::sort(hits.begin(), hits.end(), ResultRowLess);
    ASSERT_TRUE(SaveTrackingResults(campaign + QStringLiteral("/Tracking/Results.txt"), hits));
}

}  // namespace

// One opening each: Ann's in a town of the shipped table, Bob's in a town
// that only the user's "mm2I.dico" knows. The town the results map shows
// an opening on is the town its details name, with its region; an opening
// the map leaves off shows its region alone.
TEST(MainMapPlaces, HitDetailsNameTheTownTheResultsMapShows)
{
    const struct {
        bool userTable;
        const char* annPlace;
        const char* bobPlace;
        const char* town;  // the one town on the results map
    } cases[] = {
        {false, "Yerres (\xCEle-de-France)", "Bretagne", "91691"},
        {true, "\xCEle-de-France", "Quimper (Bretagne)", "29232"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userTable ? "with the user's table" : "without a table of the user's");
        TFrenchWindow w(c.userTable ? QStringLiteral("Lieux 2") : QStringLiteral("Lieux 1"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\n", WriteOpenings);
        TMainForm* form = w.Form;
        ASSERT_NE(form, nullptr);
        ASSERT_NE(w.Map(), nullptr);
        ASSERT_EQ(w.Map()->Form(), nullptr) << "the map's tables are read when the map is first wanted";
        if (c.userTable)
            test_env::WriteFile(GetDataFolder() + QStringLiteral("mm2I.dico"),
                                "{RODAZUDAZED}\r\n9;2;2;0\r\nStr;;Code;-1\r\nStr;;Code INSEE;-1\r\n\r\n"
                                "53-9999001\t29232\r\n");

        // The results map.
        ShowPage(form, TMainForm::mpResults);
        QTabWidget* tabs = form->SubPages(TMainForm::mpResults);
        tabs->setCurrentIndex(kMapTab);
        ASSERT_NE(w.Map()->Form(), nullptr);
        std::set<std::string> towns;
        for (const auto& [code, group] : w.Map()->Form()->HitTowns())
            towns.insert(code);
        EXPECT_EQ(towns, std::set<std::string>{c.town});

        // The grid's hint and the details of each opening.
        tabs->setCurrentIndex(0);
        TDataView* grid = form->RecipientsPage().Grid();
        TCol* openings = grid->ColByName("-1");
        ASSERT_NE(openings, nullptr);
        TDataList& list = form->RecipientsPage().List().List();
        const int email = list.FindContentField(ckEmail);
        auto* page = form->findChild<TResultsPageHost*>();
        ASSERT_NE(page, nullptr);
        for (int row = 0; row < grid->RowCount(); ++row) {
            const bool ann = grid->DisplayedRow(row)->GetField(email) == "ann@example.org";
            const std::string place = ann ? c.annPlace : c.bobPlace;
            EXPECT_EQ(PlaceInDetail(form, openings, row), place) << (ann ? "Ann" : "Bob");
            EXPECT_TRUE(page->CellHint(openings, row).endsWith(QStringLiteral("   ") + cp1252::ToQString(place)))
                << page->CellHint(openings, row).toStdString();
        }
    }
}

// Hits from an IP-range table that names towns with a departement's number,
// a region's code or a region's name, in mainland France and overseas. Each
// is drawn on the results map in the departement its details name: Valence
// of "82" in Tarn-et-Garonne, of "84" (Auvergne-Rhône-Alpes) in the Drôme;
// Villepinte of "11" and Saint-Denis of Île-de-France in Seine-Saint-Denis,
// not in the Aude; Saint-Denis of "04" at La Réunion. The status tells the
// towns drawn.
TEST(MainMapPlaces, HitsNamedByTownAreDrawnWhereTheirDetailsSay)
{
    const struct {
        const char *email, *region, *city;
        const char* drawn;  // the map's item: the town and its departement
        const char* place;  // in the details
    } hits[] = {
        {"ann@example.org", "82", "Valence", "VALENCE\xA4" "82", "Valence (Tarn-et-Garonne)"},
        {"bob@example.org", "84", "Valence", "VALENCE\xA4" "26", "Valence (Auvergne-Rh\xF4ne-Alpes)"},
        {"cid@example.org", "11", "Villepinte", "VILLEPINTE\xA4" "93", "Villepinte (\xCEle-de-France)"},
        {"dan@example.org", "04", "Saint-Denis", "SAINT-DENIS\xA4" "974", "Saint-Denis (La R\xE9union)"},
        {"eve@example.org", "\xCEle-de-France", "Saint-Denis", "SAINT-DENIS\xA4" "93", "Saint-Denis (\xCEle-de-France)"},
    };
    QByteArray recipients = "Email\tName\r\n";
    for (const auto& h : hits)
        recipients += QByteArray(h.email) + "\t" + QByteArray(h.email).left(3) + "\r\n";
    TFrenchWindow w(QStringLiteral("Homonymes"), recipients, [&](const QString& campaign) {
        WriteOpenings(campaign);
        std::vector<TResultRow> rows;
        for (const auto& h : hits)
            rows.push_back({"202611020900", MD5Base64(h.email), "-1", "0", "FR", h.region, h.city, "", ""});
        std::sort(rows.begin(), rows.end(), ResultRowLess);
        ASSERT_TRUE(SaveTrackingResults(campaign + QStringLiteral("/Tracking/Results.txt"), rows));
    });
    TMainForm* form = w.Form;
    ASSERT_NE(form, nullptr);
    TFranceMap* map = w.ShowMap(TMainForm::mpResults);
    ASSERT_NE(map, nullptr);
    std::set<std::string> drawn, expected;
    for (const TStatsItem& item : map->Stats.Items)
        drawn.insert(item.Text);
    for (const auto& h : hits)
        expected.insert(h.drawn);
    EXPECT_EQ(drawn, expected);
    EXPECT_EQ(w.Map()->Form()->HitTowns().size(), std::size(hits));
    EXPECT_EQ(form->StatusText().toStdString(), TranslateQ("qsMapHitTowns", false).arg(int(std::size(hits))).toStdString());

    form->SubPages(TMainForm::mpResults)->setCurrentIndex(0);
    TDataView* grid = form->RecipientsPage().Grid();
    TCol* openings = grid->ColByName("-1");
    ASSERT_NE(openings, nullptr);
    TDataList& list = form->RecipientsPage().List().List();
    const int email = list.FindContentField(ckEmail);
    int seen = 0;
    for (int row = 0; row < grid->RowCount(); ++row)
        for (const auto& h : hits)
            if (grid->DisplayedRow(row)->GetField(email) == h.email) {
                EXPECT_EQ(PlaceInDetail(form, openings, row), h.place) << h.email;
                ++seen;
            }
    EXPECT_EQ(seen, int(std::size(hits)));
}

// The map's labels (here those of every departement, in departement
// targeting) go with the statistics that the grid menu clears.
TEST(MainMapPlaces, ClearingTheStatisticsClearsTheLabels)
{
    TFrenchWindow w(QStringLiteral("Etiquettes"),
                    "Email\tCode postal\tVille\r\nann@example.org\t84000\tAvignon\r\nbob@example.org\t29000\tQuimper\r\n");
    TMainForm* form = w.Form;
    ASSERT_NE(form, nullptr);
    TDataList& list = form->RecipientsPage().List().List();
    // Two rows are too few for the content detection: the columns are told.
    list.Fields().GetFieldDef(1)->ContentKey.Id = ckPostalCode;
    list.Fields().GetFieldDef(2)->ContentKey.Id = ckTown;
    TFranceMap* map = w.ShowMap(TMainForm::mpRecipients);
    ASSERT_NE(map, nullptr);
    w.Map()->Form()->SelDpt->trigger();
    const std::vector<TLabelEntry>& labels = map->HintLabels->Entries;
    ASSERT_FALSE(labels.empty());

    QMenu* gridMenu = form->findChild<QMenu*>(QStringLiteral("TBXGridCommands"));
    ASSERT_NE(gridMenu, nullptr);
    auto entry = [&](const char* name) {
        Q_EMIT gridMenu->aboutToShow();
        QMenu* mapMenu = form->findChild<QMenu*>(QStringLiteral("TBXMapSubMenu"));
        Q_EMIT mapMenu->aboutToShow();
        return form->findChild<QAction*>(QString::fromLatin1(name));
    };
    entry("TBXAddAll2Map")->trigger();
    ASSERT_EQ(map->Stats.Items.size(), 2u);
    QAction* clear = entry("TBXDelAllOnMap");
    ASSERT_TRUE(clear->isEnabled());
    clear->trigger();
    EXPECT_TRUE(map->Stats.Items.empty());
    EXPECT_TRUE(labels.empty()) << labels.size() << " labels, the first " << labels.front().Text;
}

// Map, Region, Bretagne, Finistère, then Map, Whole map: the whole of France
// is drawn with the outlines of a fresh start; so it is when a recipient
// load brings the whole map back.
TEST(MainMapPlaces, TheWholeMapAfterADepartementHasTheOutlinesOfAFreshStart)
{
    TFrenchWindow w(QStringLiteral("Finistere"), "Email\tName\r\nann@example.org\tAnn\r\n");
    TMainForm* form = w.Form;
    ASSERT_NE(form, nullptr);
    TFranceMap* map = w.ShowMap(TMainForm::mpResults);
    ASSERT_NE(map, nullptr);
    const double wholeScale = map->Scale;
    const int fresh = map->PenWidth, freshThick = map->ThickPenWidth;
    EXPECT_EQ(fresh, std::max(1, int(std::lround(50000.0 / wholeScale))));

    QMenu* carte = w.Map()->Form()->CarteMenu;
    const QString finistere = cp1252::ToQString("Finist\xE8re (29)");
    const QString whole = cp1252::ToQString(Translate("qsMapWholeMap"));
    for (int way = 0; way < 2; ++way) {
        QAction* departement = FindEntry(carte, finistere);
        ASSERT_NE(departement, nullptr);
        departement->trigger();
        ASSERT_GT(map->PenWidth, fresh) << "Finist\xE8re is drawn closer, with wider outlines";
        if (way == 0) {
            QAction* all = FindEntry(carte, whole);
            ASSERT_NE(all, nullptr);
            all->trigger();
        } else {
            // A load gives the pages fresh maps: the whole of France on
            // the other page.
            form->LoadRecipientFile(w.Campaign + QStringLiteral("/Recipients/Recipients.txt"));
            ShowPage(form, TMainForm::mpRecipients);
        }
        EXPECT_DOUBLE_EQ(map->Scale, wholeScale) << "way " << way;
        EXPECT_EQ(map->PenWidth, fresh) << "way " << way;
        EXPECT_EQ(map->ThickPenWidth, freshThick) << "way " << way;
    }
}

// Started in English in a French installation, the window switches to
// French (Alt+F5): the recipients page's map tab shows, usable exactly when
// the list has a postal-code and a town column, as after a load.
TEST(MainMapPlaces, ASwitchToFrenchOffersTheRecipientsMapAsALoadDoes)
{
    const struct {
        const char* recipients;
        bool placeColumns;
    } cases[] = {
        {"Email\tNom\tVille\r\nann@example.org\tAnn\tLyon\r\nbob@example.org\tBob\tNantes\r\n", false},
        {"Email\tCode postal\tVille\r\nann@example.org\t69001\tLyon\r\nbob@example.org\t44000\tNantes\r\n", true},
    };
    TShippedDictionary dictionary;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recipients);
        SetInstallLanguage("FR");
        const QString campaign =
            PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "US",
                               c.placeColumns ? QStringLiteral("Bascule 2") : QStringLiteral("Bascule 1"), "<html></html>");
        test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), c.recipients);
        test_env::WriteFile(OptionsIniPath(), "[HOT]\r\nLngDynChange=1\r\n");
        TMainForm* form = StartMainWindow();
        ASSERT_NE(form, nullptr);
        QTabWidget* recipients = form->SubPages(TMainForm::mpRecipients);
        QTabWidget* results = form->SubPages(TMainForm::mpResults);
        EXPECT_FALSE(recipients->isTabVisible(kMapTab));
        if (c.placeColumns) {
            TDataList& list = form->RecipientsPage().List().List();
            list.Fields().GetFieldDef(1)->ContentKey.Id = ckPostalCode;
            list.Fields().GetFieldDef(2)->ContentKey.Id = ckTown;
        }

        QKeyEvent key(QEvent::KeyPress, Qt::Key_F5, Qt::AltModifier);
        QApplication::sendEvent(form, &key);
        EXPECT_TRUE(WaitFor([&] { return UILanguage() == "FR" && recipients->isTabVisible(kMapTab); }));
        EXPECT_EQ(recipients->isTabEnabled(kMapTab), c.placeColumns);
        EXPECT_TRUE(results->isTabVisible(kMapTab));
        EXPECT_TRUE(results->isTabEnabled(kMapTab));

        CloseMainWindowUnchanged(form);
        SetInstallLanguage("US");
        SetLanguage("US");
    }
}

// A language switch brings each page back to its first sheet, the recipient
// list and the individual results, whichever sheet it showed, the map
// included: whether the new language shows the map (French again, or English
// to French) or hides it (French to English).
TEST(MainMapPlaces, ASwitchShowsTheRecipientListAndTheIndividualResults)
{
    TFrenchWindow w(QStringLiteral("Bascule 3"),
                    "Email\tCode postal\tVille\r\nann@example.org\t69001\tLyon\r\nbob@example.org\t44000\tNantes\r\n",
                    [](const QString&) { test_env::WriteFile(OptionsIniPath(), "[HOT]\r\nLngDynChange=1\r\n"); });
    TMainForm* form = w.Form;
    ASSERT_NE(form, nullptr);
    TDataList& list = form->RecipientsPage().List().List();
    // Two rows are too few for the content detection: the columns are told.
    list.Fields().GetFieldDef(1)->ContentKey.Id = ckPostalCode;
    list.Fields().GetFieldDef(2)->ContentKey.Id = ckTown;
    QTabWidget* recipients = form->SubPages(TMainForm::mpRecipients);
    QTabWidget* results = form->SubPages(TMainForm::mpResults);
    TDataView* grid = form->RecipientsPage().Grid();

    // A switch ends with the map's texts: counted there.
    int switches = 0;
    struct TCountedHook {
        std::function<void(const TMapTexts&)> Apply = LanguageHooks().ApplyMapTexts;
        ~TCountedHook() { LanguageHooks().ApplyMapTexts = Apply; }
    } hook;
    LanguageHooks().ApplyMapTexts = [&switches, apply = hook.Apply](const TMapTexts& texts) {
        apply(texts);
        ++switches;
    };
    constexpr int kStatistics = 2;
    const struct {
        const char* name;
        Qt::Key key;  // Alt+F5 French, Alt+F6 English
        std::function<void()> before;
        int page;  // shown at the switch
    } steps[] = {
        {"French again, both maps shown", Qt::Key_F5,
         [&] {
             ASSERT_NE(w.ShowMap(TMainForm::mpResults), nullptr);
             ASSERT_NE(w.ShowMap(TMainForm::mpRecipients), nullptr);
         },
         TMainForm::mpRecipients},
        {"French to English, both maps shown", Qt::Key_F6,
         [&] {
             ASSERT_NE(w.ShowMap(TMainForm::mpResults), nullptr);
             ASSERT_NE(w.ShowMap(TMainForm::mpRecipients), nullptr);
         },
         TMainForm::mpRecipients},
        {"English to French, the statistics shown", Qt::Key_F5,
         [&] {
             ShowPage(form, TMainForm::mpResults);
             results->setCurrentIndex(kStatistics);
         },
         TMainForm::mpResults},
        {"French again, the results map shown", Qt::Key_F5, [&] { ASSERT_NE(w.ShowMap(TMainForm::mpResults), nullptr); },
         TMainForm::mpResults},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.before();
        ASSERT_EQ(form->Notebook()->currentIndex(), s.page);
        const int before = switches;
        QKeyEvent key(QEvent::KeyPress, s.key, Qt::AltModifier);
        QApplication::sendEvent(form, &key);
        ASSERT_TRUE(WaitFor([&] { return switches > before; }));
        EXPECT_EQ(UILanguage(), s.key == Qt::Key_F5 ? "FR" : "US");
        EXPECT_EQ(recipients->currentIndex(), 0);
        EXPECT_EQ(results->currentIndex(), 0);
        EXPECT_TRUE(grid->isVisible());  // on the page shown
    }
    SetLanguage("US");
}
