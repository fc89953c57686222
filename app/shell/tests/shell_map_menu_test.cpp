// The recipient grid's "Cartographier..." submenu (rows placed on the map by
// postcode and town, or their hits on the results page) and its "Colonne"
// menu, in the running main window.
#include "app/shell/tests/window_start.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/map/map_host.h"
#include "content/editor/html_editor.h"
#include "datalist/content_kinds.h"
#include "datalist/row.h"
#include "foundation/page_host.h"
#include "map/map_france_form.h"
#include "map/france_panel.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <map>

void SelectRecipientCell(TMainForm* form, int field, int row);  // shell_map_menu_grid.cpp

// The window's pages and its editor load from the program's own schemes,
// which are registered before the application starts.
void KestrapTestBeforeApplication()
{
    RegisterResScheme();
    RegisterEditorScheme();
}

namespace {

// Opens the grid menu and its map submenu, as the user does.
void OpenMapMenu(TMainForm* form) {
    QMenu* grid = form->findChild<QMenu*>(QStringLiteral("TBXGridCommands"));
    ASSERT_NE(grid, nullptr);
    Q_EMIT grid->aboutToShow();
    QMenu* map = form->findChild<QMenu*>(QStringLiteral("TBXMapSubMenu"));
    ASSERT_NE(map, nullptr);
    Q_EMIT map->aboutToShow();
}

struct TFrenchWindow {
    TMainForm* Form = nullptr;
    explicit TFrenchWindow(const QByteArray& recipients) {
        SetInstallLanguage("FR");
        const QString campaign =
            PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Carte"), "<html></html>");
        test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), recipients);
        Form = StartMainWindow();
    }
    ~TFrenchWindow() {
        CloseMainWindowUnchanged(Form);
        SetInstallLanguage("US");
    }
};

std::map<std::string, int> StatsByTown(TMapHost* host) {
    std::map<std::string, int> towns;
    for (const TStatsItem& item : host->Form()->FranceMap->Map.Stats.Items)
        towns[item.Text.substr(0, item.Text.find('\xA4'))] = item.Value;
    return towns;
}

TEST(MainMapMenu, RecipientsGoOnTheMapByPostcodeAndTown)
{
    TFrenchWindow w("Email\tCode postal\tVille\r\n"
                    "ann@example.org\t84000\tAvignon\r\n"
                    "bob@example.org\t13001\tMarseille\r\n"
                    "carl@example.org\t84000\tAVIGNON\r\n"
                    "dan@example.org\t99999\tNulle part\r\n");
    TMainForm* form = w.Form;
    TDataList& list = form->RecipientsPage().List().List();
    ASSERT_EQ(list.GetRowCount(), 4);
    // Four rows are too few for the content detection: the columns are told.
    list.Fields().GetFieldDef(1)->ContentKey.Id = ckPostalCode;
    list.Fields().GetFieldDef(2)->ContentKey.Id = ckTown;
    ASSERT_GE(list.FindContentField(ckPostalCode), 0);
    ASSERT_GE(list.FindContentField(ckTown), 0);
    auto* host = form->findChild<TMapHost*>();
    ASSERT_NE(host, nullptr);
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    form->PageChanged();

    // Nothing tagged, nothing on the map yet; "Plus..." belongs to the results page.
    OpenMapMenu(form);
    ASSERT_NE(host->Form(), nullptr);  // the map received the place columns
    EXPECT_EQ(host->Form()->PostcodeField, list.FindContentField(ckPostalCode));
    EXPECT_EQ(host->Form()->TownField, list.FindContentField(ckTown));
    EXPECT_TRUE(Entry(form, "TBXAddAll2Map")->isEnabled());
    EXPECT_FALSE(Entry(form, "TBXAddMarked2Map")->isEnabled());
    EXPECT_FALSE(Entry(form, "TBXDelAllOnMap")->isEnabled());
    EXPECT_FALSE(Entry(form, "TbxMoreForMap")->isVisible());

    // Every row: one item per town, counting its rows; an unknown postcode is left out.
    Entry(form, "TBXAddAll2Map")->trigger();
    const std::map<std::string, int> towns = StatsByTown(host);
    ASSERT_EQ(towns.size(), 2u);
    EXPECT_EQ(towns.at("AVIGNON"), 2);  // "AVIGNON" found as "Avignon"
    EXPECT_EQ(towns.rbegin()->first.substr(0, 9), "MARSEILLE");  // the city or its first district, per the options
    EXPECT_TRUE(form->SubPages(TMainForm::mpRecipients)->currentWidget()->isAncestorOf(host->Form()->PanelMap));

    OpenMapMenu(form);
    ASSERT_TRUE(Entry(form, "TBXDelAllOnMap")->isEnabled());
    Entry(form, "TBXDelAllOnMap")->trigger();
    EXPECT_TRUE(host->Form()->FranceMap->Map.Stats.Items.empty());

    // The tagged rows only.
    list.GetRow(1)->SetFlag(rfTagged, true);
    OpenMapMenu(form);
    ASSERT_TRUE(Entry(form, "TBXAddMarked2Map")->isEnabled());
    Entry(form, "TBXAddMarked2Map")->trigger();
    EXPECT_EQ(StatsByTown(host).size(), 1u);

    // The current row.
    OpenMapMenu(form);
    Entry(form, "TBXDelAllOnMap")->trigger();
    SelectRecipientCell(form, 0, 0);
    OpenMapMenu(form);
    ASSERT_TRUE(Entry(form, "TBXAddSelection2Map")->isEnabled());
    Entry(form, "TBXAddSelection2Map")->trigger();
    EXPECT_EQ(StatsByTown(host), (std::map<std::string, int>{{"AVIGNON", 1}}));

    // On the results page the entries need no place columns and "Plus..." shows.
    form->Notebook()->setCurrentIndex(TMainForm::mpResults);
    form->PageChanged();
    OpenMapMenu(form);
    EXPECT_TRUE(Entry(form, "TbxMoreForMap")->isVisible());
    EXPECT_TRUE(Entry(form, "TbxMoreForMap")->isEnabled());
}

TEST(MainMapMenu, WithoutPlaceColumnsTheRecipientsEntriesAreOff)
{
    TFrenchWindow w("Email\tName\r\nann@example.org\tAnn\r\n");
    TMainForm* form = w.Form;
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    form->PageChanged();
    OpenMapMenu(form);
    for (const char* name : {"TBXAddSelection2Map", "TBXAddMarked2Map", "TBXAddAll2Map", "TBXDelAllOnMap"})
        EXPECT_FALSE(Entry(form, name)->isEnabled()) << name;
}

// "Colonne": delete and properties follow the grid menu's rule, the sort
// submenu wants a selected column that is not the sent column.
TEST(MainMapMenu, ColumnMenuStates)
{
    TFrenchWindow w("Email\tName\tEnvoy\xE9\r\nann@example.org\tAnn\t\r\nbob@example.org\tBob\t\r\n");
    TMainForm* form = w.Form;
    form->Notebook()->setCurrentIndex(TMainForm::mpRecipients);
    form->PageChanged();
    TDataList& list = form->RecipientsPage().List().List();
    QMenu* menu = form->findChild<QMenu*>(QStringLiteral("TBXBtnColonneSubMenu"));
    ASSERT_NE(menu, nullptr);
    QAction* sort = Entry(form, "SousMenuDeTri");
    ASSERT_NE(sort, nullptr);
    EXPECT_TRUE(menu->actions().contains(sort));
    const int sent = list.Fields().IndexOfName("Envoy\xE9");
    ASSERT_GE(sent, 0);
    struct {
        int Field;
        bool Delete, Sort;
    } cases[] = {{1, true, true}, {sent, false, false}};
    for (const auto& c : cases) {
        SelectRecipientCell(form, c.Field, 0);
        Q_EMIT menu->aboutToShow();
        EXPECT_TRUE(Entry(form, "TBXInsertColBtn")->isEnabled()) << c.Field;
        EXPECT_EQ(Entry(form, "TBXDeleteColBtn")->isEnabled(), c.Delete) << c.Field;
        EXPECT_EQ(Entry(form, "TBXColPropBtn")->isEnabled(), c.Delete) << c.Field;
        EXPECT_EQ(sort->isEnabled(), c.Sort) << c.Field;
    }
    const int fields = list.GetFieldCount();
    Entry(form, "TBXInsertColBtn")->trigger();
    EXPECT_EQ(list.GetFieldCount(), fields + 1);
}

}  // namespace
