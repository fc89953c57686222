// Statistics items on the map, selection editing, and how the map reacts to
// a new set of options.
#include "map/france_map.h"
#include "map/geo_helpers.h"

#include <algorithm>
#include <cstdio>

void TFranceMap::SetStatsActive(bool on) {
    if (Stats.Active == on) return;
    Stats.Active = on;
    if (!on) ClearLabels();
    InvalidateAll();
}

void TFranceMap::StatsClear() {
    Stats.Items.clear();
    Stats.Departements.clear();
    Stats.Buffer.clear();
    ClearLabels();
    InvalidateAll();
}

void TFranceMap::StatsBeginBatch() {
    Stats.Batch = true;
    Stats.Buffer.clear();
    if (OnProgress) {
        ProgressCounter = 0;
        Progress(5);
    }
}

bool TFranceMap::StatsAddTown(uint32_t key, int level, int value) {
    int64_t position = Data.Communes.FindByKey(key);
    if (position < 0) return false;
    if (!Options.UseArrnd) {
        const int kind = TGeoCommunes::ArrondissementKind(key);
        static const uint32_t cities[3] = {0x75056, 0x69123, 0x13055};
        if (kind >= 1 && kind <= 3 && CityRecords[kind - 1] >= 0) {
            position = CityRecords[kind - 1];
            key = cities[kind - 1];
        }
    }
    if (!Data.Communes.TownDB) return false;
    TTownInfo info;
    if (!Data.Communes.TownDB->GetTown(key, info)) info = {};
    if (!Options.UseArrnd) ReplaceText(info.Name, " (tous arrondissements)", "");
    TStatsItem item{position, std::clamp(level, 0, 100), UpperAZ(info.Name + "\xA4" + info.Dpt), value};
    if (OnProgress && ++ProgressCounter % 100 == 0) Progress(6);
    const int before = int(Stats.Items.size());
    if (Stats.Batch) {
        char pad[16];
        std::snprintf(pad, sizeof pad, "%03d", item.Level);
        Stats.Buffer.push_back({pad, std::move(item)});
        return false;
    }
    if (Stats.HasTown(position)) return false;
    // just after the last item whose level is lower
    auto at = std::lower_bound(Stats.Items.begin(), Stats.Items.end(), item.Level,
                          [](const TStatsItem& it, int level) { return it.Level < level; });
    Stats.Items.insert(at, std::move(item));
    InvalidateAll();
    return int(Stats.Items.size()) != before;
}

void TFranceMap::StatsEndBatch() {
    Stats.Batch = false;
    std::stable_sort(Stats.Buffer.begin(), Stats.Buffer.end(),
                     [](const auto& a, const auto& b) { return UpperAZ(a.first) < UpperAZ(b.first); });
    for (auto& [level, item] : Stats.Buffer) Stats.Items.push_back(std::move(item));
    Stats.Buffer.clear();
    InvalidateAll();
    if (OnProgress) Progress(7);
}

// ---------------------------------------------------------------- selections
void TFranceMap::DeleteSelection(int index, bool departement) {
    if (departement) {
        if (index < 0 || index >= int(Selections.Departements.size())) return;
        InvalidateDepartement(Selections.Departements[size_t(index)]);
        Selections.Departements.erase(Selections.Departements.begin() + index);
        Selection("DeleteSelection", FCurrentTown, 2);
        return;
    }
    if (index < 0 || index >= Selections.Towns.Count()) return;
    Selections.Towns.Items.erase(Selections.Towns.Items.begin() + index);
    ResetCurrent();
    InvalidateAll();
    RebuildLabels();
    Selection("DeleteSelection", FCurrentTown, 0);
}

void TFranceMap::DeleteAllSelections() {
    for (int i = Selections.Towns.Count() - 1; i >= 0; --i) DeleteSelection(i, false);
    for (int i = int(Selections.Departements.size()) - 1; i >= 0; --i) DeleteSelection(i, true);
    InvalidateAll();
}

void TFranceMap::DeleteTown(int64_t town) {
    if (town <= kNoTown) return;
    const int i = Selections.Towns.IndexOf(town);
    if (i >= 0) DeleteSelection(i, false);
}

void TFranceMap::ReapplySelectedTown(int64_t town) {
    if (town <= kNoTown) return;
    for (const TRootTown& r : Selections.Towns.Items)
        if (r.Town == town) {
            SelectPlace(nullptr, town);
            return;
        }
}

// ---------------------------------------------------------------- options
void TFranceMap::ApplyOptions(const TMapOptions& source) {
    const TMapOptions old = Options;
    Options.Assign(source);
    Options.DatasPath = old.DatasPath;  // a new folder is loaded through SetDatasPath
    const TMenuOptions &a = old.MenuOptions, &b = Options.MenuOptions;
    if (a.WorkMode != b.WorkMode || a.ShowZoomX2 != b.ShowZoomX2 || a.ShowMouseMode != b.ShowMouseMode ||
        a.ShowSelectionEdition != b.ShowSelectionEdition || a.ShowDefinedZoom != b.ShowDefinedZoom) {
        Menu = RebuildPopupMenu();
        if (OnCursor && FMouseMode == mmZoom) OnCursor(CursorForMode());
    }
    if (old.Hints.Active != Options.Hints.Active) RebuildLabels();
    UpdatePenWidths();
    InvalidateAll();
    if (OnThumbnailRepaint) OnThumbnailRepaint();
}
