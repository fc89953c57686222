// The map of France as the mark window's map target: the qualifying rows'
// hits grouped by town on the results page's map, in a French set-up.
#include "app/shell/tests/window_start.h"
#include "foundation/testing/page_testing.h"
#include "app/shell/frame/main_form.h"
#include "app/shell/map/map_host.h"
#include "datalist/content_kinds.h"
#include "datalist/row.h"
#include "foundation/page_host.h"
#include "foundation/translate.h"
#include "map/map_france_form.h"
#include "map/france_panel.h"
#include "map/map_options.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "test_env.h"
#include "tracking/mark/mark_criteria.h"

#include <QLabel>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// The window started in French on a campaign of one recipient, Ann; null
// when the start-up does not end. `campaign` receives the campaign's folder.
TMainForm* StartOnAnn(const QString& name, QString& campaign)
{
    SetInstallLanguage("fr");  // the stored code, whatever its case
    campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", name, "<html></html>");
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"), "Email\tName\r\nann@example.org\tAnn\r\n");
    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    return WaitFor([&] { return form->Startup().Phase() == 2; }) ? form : nullptr;
}

TEST(MainMapHost, StatisticsTargetShowsTheRowsHitsByTown)
{
    SetInstallLanguage("FR");
    const QString campaign =
        PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "fr", QStringLiteral("Carte"), "<html></html>");
    test_env::WriteFile(campaign + QStringLiteral("/Recipients/Recipients.txt"),
                        "Email\tName\r\nann@example.org\tAnn\r\nbob@example.org\tBob\r\ncarl@example.org\tCarl\r\n");
    // GeoNames region 11, places 2967245 (INSEE 91691) and 2967250 (77534).
    test_env::WriteFile(campaign + QStringLiteral("/Tracking/Results.txt"),
                        "DT\tMD5\tUID\tVirtual\tCC\tRC\tCity\tLat\tLon\r\n"
                        "202611020900\tAAA\t-1\t0\tFR\t11\t2967245\t\t\r\n"
                        "202611020910\tAAA\t-1\t0\tFR\t11\t2967245\t\t\r\n"
                        "202611020920\tBBB\t-1\t0\tFR\t11\t2967245\t\t\r\n"
                        "202611020930\tCCC\t-1\t0\tFR\t11\t2967250\t\t\r\n");

    auto* form = new TMainForm;
    form->show();
    form->SendFirstTrackingRequest();
    ASSERT_TRUE(WaitFor([&] { return form->Startup().Phase() == 2; }));
    auto* host = dynamic_cast<TMapHost*>(MapStatsTarget());
    ASSERT_NE(host, nullptr);

    TDataList& list = form->RecipientsPage().List().List();
    ASSERT_EQ(list.GetRowCount(), 3);
    int digest = list.FindContentField(ckAddressDigest);  // the page keeps one for the results
    if (digest < 0) digest = list.InsertField(list.GetFieldCount(), ftString, ckAddressDigest, 0, "MD5", "");
    const char* digests[] = {"aaa", "BBB", "CCC"};
    for (int i = 0; i < 3; ++i) list.GetRow(i)->SetField(digest, digests[i]);

    // Ann and Bob qualify: three hits, all in one town; Carl's town stays off.
    host->BeginStatsRows();
    host->AddStatsRow(list.GetRow(0));
    host->AddStatsRow(list.GetRow(1));
    host->EndStatsRows();
    ASSERT_NE(host->Form(), nullptr);
    const auto& towns = host->Form()->HitTowns();
    ASSERT_EQ(towns.size(), 1u);
    EXPECT_EQ(towns.at("91691").Rows, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(host->Form()->FranceMap->Map.Stats.Items.size(), 1u);
    EXPECT_EQ(form->Notebook()->currentIndex(), TMainForm::mpResults);
    EXPECT_TRUE(form->SubPages(TMainForm::mpResults)->currentWidget()->isAncestorOf(host->Form()->PanelMap));

    CloseMainWindowUnchanged(form);
    SetInstallLanguage("US");
}


// Each page of the recipient grid keeps its own map: the selections, the
// statistics and the labels it left; loading a recipient file clears the
// map's statistics.
TEST(MainMapHost, EachRecipientPageKeepsItsOwnMap)
{
    QString campaign;
    TMainForm* form = StartOnAnn(QStringLiteral("Vues"), campaign);
    ASSERT_NE(form, nullptr);
    const QString file = campaign + QStringLiteral("/Recipients/Recipients.txt");
    auto* host = dynamic_cast<TMapHost*>(MapStatsTarget());
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->EnsurePanel());
    TFranceMap& map = host->Form()->FranceMap->Map;
    auto show = [&](int page) {
        form->Notebook()->setCurrentIndex(page);
        form->PageChanged();
    };
    // The selected departements go in and out as the view states move them.
    auto departements = [&map] {
        std::vector<int> list;
        map.Selections.SaveDepartementsTo(list);
        return list;
    };
    show(TMainForm::mpRecipients);
    map.Selections.LoadDepartementsFrom({75});
    map.Stats.Items = {TStatsItem{1, 10, "PARIS", 1}};
    show(TMainForm::mpResults);
    map.Selections.LoadDepartementsFrom({13, 84});
    map.Stats.Items.clear();
    show(TMainForm::mpRecipients);
    EXPECT_EQ(departements(), std::vector<int>{75});
    EXPECT_EQ(map.Stats.Items.size(), 1u);
    show(TMainForm::mpResults);
    EXPECT_EQ(departements(), (std::vector<int>{13, 84}));
    EXPECT_TRUE(map.Stats.Items.empty());

    show(TMainForm::mpRecipients);
    map.Stats.Items = {TStatsItem{1, 10, "PARIS", 1}};
    form->LoadRecipientFile(file);
    EXPECT_TRUE(map.Stats.Items.empty());

    // Each page's map tab left current: going back to a page shows its map
    // there, not an empty tab (the map is one panel that moves).
    QTabWidget* recipientsTabs = form->SubPages(TMainForm::mpRecipients);
    QTabWidget* resultsTabs = form->SubPages(TMainForm::mpResults);
    recipientsTabs->setCurrentIndex(1);
    show(TMainForm::mpResults);
    resultsTabs->setCurrentIndex(1);
    EXPECT_EQ(host->Form()->PanelMap->parentWidget(), resultsTabs->widget(1));
    show(TMainForm::mpRecipients);
    EXPECT_EQ(host->Form()->PanelMap->parentWidget(), recipientsTabs->widget(1));
    show(TMainForm::mpResults);
    EXPECT_EQ(host->Form()->PanelMap->parentWidget(), resultsTabs->widget(1));
    recipientsTabs->setCurrentIndex(0);
    resultsTabs->setCurrentIndex(0);

    CloseMainWindowUnchanged(form);
    SetInstallLanguage("US");
}

// A recipient load resets both pages' states: the first move to the other
// page then shows that page's fresh map (the whole of France, nothing
// selected, the first modes), not the zoom and the widened town the first
// page left; coming back brings the first page's own map again.
TEST(MainMapHost, ARecipientLoadGivesTheOtherPageAFreshMap)
{
    QString campaign;
    TMainForm* form = StartOnAnn(QStringLiteral("Remise"), campaign);
    ASSERT_NE(form, nullptr);
    const QString file = campaign + QStringLiteral("/Recipients/Recipients.txt");
    auto* host = dynamic_cast<TMapHost*>(MapStatsTarget());
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->EnsurePanel());
    TFranceMap& map = host->Form()->FranceMap->Map;
    auto show = [&](int page) {
        form->Notebook()->setCurrentIndex(page);
        form->PageChanged();
    };
    map.ZoomToArea(-1);
    const double whole = map.GetViewState().Scale;
    ASSERT_GT(whole, 0);
    // Both pages visited once, then a load.
    show(TMainForm::mpResults);
    show(TMainForm::mpRecipients);
    form->LoadRecipientFile(file);

    TViewState closer = map.GetViewState();
    closer.Scale = whole * 4;
    map.SetViewState(closer);
    map.SetMouseMode(mmZoom);
    TRootTown widened;
    widened.Name = "AVIGNON";
    widened.Code = "84007";
    widened.Town = 1234;
    widened.Radius = 2000000;
    map.Selections.Towns.Items = {widened};
    map.Selections.Departements = {84};

    show(TMainForm::mpResults);
    EXPECT_DOUBLE_EQ(map.GetViewState().Scale, whole);
    EXPECT_EQ(map.Selections.Towns.Count(), 0);
    EXPECT_TRUE(map.Selections.Departements.empty());
    EXPECT_EQ(map.MouseMode(), mmSelect);
    EXPECT_EQ(map.SelectionMode(), smRadiusDragNDrop);

    show(TMainForm::mpRecipients);
    EXPECT_DOUBLE_EQ(map.GetViewState().Scale, whole * 4);
    ASSERT_EQ(map.Selections.Towns.Count(), 1);
    EXPECT_EQ(map.Selections.Towns.Items[0].Radius, 2000000);
    EXPECT_EQ(map.Selections.Departements, std::vector<int>{84});
    EXPECT_EQ(map.MouseMode(), mmZoom);

    CloseMainWindowUnchanged(form);
    SetInstallLanguage("US");
}

// A page's view state brings back the map's modes as the page left them
// (mouse mode, targeting kind, multiple selection, population filter,
// labels, centring), with the tool bar following; a view saved before the
// map had one (zoom 0) shows the whole map.
TEST(MainMapHost, AViewStateRestoresTheMapsModes)
{
    QString campaign;
    TMainForm* form = StartOnAnn(QStringLiteral("Modes"), campaign);
    ASSERT_NE(form, nullptr);
    auto* host = dynamic_cast<TMapHost*>(MapStatsTarget());
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->EnsurePanel());
    TFormMapFrance* mapForm = host->Form();
    TFranceMap& map = mapForm->FranceMap->Map;
    auto show = [&](int page) {
        form->Notebook()->setCurrentIndex(page);
        form->PageChanged();
    };
    auto setModes = [&](TMouseMode mouse, TSelectionMode kind, bool multi, int population, bool hints, bool centred) {
        map.SetMouseMode(mouse);
        map.SetSelectionMode(kind);
        map.Options.MultiSelect = multi;
        map.SetPopulationFilter(population);
        TMapOptions options = map.Options;
        options.Hints.Active = hints;
        mapForm->FranceMap->ApplyOptions(options);
        map.Options.DrawOptions.FocusedOnSelection = centred;
        mapForm->SyncToolbar();
    };
    map.ZoomToArea(-1);
    const double whole = map.GetViewState().Scale;
    ASSERT_GT(whole, 0);

    show(TMainForm::mpRecipients);
    setModes(mmZoom, smDepartement, true, 5000, false, true);
    map.SetViewState(TViewState{});   // no view of its own yet
    show(TMainForm::mpResults);
    setModes(mmMove, smRegion, false, 0, true, false);
    TViewState closer = map.GetViewState();
    closer.Scale = whole * 4;
    map.SetViewState(closer);

    show(TMainForm::mpRecipients);
    EXPECT_EQ(map.MouseMode(), mmZoom);
    EXPECT_EQ(map.SelectionMode(), smDepartement);
    EXPECT_TRUE(map.Options.MultiSelect);
    EXPECT_EQ(map.PopulationThreshold, 5000);
    EXPECT_FALSE(map.Options.Hints.Active);
    EXPECT_TRUE(map.Options.DrawOptions.FocusedOnSelection);
    EXPECT_TRUE(mapForm->ModeZoom->isChecked());
    EXPECT_TRUE(mapForm->MultiSelect->isChecked());
    EXPECT_FALSE(mapForm->MapHints->isChecked());
    EXPECT_TRUE(mapForm->CenterOnSelection->isChecked());
    EXPECT_DOUBLE_EQ(map.GetViewState().Scale, whole) << "zoom 0: the whole map";

    show(TMainForm::mpResults);
    EXPECT_EQ(map.MouseMode(), mmMove);
    EXPECT_EQ(map.SelectionMode(), smRegion);
    EXPECT_FALSE(map.Options.MultiSelect);
    EXPECT_EQ(map.PopulationThreshold, 0);
    EXPECT_TRUE(map.Options.Hints.Active);
    EXPECT_FALSE(map.Options.DrawOptions.FocusedOnSelection);
    EXPECT_TRUE(mapForm->ModeMove->isChecked());
    EXPECT_DOUBLE_EQ(map.GetViewState().Scale, whole * 4);

    CloseMainWindowUnchanged(form);
    SetInstallLanguage("US");
}

// What the map says of the place under the cursor shows in the last panel
// of the status bar while a map tab is shown, not on the action line; leaving
// the tab gives the panel back to its page.
TEST(MainMapHost, MapMessagesShowInTheLastPanelOfTheMapTab)
{
    QString campaign;
    TMainForm* form = StartOnAnn(QStringLiteral("Survol"), campaign);
    ASSERT_NE(form, nullptr);
    auto* host = dynamic_cast<TMapHost*>(MapStatsTarget());
    ASSERT_NE(host, nullptr);
    auto* last = form->findChild<QLabel*>(QStringLiteral("sbMarked"));
    ASSERT_NE(last, nullptr);
    auto show = [&](int page) {
        form->Notebook()->setCurrentIndex(page);
        form->PageChanged();
    };
    QTabWidget* recipientsTabs = form->SubPages(TMainForm::mpRecipients);
    QTabWidget* resultsTabs = form->SubPages(TMainForm::mpResults);
    show(TMainForm::mpRecipients);
    recipientsTabs->setCurrentIndex(1);
    ASSERT_NE(host->Form(), nullptr);
    TFrancePanel* panel = host->Form()->FranceMap;
    ASSERT_TRUE(WaitFor([&] { return panel->isVisible() && panel->width() > 0; }));
    TFranceMap& map = panel->Map;
    map.ZoomToArea(-1);
    // The text the map sends for a hover, as it sends it.
    QString said;
    auto route = map.OnMessageOutput;
    map.OnMessageOutput = [&](const std::string& text, int kind) {
        if (kind == 1) said = cp1252::ToQString(text);
        route(text, kind);
    };
    auto hover = [&] {
        said.clear();
        map.MouseMove(0, panel->width() / 2, panel->height() / 2);
        return !said.isEmpty();
    };

    ASSERT_TRUE(hover());
    EXPECT_EQ(last->text(), said);
    EXPECT_NE(form->StatusText(), said);  // the action line keeps its own
    recipientsTabs->setCurrentIndex(0);  // the grid: the panel is the page's again
    EXPECT_NE(last->text(), said);
    ASSERT_TRUE(hover());                // a late message off the map tab stays off the panel
    EXPECT_NE(last->text(), said);

    show(TMainForm::mpResults);
    resultsTabs->setCurrentIndex(1);
    ASSERT_TRUE(hover());
    EXPECT_EQ(last->text(), said);
    show(TMainForm::mpMessages);
    EXPECT_TRUE(last->text().isEmpty());
    EXPECT_NE(form->StatusText(), said);

    resultsTabs->setCurrentIndex(0);
    CloseMainWindowUnchanged(form);
    SetInstallLanguage("US");
}

}  // namespace
