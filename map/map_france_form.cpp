#include "map/map_france_form.h"

#include "foundation/small_controls.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "map/geo_helpers.h"
#include "map/map_keys.h"
#include "map/map_options_form.h"
#include "platform/profile_ini.h"

#include <algorithm>

#include <QActionGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSvgGenerator>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString Latin(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

struct TPopulationEntry {
    const char* Key;
    const char* Text;
    int Tag;
};
const TPopulationEntry kPopulation[] = {
    {"qsMapPopNone", "Pas de filtrage", 0},          {"qsMapPop1000", "> 1000 habitants", 1000},
    {"qsMapPop2000", "> 2000 habitants", 2000},      {"qsMapPop3000", "> 3000 habitants", 3000},
    {"qsMapPop4000", "> 4000 habitants", 4000},      {"qsMapPop5000", "> 5000 habitants", 5000},
    {"qsMapPop10000", "> 10000 habitants", 10000},   {"qsMapPop20000", "> 20000 habitants", 20000}};

}  // namespace

bool TFormMapFrance::Available(const std::string& install, const std::string& interface) {
    return SameTextAscii(install, "FR") && SameTextAscii(interface, "fr");
}

TFormMapFrance::TFormMapFrance(const QString& mapFolder, const QString& userFolder, QObject* parent)
    : QObject(parent), UserFolder(userFolder) {
    PanelMap = new QWidget;
    PanelMap->setObjectName(QStringLiteral("PanelMap"));
    FranceMap = new TFrancePanel;
    FranceMap->setObjectName(QStringLiteral("FranceMap"));
    FranceMap->Map.Options = TargetingPanelOptions();
    FranceMap->Map.Options.MapColors.SaveReference();
    FranceMap->Map.Options.Hints.SaveReference();
    FTownDB = std::make_unique<TCodePostauxDB>();
    FranceMap->Map.SetTownDB(FTownDB.get());
    QString error;
    FranceMap->SetDatasPath(mapFolder, error);
    FranceMap->SetMouseMode(mmSelect);
    FranceMap->SetSelectionMode(smRadiusDragNDrop);
    FGeo.Load(mapFolder, userFolder);
    BuildPanel();
    FranceMap->Map.OnMessageOutput = [this](const std::string& text, int kind) {
        if (kind == 1 && OnMapMessage) OnMapMessage(Latin(text));
    };
    FranceMap->Map.OnProgress = [this](int state) {
        if (state != 2) return;
        ValidatePresel->setEnabled(FranceMap->Map.SeekResultCount() > 0);
        FranceMap->Map.FirstSeekResult();
    };
}

TFormMapFrance::~TFormMapFrance() {
    if (FranceMap) FranceMap->Map.SetTownDB(nullptr);
    delete PanelMap.data();
}

void TFormMapFrance::UseTownDB(std::unique_ptr<TTownDB> db) {
    FranceMap->Map.SetTownDB(db.get());
    FTownDB = std::move(db);
}

void TFormMapFrance::BuildPanel() {
    auto* layout = new QVBoxLayout(PanelMap);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Toolbar = new QToolBar;
    Toolbar->setObjectName(QStringLiteral("ToolbarDestinataires"));
    Toolbar->setFloatable(false);
    Toolbar->setMovable(false);
    layout->addWidget(Toolbar);
    // The map sits in a lowered frame that paints nothing else (no flicker).
    auto* frame = new TDrawPanel;
    frame->setObjectName(QStringLiteral("NoThemedPanel4"));
    frame->BevelOuter = TDrawPanel::bvLowered;
    auto* fl = new QVBoxLayout(frame);
    fl->setContentsMargins(1, 1, 1, 1);
    fl->addWidget(FranceMap);
    layout->addWidget(frame, 1);

    TFranceMap& map = FranceMap->Map;
    ZoomPlus = Toolbar->addAction(QStringLiteral("+"), [this] {
        FranceMap->Map.Zoom(FranceMap->width() / 2, FranceMap->height() / 2, true);
    });
    ZoomMinus = Toolbar->addAction(QStringLiteral("-"), [this] {
        FranceMap->Map.Zoom(FranceMap->width() / 2, FranceMap->height() / 2, false);
    });

    auto dropDown = [this](QMenu* menu) {
        auto* b = new QToolButton;
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        Toolbar->addWidget(b);
        return b;
    };
    ModeMenu = new QMenu(PanelMap);
    auto* modes = new QActionGroup(ModeMenu);
    ModeZoom = ModeMenu->addAction(QString(), [this] { SetMode(mmZoom); });
    ModeMove = ModeMenu->addAction(QString(), [this] { SetMode(mmMove); });
    ModeSelect = ModeMenu->addAction(QString(), [this] { SetMode(mmSelect); });
    for (QAction* a : {ModeZoom, ModeMove, ModeSelect}) {
        a->setCheckable(true);
        modes->addAction(a);
    }
    ModeSelect->setChecked(true);
    dropDown(ModeMenu)->setObjectName(QStringLiteral("TBXSubmenuMouseMode"));

    TargetMenu = new QMenu(PanelMap);
    auto* kinds = new QActionGroup(TargetMenu);
    SelTown = TargetMenu->addAction(QString(), [this] { SetSelectionKind(smRadiusDragNDrop); });
    SelDpt = TargetMenu->addAction(QString(), [this] { SetSelectionKind(smDepartement); });
    SelRgn = TargetMenu->addAction(QString(), [this] { SetSelectionKind(smRegion); });
    for (QAction* a : {SelTown, SelDpt, SelRgn}) {
        a->setCheckable(true);
        kinds->addAction(a);
    }
    SelTown->setChecked(true);
    TargetMenu->addSeparator();
    SelAllDepts = TargetMenu->addAction(QString(), [this] { FranceMap->Map.SelectAllDepartements(true); });
    SelNoDepts = TargetMenu->addAction(QString(), [this] { FranceMap->Map.SelectAllDepartements(false); });
    TargetMenu->addSeparator();
    MultiSelect = TargetMenu->addAction(QString(), [this](bool on) { FranceMap->Map.Options.MultiSelect = on; });
    MultiSelect->setCheckable(true);
    MultiSelect->setEnabled(false);
    DeleteSelections = TargetMenu->addAction(QString(), [this] {
        FranceMap->Map.DeleteAllSelections();
        FranceMap->update();
    });
    TargetMenu->addSeparator();
    QMenu* population = TargetMenu->addMenu(QString());
    population->setObjectName(QStringLiteral("TBXSubFiltrage"));
    auto* pops = new QActionGroup(population);
    for (const TPopulationEntry& e : kPopulation) {
        QAction* a = population->addAction(QString(), [this, tag = e.Tag] { SetPopulation(tag); });
        a->setCheckable(true);
        a->setData(e.Tag);
        pops->addAction(a);
        PopulationEntries.push_back(a);
    }
    PopulationEntries[0]->setChecked(true);
    connect(TargetMenu, &QMenu::aboutToShow, this, [this] {
        const TSelectionMode m = FranceMap->Map.SelectionMode();
        MultiSelect->setEnabled(m == smDepartement || m == smRegion);
    });
    dropDown(TargetMenu)->setObjectName(QStringLiteral("TBXSubmenuMouseSelection"));

    CarteMenu = new QMenu(PanelMap);
    connect(CarteMenu, &QMenu::aboutToShow, this, &TFormMapFrance::BuildCarteMenu);
    dropDown(CarteMenu)->setObjectName(QStringLiteral("TBXBtnMapSubMenu"));
    MapHints = new QAction(this);
    MapHints->setCheckable(true);
    connect(MapHints, &QAction::triggered, this, [this](bool on) {
        TMapOptions o = FranceMap->Map.Options;
        o.Hints.Active = on;
        FranceMap->ApplyOptions(o);
    });
    CenterOnSelection = new QAction(this);
    CenterOnSelection->setCheckable(true);
    connect(CenterOnSelection, &QAction::triggered, this,
            [this](bool on) { FranceMap->Map.Options.DrawOptions.FocusedOnSelection = on; });
    MapPrefs = new QAction(this);
    connect(MapPrefs, &QAction::triggered, this, &TFormMapFrance::ShowPreferences);

    Toolbar->addSeparator();
    MarkTargets = Toolbar->addAction(QString(), [this] {
        if (OnMarkTargets) OnMarkTargets(Target());
    });
    ExportMenu = new QMenu(PanelMap);
    ExportMenu->addAction(QString(), this, &TFormMapFrance::ExportMap);
    dropDown(ExportMenu)->setObjectName(QStringLiteral("TBXExport"));
    Toolbar->addAction(QString(), this, &TFormMapFrance::PrintMap)->setObjectName(QStringLiteral("TBXPrint"));

    Toolbar->addSeparator();
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("Label4"));
    Toolbar->addWidget(label);
    SeekEdit = new QLineEdit;
    SeekEdit->setObjectName(QStringLiteral("TBXEdSeek"));
    SeekEdit->setFixedWidth(110);
    SeekEdit->installEventFilter(this);
    connect(SeekEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (FSeekMuted) return;
        const QByteArray bytes = text.toLatin1();
        FranceMap->Map.Seek(std::string(bytes.constData(), size_t(bytes.size())));
        FranceMap->update();
    });
    Toolbar->addWidget(SeekEdit);
    PreviousPresel = Toolbar->addAction(QStringLiteral("\u25B2"), [this] {
        FranceMap->Map.PreviousSeekResult();
        FranceMap->update();
    });
    NextPresel = Toolbar->addAction(QStringLiteral("\u25BC"), [this] {
        FranceMap->Map.NextSeekResult();
        FranceMap->update();
    });
    ValidatePresel = Toolbar->addAction(QStringLiteral("\u2714"), this, &TFormMapFrance::ValidateSeek);
    ValidatePresel->setEnabled(false);
    (void)map;
    Translate();
}

void TFormMapFrance::Translate() {
    ZoomPlus->setToolTip(MapCaption("qsMapTbZoomPlus", "Agrandissement de la carte"));
    ZoomMinus->setToolTip(MapCaption("qsMapTbZoomMinus", "Réduction de la carte"));
    ModeMenu->setTitle(MapCaption("qsMapTbMode", "Mode"));
    ModeZoom->setText(MapCaption("qsMapTbModeZoom", "Zoom"));
    ModeMove->setText(MapCaption("qsMapTbModeMove", "Déplacement"));
    ModeSelect->setText(MapCaption("qsMapTbTargeting", "Ciblage"));
    TargetMenu->setTitle(MapCaption("qsMapTbTargeting", "Ciblage"));
    SelTown->setText(MapCaption("qsMapTbSelTown", "Commune"));
    SelDpt->setText(MapCaption("qsMapTbSelDpt", "Département"));
    SelRgn->setText(MapCaption("qsMapTbSelRgn", "Région"));
    SelAllDepts->setText(MapCaption("qsMapTbAllDepts", "Tous départements"));
    SelNoDepts->setText(MapCaption("qsMapTbNoDepts", "Aucun département"));
    MultiSelect->setText(MapCaption("qsMapTbMultiSelect", "Sélection multiple"));
    DeleteSelections->setText(MapCaption("qsMapTbDeleteSelections", "Supprimer les sélections"));
    if (auto* pop = PanelMap->findChild<QMenu*>(QStringLiteral("TBXSubFiltrage")))
        pop->setTitle(MapCaption("qsMapTbPopulation", "Filtrer sur la population..."));
    for (size_t i = 0; i < PopulationEntries.size(); ++i)
        PopulationEntries[i]->setText(MapCaption(kPopulation[i].Key, kPopulation[i].Text));
    CarteMenu->setTitle(MapCaption("qsMapTbCarte", "Carte"));
    MapHints->setText(MapCaption("qsMapTbHints", "Étiquettes"));
    CenterOnSelection->setText(MapCaption("qsMapTbCenter", "Cadrer la sélection"));
    MapPrefs->setText(MapCaption("qsMapTbPrefs", "Préférences"));
    MarkTargets->setText(MapCaption("qsMapTbMark", "Marquer le ciblage"));
    MarkTargets->setToolTip(MapCaption("qsMapTbMarkHint", "Marquer les destinataires correspondant à la sélection"));
    ExportMenu->setTitle(MapCaption("qsMapTbExport", "Exporter..."));
    ExportMenu->actions().value(0)->setText(MapCaption("qsMapTbExportPicture", "Image (PNG, SVG ou PDF)..."));
    if (auto* print = Toolbar->findChild<QAction*>(QStringLiteral("TBXPrint")))
        print->setText(MapCaption("qsMapTbPrint", "Imprimer..."));
    for (QAction* a : Toolbar->actions())
        if (a->objectName() == QLatin1String("TBXPrint")) a->setText(MapCaption("qsMapTbPrint", "Imprimer..."));
    for (QToolButton* b : Toolbar->findChildren<QToolButton*>())
        if (b->menu()) b->setText(b->menu()->title());
    if (auto* l = Toolbar->findChild<QLabel*>(QStringLiteral("Label4"))) l->setText(MapCaption("qsMapTbSeek", "Chercher : "));
    SeekEdit->setToolTip(MapCaption("qsMapTbSeekHint", "Saisie du texte à rechercher"));
    ValidatePresel->setToolTip(MapCaption("qsMapTbValidate", "Valide la présélection en cours"));
    PreviousPresel->setToolTip(MapCaption("qsMPF_sdPreviousPresel", "Présélection précédente"));
    NextPresel->setToolTip(MapCaption("qsMPF_sdNextPresel", "Présélection suivante"));
}

// The "Carte" drop-down: labels, framing, preferences, then a copy of the
// map's popup menu as it is now (rebuilt each time it opens, so no entry
// outlives the menu it came from). An entry runs the item at its own place
// in the map's menu: several items share a tag (every region's "Recadrer",
// every departement), and the command reads the item chosen.
void TFormMapFrance::BuildCarteMenu() {
    CarteMenu->clear();
    MapHints->setChecked(FranceMap->Map.Options.Hints.Active);
    CenterOnSelection->setChecked(FranceMap->Map.Options.DrawOptions.FocusedOnSelection);
    CarteMenu->addAction(MapHints);
    CarteMenu->addAction(CenterOnSelection);
    CarteMenu->addAction(MapPrefs);
    TFranceMap& map = FranceMap->Map;
    map.PopupMenuPopup(map.Menu);
    if (!map.Menu.Items.empty()) CarteMenu->addSeparator();
    std::vector<size_t> path;
    std::function<void(QMenu*, const TMapMenuItem&)> add = [&](QMenu* into, const TMapMenuItem& parent) {
        for (size_t i = 0; i < parent.Items.size(); ++i) {
            const TMapMenuItem& item = parent.Items[i];
            if (!item.Visible) continue;
            path.push_back(i);
            if (item.Caption == "-") {
                into->addSeparator();
            } else if (!item.Items.empty()) {
                add(into->addMenu(Latin(item.Caption)), item);
            } else {
                QAction* a = into->addAction(Latin(item.Caption));
                a->setCheckable(item.Checked || item.Radio);
                a->setChecked(item.Checked);
                connect(a, &QAction::triggered, this, [this, path, tag = item.Tag, caption = item.Caption] {
                    TFranceMap& m = FranceMap->Map;
                    // The map's menu is rebuilt when its options change: an
                    // entry whose item is no longer there does nothing.
                    TMapMenuItem* found = &m.Menu;
                    for (size_t at : path)
                        found = found && at < found->Items.size() ? &found->Items[at] : nullptr;
                    if (found && found->Tag == tag && found->Caption == caption) m.MenuItemClick(m.Menu, *found);
                    SyncToolbar();
                    FranceMap->update();
                });
            }
            path.pop_back();
        }
    };
    add(CarteMenu, map.Menu);
}

void TFormMapFrance::SetMode(TMouseMode mode) {
    FranceMap->SetMouseMode(mode);
    SyncToolbar();
}

void TFormMapFrance::SetSelectionKind(TSelectionMode mode) {
    FranceMap->SetMouseMode(mmSelect);
    FranceMap->SetSelectionMode(mode);
    SyncToolbar();
    FranceMap->update();
}

void TFormMapFrance::SetPopulation(int threshold) {
    FranceMap->Map.SetPopulationFilter(threshold);
    for (QAction* a : PopulationEntries) a->setChecked(a->data().toInt() == threshold);
    FranceMap->update();
}

void TFormMapFrance::SyncToolbar() {
    const TFranceMap& m = FranceMap->Map;
    MultiSelect->setChecked(m.Options.MultiSelect);
    ModeZoom->setChecked(m.MouseMode() == mmZoom);
    ModeMove->setChecked(m.MouseMode() == mmMove);
    ModeSelect->setChecked(m.MouseMode() == mmSelect);
    const bool select = m.MouseMode() == mmSelect;
    // The group keeps one entry checked; leave all three clear outside targeting.
    for (QAction* a : {SelTown, SelDpt, SelRgn}) a->actionGroup()->setExclusive(false);
    SelDpt->setChecked(select && m.SelectionMode() == smDepartement);
    SelRgn->setChecked(select && m.SelectionMode() == smRegion);
    SelTown->setChecked(select && m.SelectionMode() == smRadiusDragNDrop);
    SelTown->actionGroup()->setExclusive(true);
    MultiSelect->setEnabled(m.SelectionMode() == smDepartement || m.SelectionMode() == smRegion);
    for (QAction* a : PopulationEntries) a->setChecked(a->data().toInt() == m.PopulationThreshold);
    MapHints->setChecked(m.Options.Hints.Active);
    CenterOnSelection->setChecked(m.Options.DrawOptions.FocusedOnSelection);
}

void TFormMapFrance::ClearAll() {
    FGroups.clear();
    FranceMap->Map.StatsClear();
    FranceMap->Map.DeleteAllSelections();
    FranceMap->update();
}

void TFormMapFrance::ValidateSeek() {
    FranceMap->Map.ValidateSeekResult();
    FSeekMuted = true;
    SeekEdit->clear();
    FSeekMuted = false;
    FranceMap->Map.LastSeekText.clear();
    ValidatePresel->setEnabled(false);
    FranceMap->update();
}

bool TFormMapFrance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == SeekEdit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const uint16_t word = ShortcutOfEvent(key);
        TFranceMap& m = FranceMap->Map;
        const TShortcuts& sc = m.Options.Shortcuts;
        bool handled = true;
        if (word == sc.PreviousPresel) m.PreviousSeekResult();
        else if (word == sc.NextPresel) m.NextSeekResult();
        else if (word == sc.ValidatePresel) ValidateSeek();
        else if (word == sc.FirstPresel) m.FirstSeekResult();
        else if (word == sc.LastPresel) m.LastSeekResult();
        else if (word == sc.CancelSeek) {
            m.Seek(std::string());
            FSeekMuted = true;
            SeekEdit->clear();
            FSeekMuted = false;
        } else {
            handled = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape ||
                      key->key() == Qt::Key_Alt;
        }
        if (handled) {
            FranceMap->update();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- options
void TFormMapFrance::LoadOptions(const QString& fileName) {
    ProfileIni ini(QDir(UserFolder).filePath(fileName));
    TMapOptions o = FranceMap->Map.Options;
    LoadFromIni(o, &ini, "Map_parameters");
    FranceMap->Map.SetUseArrnd(o.UseArrnd);
    FranceMap->ApplyOptions(o);
    SyncToolbar();
}

void TFormMapFrance::SaveOptions(const QString& fileName) {
    if (!FranceMap) return;
    ProfileIni ini(QDir(UserFolder).filePath(fileName));
    try {
        SaveToIni(FranceMap->Map.Options, &ini, "Map_parameters");
    } catch (const EKestrapError&) {
        qWarning("The map options could not be written");  // the old options stay
    }
}

void TFormMapFrance::ShowPreferences() {
    TMapOptionsForm::ShowDialog(*FranceMap, 54, 1, PanelMap);
    SyncToolbar();
}

// ---------------------------------------------------------------- statistics road
void TFormMapFrance::BeginStatsRows() {
    FGroups.clear();
    FranceMap->Map.StatsClear();
    FPending = std::make_unique<std::vector<std::string>>();
}

void TFormMapFrance::AddStatsRow(const std::string& digest) {
    if (FPending) FPending->push_back(digest);
}

void TFormMapFrance::EndStatsRows(const std::vector<TMapHitRow>& results) {
    if (!FPending) return;
    std::unique_ptr<std::vector<std::string>> pending = std::move(FPending);
    if (pending->empty()) return;
    // Digests compare as the results merge compares them, case aside (the
    // table's own folding); an empty one is never in the set.
    THashFile digests(hfFoldLowerAccents, THashForm::Program);
    digests.SetCapacity(uint32_t(std::max<size_t>(pending->size(), 100)));
    for (const std::string& d : *pending) digests.AddString(d);
    // Without the town table nothing is grouped and no progress shows, but the
    // map is still brought up to date and shown as asked.
    const bool group = FGeo.HasTowns();
    if (group) {
        GroupProgress(0, 0, int(results.size()));
        GroupHitsByTown(digests, results);
    }
    ShowHitTowns();
    if (group) GroupProgress(2, 0, 0);
    digests.Clear();
}

int TFormMapFrance::AddPlacesToStats(const std::vector<std::pair<std::string, std::string>>& places) {
    if (!FTownDB || !FranceMap) return 0;
    std::map<uint32_t, int> counts;
    std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> byPostcode;  // one lookup per postcode
    TFranceMap& m = FranceMap->Map;
    int placed = 0;
    for (const auto& [postcode, town] : places) {
        const std::string cp = TrimText(postcode);
        if (cp.size() != 5 || cp.find_first_not_of("0123456789") != std::string::npos) continue;
        auto found = byPostcode.find(cp);
        if (found == byPostcode.end()) {
            std::vector<std::pair<std::string, uint32_t>> list;
            FTownDB->SearchTowns(cp, list, true);
            found = byPostcode.emplace(cp, std::move(list)).first;
        }
        const auto& towns = found->second;
        if (towns.empty()) continue;
        // Names compare as the targeting panel compares them: accents, case,
        // hyphens and apostrophes aside.
        uint32_t key = towns.front().second;
        const std::string name = NormaliseTownName(TrimText(town));
        for (const auto& [townName, townKey] : towns)
            if (NormaliseTownName(townName) == name) {
                key = townKey;
                break;
            }
        // A district the map does not draw (Paris's) stands for its city.
        if (m.Data.Communes.FindByKey(key) < 0) key = TGeoCommunes::CityOf(key);
        ++counts[key];
    }
    // Only the rows of a town the map has count as placed (one already shown included).
    for (const auto& [key, count] : counts) {
        const bool onMap = m.Data.Communes.TownDB && m.Data.Communes.FindByKey(key) >= 0;
        m.StatsAddTown(key, 0, count);
        if (onMap) placed += count;
    }
    FranceMap->update();
    return placed;
}

void TFormMapFrance::ClearStats() {
    FGroups.clear();
    if (!FranceMap) return;
    FranceMap->Map.StatsClear();
    FranceMap->update();
}

void TFormMapFrance::GroupProgress(int action, int position, int max) {
    if (OnGroupProgress) OnGroupProgress(action, position, max);
    else if (action == 0) FGroupBusy.emplace();
    else if (action == 2) FGroupBusy.reset();
}

void TFormMapFrance::GroupHitsByTown(const THashFile& digests, const std::vector<TMapHitRow>& results) {
    const int count = int(results.size());
    TGeoTownCache towns(FGeo, FTownDB.get());
    for (int i = 0; i < count; ++i) {
        const TMapHitRow& r = results[size_t(i)];
        if (digests.Contains(std::string_view(r.Digest)) && r.Country == "FR" && !r.Region.empty() && !r.City.empty()) {
            const std::string& code = towns.HitTown(r.Region, r.City).Code;
            if (!code.empty()) {
                THitTownGroup& g = FGroups[code];
                g.Key = TownKeyOf(code);
                g.Rows.push_back(i);
            }
        }
        if (OnGroupProgress) OnGroupProgress(1, i + 1, count);  // an abort is not honoured
    }
}

void TFormMapFrance::ShowHitTowns() {
    TFranceMap& m = FranceMap->Map;
    m.StatsBeginBatch();
    int i = 0;
    for (const auto& [code, group] : FGroups) m.StatsAddTown(group.Key, 0, i++);
    m.StatsEndBatch();
    if (m.CurrentTown() > kNoTown) m.ReapplySelectedTown(m.CurrentTown());
    FranceMap->update();
    if (ShowMapAfterAdd && OnShowResultsMap) OnShowResultsMap();
}

int TFormMapFrance::HitTownsOnMap() {
    if (!FranceMap) return 0;
    TGeoCommunes& towns = FranceMap->Map.Data.Communes;
    if (!towns.TownDB) return 0;
    return int(std::count_if(FGroups.begin(), FGroups.end(),
                             [&](const auto& group) { return towns.FindByKey(group.second.Key) >= 0; }));
}

void TFormMapFrance::ResolveGeoTownName(const std::string& region, std::string& city) const {
    FGeo.ResolveGeoTownName(region, city, FTownDB.get());
}

void TFormMapFrance::CountryName(std::string& country, const std::string& language) const {
    FGeo.CountryName(country, language);
}

void TFormMapFrance::SubdivisionName(std::string& region, const std::string& country) const {
    FGeo.SubdivisionName(region, country);
}

std::string TFormMapFrance::HitPlace(const std::string& country, const std::string& region, const std::string& city,
                                     const std::string& language) const {
    if (country != "FR") {
        std::string name = country;
        CountryName(name, language);
        return name;
    }
    const TGeoTown found = FGeo.HitTown(region, city, FTownDB.get());
    std::string town = found.Name;
    // A code no table knows is no name to show.
    const bool code = !town.empty() && std::all_of(town.begin(), town.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (code || town == "--") town.clear();
    if (town.empty() || found.Area.empty()) return town.empty() ? found.Area : town;
    return town + " (" + found.Area + ")";
}

// ---------------------------------------------------------------- marking
TFormMapFrance::TTarget TFormMapFrance::Target() {
    TTarget t;
    TFranceMap& m = FranceMap->Map;
    for (int ord : m.Selections.Departements)
        if (ord >= 1 && ord <= int(m.Data.DptIndex.size())) t.Dpts.insert(UpperAZ(m.Data.DptIndex[size_t(ord - 1)].Code));
    auto addTown = [&](int64_t town) {
        if (!IsTownRecord(town) || !m.Data.Communes.ReadAt(town)) return;
        TTownInfo info;
        if (!m.TownInfoOf(m.Data.Communes.Current.Key, info)) return;
        const std::string name = NormaliseTownName(info.Name);
        t.Names.insert(name);
        t.NamesByDpt.insert(name + "|" + UpperAZ(info.Dpt));
        for (const std::string& p : info.PostCodes) t.Postcodes.insert(p);
    };
    for (const TRootTown& r : m.Selections.Towns.Items) {
        addTown(r.Town);
        for (int64_t w : r.Widening) addTown(w);
    }
    return t;
}

bool TFormMapFrance::TTarget::Matches(const std::string& postcode, const std::string& town) const {
    std::string cp = postcode;
    cp.erase(std::remove(cp.begin(), cp.end(), ' '), cp.end());
    const std::string dpt = DepartementOfPostcode(cp);
    if (!dpt.empty() && Dpts.count(dpt)) return true;
    const std::string name = NormaliseTownName(town);
    if (!name.empty() && !cp.empty()) return NamesByDpt.count(name + "|" + dpt) > 0;
    if (!cp.empty()) return Postcodes.count(cp) > 0;
    return !name.empty() && Names.count(name) > 0;
}

// ---------------------------------------------------------------- pictures and printing
bool TFormMapFrance::ExportPicture(const QString& fileName, QString& error) {
    TFranceMap& m = FranceMap->Map;
    const int w = std::max(FranceMap->width(), 800), h = std::max(FranceMap->height(), 700);
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setFileName(fileName);
        svg.setSize(QSize(w, h));
        svg.setViewBox(QRect(0, 0, w, h));
        svg.setTitle(MapCaption("qsMapTbCarte", "Carte"));
        QPainter p;
        if (!p.begin(&svg)) {
            error = MapCaption("qsMapExportFailed", "Impossible d'écrire le fichier.");
            return false;
        }
        m.DrawTo(p, w, h, true);
        return p.end();
    }
    if (ext == QLatin1String("pdf")) {
        QPdfWriter pdf(fileName);
        pdf.setPageOrientation(w > h ? QPageLayout::Landscape : QPageLayout::Portrait);
        QPainter p;
        if (!p.begin(&pdf)) {
            error = MapCaption("qsMapExportFailed", "Impossible d'écrire le fichier.");
            return false;
        }
        const QRect page = p.viewport();
        m.DrawTo(p, page.width(), page.height(), true);
        p.end();
        return true;
    }
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        m.DrawTo(p, w, h, true);
    }
    if (!img.save(fileName, "PNG")) {
        error = MapCaption("qsMapExportFailed", "Impossible d'écrire le fichier.");
        return false;
    }
    return true;
}

void TFormMapFrance::ExportMap() {
    QString filter;
    QString file = QFileDialog::getSaveFileName(PanelMap, MapCaption("qsMapTbExport", "Exporter..."), QStringLiteral("carte.png"),
                                                QStringLiteral("PNG (*.png);;SVG (*.svg);;PDF (*.pdf)"), &filter);
    if (file.isEmpty()) return;
    if (QFileInfo(file).suffix().isEmpty())
        file += filter.startsWith(QLatin1String("SVG")) ? ".svg" : filter.startsWith(QLatin1String("PDF")) ? ".pdf" : ".png";
    QString error;
    if (!ExportPicture(file, error) && OnStatusText) OnStatusText(error);
}

void TFormMapFrance::Print(QPrinter& printer) {
    QPainter p;
    if (!p.begin(&printer)) return;
    const QRect page = p.viewport();
    FranceMap->Map.DrawTo(p, page.width(), page.height(), true);
    p.end();
}

void TFormMapFrance::PrintMap() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, PanelMap);
    if (dialog.exec() == QDialog::Accepted) Print(printer);
}
