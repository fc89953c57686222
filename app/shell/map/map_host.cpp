#include "app/shell/map/map_host.h"

#include "app/shell/frame/main_form.h"
#include "app/shell/frame/status_panel.h"
#include "app/shell/recipients/recipients_host.h"
#include "datalist/content_kinds.h"
#include "datalist/row.h"
#include "foundation/data_folder.h"
#include "foundation/translate.h"
#include "map/map_france_form.h"
#include "map/map_labels.h"
#include "platform/special_folders.h"
#include "tracking/results_merge.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

// map_host_grid.cpp: the grid's names clash with the map's.
void RefreshRecipientRows(TMainForm* main);
void SetRecipientMapHooks(TMainForm* main, std::function<QVariant()> capture, std::function<void(const QVariant&)> restore);
std::vector<TRow*> RecipientRowsForMap(TMainForm* main, int which);

namespace {

constexpr int kMapTab = 1;  // "tsFrance" of the recipients page, "tsFranceRes" of the results page

std::string Field(TRow* row, int column) { return column >= 0 ? std::string(row->GetFieldView(column)) : std::string(); }

// The map as one recipient view left it.
struct TMapViewState {
    // The modes of the map's tool bar, as the page left them.
    TMouseMode MouseMode = mmSelect;
    TSelectionMode SelectionMode = smRadiusDragNDrop;
    bool MultiSelect = false;
    int PopulationThreshold = 0;
    bool HintsShown = true;
    bool CentredOnSelection = false;
    TViewState View;
    TRootTownList Towns;
    std::vector<int> Departements;
    std::vector<TStatsItem> Stats;
    bool StatsActive = true;  // as the map panel is made
    std::vector<TLabelEntry> Hints;
    int64_t CurrentTown = -10000;
};

}  // namespace

Q_DECLARE_METATYPE(std::shared_ptr<TMapViewState>)

TMapHost::TMapHost(TMainForm* main) : QObject(main), FMain(main) {
    main->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TMapHost::SaveOptions);
    const bool french = TFormMapFrance::Available(InstallLanguage(), UILanguage());
    for (int page : {TMainForm::mpRecipients, TMainForm::mpResults}) {
        QTabWidget* tabs = main->SubPages(page);
        if (!tabs || tabs->count() <= kMapTab) continue;
        tabs->setTabVisible(kMapTab, french);
        connect(tabs, &QTabWidget::currentChanged, this, [this, tabs, page](int index) {
            if (index == kMapTab) TabShown(tabs, page == TMainForm::mpResults);
        });
        // Back on a page whose map tab was left current: the map, one panel
        // shared by both pages, comes to it.
        connect(main->Notebook(), &QTabWidget::currentChanged, this, [this, tabs, page](int index) {
            if (index == page && tabs->currentIndex() == kMapTab && tabs->isTabVisible(kMapTab))
                TabShown(tabs, page == TMainForm::mpResults);
        });
    }
    if (french) SetMapStatsTarget(this);
    LanguageHooks().ApplyMapTexts = [this](const TMapTexts& texts) { ApplyTexts(texts); };
    // Each page of the recipient grid keeps its own map.
    SetRecipientMapHooks(main, [this] { return CaptureViewState(); },
                         [this](const QVariant& state) { RestoreViewState(state); });
    // A recipient file loaded: the map's hits and statistics were the old list's.
    SetMapPanelHook([this](QWidget*, bool resultsPage, int, int) {
        if (resultsPage || !FForm) return;
        FForm->ClearAll();
        FShownResults.clear();
    });
}

QVariant TMapHost::CaptureViewState() const {
    if (!FForm || !FForm->FranceMap) return QVariant();
    const TFranceMap& map = FForm->FranceMap->Map;
    auto state = std::make_shared<TMapViewState>();
    state->MouseMode = map.MouseMode();
    state->SelectionMode = map.SelectionMode();
    state->MultiSelect = map.Options.MultiSelect;
    state->PopulationThreshold = map.PopulationThreshold;
    state->HintsShown = map.Options.Hints.Active;
    state->CentredOnSelection = map.Options.DrawOptions.FocusedOnSelection;
    state->View = map.GetViewState();
    state->Towns.AssignTowns(map.Selections.Towns);
    map.Selections.SaveDepartementsTo(state->Departements);
    map.Stats.SaveItemsTo(state->Stats);
    state->StatsActive = map.Stats.Active;
    if (map.HintLabels) map.HintLabels->SaveHintsTo(state->Hints);
    state->CurrentTown = map.CurrentTown();
    return QVariant::fromValue(state);
}

void TMapHost::RestoreViewState(const QVariant& value) {
    if (!FForm || !FForm->FranceMap) return;
    // No state: the page's state was reset (a recipient load) or held no
    // map; its values are those of a fresh page, the whole map and no selection.
    auto state = value.value<std::shared_ptr<TMapViewState>>();
    if (!state) state = std::make_shared<TMapViewState>();
    TFranceMap& map = FForm->FranceMap->Map;
    // The modes first, the tool bar following them.
    map.SetMouseMode(state->MouseMode);
    map.SetSelectionMode(state->SelectionMode);
    map.Options.MultiSelect = state->MultiSelect;
    map.SetPopulationFilter(state->PopulationThreshold);
    if (map.Options.Hints.Active != state->HintsShown) {
        TMapOptions options = map.Options;
        options.Hints.Active = state->HintsShown;
        FForm->FranceMap->ApplyOptions(options);
    }
    map.Options.DrawOptions.FocusedOnSelection = state->CentredOnSelection;
    FForm->SyncToolbar();
    // A view never saved (zoom 0) shows the whole map.
    if (state->View.Scale > 0)
        map.SetViewState(state->View);
    else
        map.ZoomToArea(-1);
    map.Selections.Towns.AssignTowns(state->Towns);
    map.Selections.LoadDepartementsFrom(state->Departements);
    map.Stats.LoadItemsFrom(state->Stats);
    map.Stats.Active = state->StatsActive;
    if (map.HintLabels) map.HintLabels->LoadHintsFrom(state->Hints);
    map.SetCurrentTown(state->CurrentTown);
    // The results page's hits are shown again from its own file at its next visit.
    FShownResults.clear();
    FForm->SyncToolbar();
    FForm->FranceMap->update();
}

TMapHost::~TMapHost() {
    LanguageHooks().ApplyMapTexts = nullptr;
    if (MapStatsTarget() == this) SetMapStatsTarget(nullptr);
    SaveOptions();
}

void TMapHost::BeginStatsRows() {
    if (!EnsurePanel()) return;
    FStatsDigest = FMain->RecipientsPage().List().List().FindContentField(ckAddressDigest);
    FForm->BeginStatsRows();
}

void TMapHost::AddStatsRow(TRow* row) {
    if (FForm && row) FForm->AddStatsRow(Field(row, FStatsDigest));
}

void TMapHost::EndStatsRows() {
    if (!FForm) return;
    const QString file = TrackingResultsFile(FMain->CampaignFolder());
    std::vector<TMapHitRow> hits;
    if (QFileInfo::exists(file))
        for (const TResultRow& r : LoadTrackingResults(file)) hits.push_back({r.MD5, r.CC, r.RC, r.City});
    // The results page's map shows them; its own refresh does not redo the run.
    QTabWidget* tabs = FMain->SubPages(TMainForm::mpResults);
    FForm->ShowMapAfterAdd = false;
    if (tabs && tabs->count() > kMapTab) {
        // The page shown on the way must not put its own set (the tagged
        // rows) in place of the rows of this run, which are still pending.
        FStatsRun = true;
        FMain->Notebook()->setCurrentIndex(TMainForm::mpResults);
        FShownResults = QStringLiteral("\n");  // not a file: the next visit shows the page's own set again
        QSignalBlocker block(tabs);
        tabs->setCurrentIndex(kMapTab);
        TabShown(tabs, false);
        FStatsRun = false;
    }
    FForm->EndStatsRows(hits);
    FForm->ShowMapAfterAdd = true;
    FMain->ShowPageStatus(TranslateQ("qsMapHitTowns", false).arg(FForm->HitTownsOnMap()));
}

void TMapHost::ApplyTexts(const TMapTexts& texts) {
    for (int page : {TMainForm::mpRecipients, TMainForm::mpResults}) {
        QTabWidget* tabs = FMain->SubPages(page);
        if (!tabs || tabs->count() <= kMapTab) continue;
        tabs->setTabVisible(kMapTab, texts.ShowMap);
        // Offered as a recipient load offers it.
        tabs->setTabEnabled(kMapTab, texts.ShowMap &&
                                         FMain->RecipientsPage().ListHost().MapTabUsable(page == TMainForm::mpResults));
        // The recipients page has no other tab: without the map it shows no tab row.
        if (page == TMainForm::mpRecipients) tabs->tabBar()->setVisible(texts.ShowMap);
        // Each page comes back on its first sheet, the recipient list or the
        // individual results, whichever tab it showed and whichever language.
        tabs->setCurrentIndex(0);
    }
    if (texts.ShowMap) SetMapStatsTarget(this);
    else if (MapStatsTarget() == this) SetMapStatsTarget(nullptr);
    if (FForm) FForm->Translate();
}

void TMapHost::SaveOptions() {
    if (FForm) FForm->SaveOptions(QStringLiteral("Options.Ini"));
}

bool TMapHost::eventFilter(QObject* watched, QEvent* event) {
    // The window's panels go before this object does: the options are kept while they exist.
    if (watched == FMain && event->type() == QEvent::Close) SaveOptions();
    return QObject::eventFilter(watched, event);
}

bool TMapHost::EnsurePanel() {
    if (FForm) return true;
    if (!TFormMapFrance::Available(InstallLanguage(), UILanguage())) return false;
    const QString datas = special_folders::FindNoCase(special_folders::ProgramFolder(), QStringLiteral("Datas"));
    const QString geo = special_folders::FindNoCase(datas, QStringLiteral("Geo"));
    FForm = std::make_unique<TFormMapFrance>(geo, GetDataFolder());
    FForm->FranceMap->Map.SetStatsActive(true);
    FForm->LoadOptions(QStringLiteral("Options.Ini"));
    // What the map says speaks of the map tab shown: it leaves with the tab.
    FForm->OnStatusText = [this](const QString& text) { FMain->ShowPageStatus(text); };
    // The place under the cursor goes to the last panel while a map tab is
    // shown; leaving the tab gives that panel back to the page.
    FForm->OnMapMessage = [this](const QString& text) {
        const int page = FMain->Notebook()->currentIndex();
        QTabWidget* tabs = FMain->SubPages(page);
        if ((page != TMainForm::mpRecipients && page != TMainForm::mpResults) || !tabs || tabs->currentIndex() != kMapTab)
            return;
        if (auto* last = FMain->statusBar()->findChild<TStatusImagePanel*>(QStringLiteral("sbMarked")))
            last->Show(text, siNone);
    };
    FForm->OnGroupProgress = [this](int action, int position, int max) {
        TDataList& list = FMain->RecipientsPage().List().List();
        if (action == 0) list.BeginProgress();
        else if (action == 1) list.StepProgress(position, max, true);
        else list.EndProgress();
    };
    FForm->OnMarkTargets = [this](const TFormMapFrance::TTarget&) {
        const int n = MarkTargets();
        FMain->ShowStatus(TranslateQ("qsMapTbMarked", false).arg(n));
    };
    return true;
}

void TMapHost::TabShown(QTabWidget* tabs, bool results) {
    if (!EnsurePanel()) return;
    QWidget* tab = tabs->widget(kMapTab);
    if (FForm->PanelMap->parentWidget() != tab) {
        if (!tab->layout()) new QVBoxLayout(tab);
        if (auto* note = tab->findChild<QLabel*>(QStringLiteral("PendingNote"))) note->hide();
        tab->layout()->setContentsMargins(0, 0, 0, 0);
        tab->layout()->addWidget(FForm->PanelMap);
        FForm->PanelMap->show();
    }
    // The other page may have changed the modes: the tool bar follows in any case.
    FForm->SyncToolbar();
    if (results && !FStatsRun) ShowResultsHits();
}

void TMapHost::ShowResultsHits() {
    if (!EnsurePanel()) return;
    const QString file = TrackingResultsFile(FMain->CampaignFolder());
    const QFileInfo info(file);
    const QString stamp = file + info.lastModified().toString(Qt::ISODateWithMs);
    TDataList& list = FMain->RecipientsPage().List().List();
    int tagged = 0;
    for (int i = 0; i < list.GetRowCount(); ++i) tagged += list.GetRow(i)->GetFlag(rfTagged);
    const QString key = stamp + QString::number(tagged) + QString::number(list.GetRowCount());
    // The same hits still on the map: the count of their towns is said again
    // (it left the action line with the tab).
    if (key == FShownResults) {
        FMain->ShowPageStatus(TranslateQ("qsMapHitTowns", false).arg(FForm->HitTownsOnMap()));
        return;
    }
    FShownResults = key;
    std::vector<TMapHitRow> hits;
    if (info.exists())
        for (const TResultRow& r : LoadTrackingResults(file)) hits.push_back({r.MD5, r.CC, r.RC, r.City});
    const int digest = list.FindContentField(ckAddressDigest);
    FForm->ShowMapAfterAdd = false;  // already on the results map
    FForm->BeginStatsRows();
    for (int i = 0; i < list.GetRowCount(); ++i) {
        TRow* row = list.GetRow(i);
        if (tagged == 0 || row->GetFlag(rfTagged)) FForm->AddStatsRow(Field(row, digest));
    }
    FForm->EndStatsRows(hits);
    FForm->ShowMapAfterAdd = true;
    FMain->ShowPageStatus(TranslateQ("qsMapHitTowns", false).arg(FForm->HitTownsOnMap()));
}

int TMapHost::MarkTargets() {
    if (!FForm) return 0;
    const TFormMapFrance::TTarget target = FForm->Target();
    TDataList& list = FMain->RecipientsPage().List().List();
    const int postcode = list.FindContentField(ckPostalCode), town = list.FindContentField(ckTown);
    int count = 0;
    if (target.Empty() || (postcode < 0 && town < 0)) return 0;
    for (int i = 0; i < list.GetRowCount(); ++i) {
        TRow* row = list.GetRow(i);
        if (target.Matches(Field(row, postcode), Field(row, town))) {
            row->SetFlag(rfTagged, true);
            ++count;
        }
    }
    RefreshRecipientRows(FMain);
    return count;
}

void TMapHost::BuildMapMenu(QMenu* parent) {
    FMapMenu = parent->addMenu(QString());
    FMapMenu->setObjectName(QStringLiteral("TBXMapSubMenu"));
    FMapMenu->menuAction()->setObjectName(QStringLiteral("TBXMapSubMenu"));
    auto entry = [this](const char* name, std::function<void()> run) {
        QAction* a = FMapMenu->addAction(QString());
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, std::move(run));
    };
    entry("TBXAddSelection2Map", [this] { AddRowsToMap(0); });
    entry("TBXAddMarked2Map", [this] { AddRowsToMap(1); });
    entry("TBXAddAll2Map", [this] { AddRowsToMap(2); });
    entry("TBXDelAllOnMap", [this] { RemoveAllFromMap(); });
    entry("TbxMoreForMap", [this] {
        // The mark window in map mode, as the tracking menu opens it.
        if (QAction* more = FMain->findChild<QAction*>(QStringLiteral("TBXMapMore"))) more->trigger();
    });
    connect(FMapMenu, &QMenu::aboutToShow, this, &TMapHost::UpdateMapMenu);
    // The grid menu's own update runs first: the entry is shown where the map is.
    connect(parent, &QMenu::aboutToShow, this, [this] {
        const int page = FMain->Notebook()->currentIndex();
        FMapMenu->menuAction()->setVisible(TFormMapFrance::Available(InstallLanguage(), UILanguage()) &&
                                           (page == TMainForm::mpRecipients || page == TMainForm::mpResults));
        UpdateMapMenu();
    });
}

bool TMapHost::SetPlaceFields() {
    int postcode = -1, town = -1;
    if (!FMain->RecipientsPage().ListHost().GetPostalTownColumns(postcode, town)) return false;
    if (!EnsurePanel()) return false;
    FForm->PostcodeField = postcode;
    FForm->TownField = town;
    return true;
}

void TMapHost::UpdateMapMenu() {
    if (!FMapMenu) return;
    const std::pair<const char*, const char*> texts[] = {
        {"TBXAddSelection2Map", "qsMapAddSelection"}, {"TBXAddMarked2Map", "qsMapAddMarked"},
        {"TBXAddAll2Map", "qsMapAddAll"},             {"TBXDelAllOnMap", "qsMapDelAll"},
        {"TbxMoreForMap", "qsMenuMore"}};
    FMapMenu->setTitle(TranslateQ("qsMenuMapSubMenu"));
    for (const auto& [name, key] : texts)
        if (QAction* a = FMapMenu->findChild<QAction*>(QString::fromLatin1(name))) a->setText(TranslateQ(key));
    const bool results = FMain->Notebook()->currentIndex() == TMainForm::mpResults;
    const bool columns = SetPlaceFields() || results;
    const bool rows = !RecipientRowsForMap(FMain, 2).empty();
    const bool stats = FForm && FForm->FranceMap && !FForm->FranceMap->Map.Stats.Items.empty();
    const std::pair<const char*, bool> states[] = {
        {"TBXAddSelection2Map", columns && !RecipientRowsForMap(FMain, 0).empty()},
        {"TBXAddMarked2Map", columns && !RecipientRowsForMap(FMain, 1).empty()},
        {"TBXAddAll2Map", columns && rows},
        {"TBXDelAllOnMap", columns && stats},
        {"TbxMoreForMap", results && rows && MapStatsTarget() != nullptr}};
    for (const auto& [name, on] : states)
        if (QAction* a = FMapMenu->findChild<QAction*>(QString::fromLatin1(name))) a->setEnabled(on);
    if (QAction* more = FMapMenu->findChild<QAction*>(QStringLiteral("TbxMoreForMap"))) more->setVisible(results);
}

void TMapHost::AddRowsToMap(int which) {
    const std::vector<TRow*> rows = RecipientRowsForMap(FMain, which);
    if (rows.empty() || !EnsurePanel()) return;
    if (FMain->Notebook()->currentIndex() == TMainForm::mpResults) {
        // Their hits by town, on the results page's map.
        BeginStatsRows();
        for (TRow* row : rows) AddStatsRow(row);
        EndStatsRows();
        return;
    }
    if (!SetPlaceFields()) return;
    std::vector<std::pair<std::string, std::string>> places;
    places.reserve(rows.size());
    for (TRow* row : rows) places.push_back({Field(row, FForm->PostcodeField), Field(row, FForm->TownField)});
    const int placed = FForm->AddPlacesToStats(places);
    if (QTabWidget* tabs = FMain->SubPages(TMainForm::mpRecipients); tabs && tabs->count() > kMapTab) {
        tabs->setCurrentIndex(kMapTab);
        TabShown(tabs, false);
    }
    FMain->ShowPageStatus(TranslateQ("qsMapRowsAdded", false).arg(placed));
}

void TMapHost::RemoveAllFromMap() {
    if (FForm) FForm->ClearStats();
}
