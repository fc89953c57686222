// Widening a selected town to every town within a radius.
#include "map/france_map.h"

#include <algorithm>

namespace {

// Finds the towns within a radius of the current town and stores them as its widening. SetRadius
// does this for a final radius and RadiusTimerTick for the one being dragged, which is shown but
// not stored. Both clear RadiusTowns and run FindTownNear, whose hits pass through the filter in
// AddRadiusTown; SetRadius then merges the list into the selected town through StoreWidening.
// Radius is in kilometres, while queries and stored radii use 100000 units per kilometre: 20 km
// with a threshold of 2000 gives the query "P>2000 K<2000000".
std::string WideningQuery(bool filtered, int64_t threshold, int64_t radius) {
    std::string q = "K<" + std::to_string(radius);
    return filtered ? "P>" + std::to_string(threshold) + " " + q : q;
}

}  // namespace

void TFranceMap::SetRadius(int km) {
    if (km == Radius) return;
    // The value -1 repeats the search with the present radius, as SetPopulationFilter does. A new
    // radius is kept even when there is no map or current town yet.
    if (km != -1) Radius = km;
    if (!IsLoaded() || FCurrentTown <= kNoTown) return;
    const TGeoPoint p = TownPoint(FCurrentTown);
    int32_t r = 1, t = 0;
    if (!(p == TGeoPoint{0, 0})) {
        const TGeoPoint o = Data.Departements.MapOrigin();
        const int row = int((int64_t(p.Y) - o.Y) / kCellSize), col = int((int64_t(p.X) - o.X) / kCellSize);
        // 20 km becomes 2000000. The product is made in 64 bits and clamped, because above 21474
        // km it would no longer fit in 32.
        r = int32_t(std::clamp<int64_t>(int64_t(Radius) * 100000, 0, INT32_MAX));
        t = PopulationThreshold;
        ClearRadiusTowns();
        // Integer division rounds towards zero, so a point just before the origin would land in
        // cell 0. Such a point is passed as cell -1 instead.
        FindTownNear(p.Y < o.Y ? -1 : row, p.X < o.X ? -1 : col, [this](int64_t town) { AddRadiusTown(town); },
                     WideningQuery(PopulationFiltered, t, r), p);
        if (!CenterOn(p, true, false)) InvalidateSelection(p);
    }
    StoreWidening(r, t, FCurrentTown);
    // Radius 1 stands for the town alone. StoreWidening has to run first because it creates the
    // entry that is reset here. The threshold stays as it is while statistics are active, since
    // they use it too.
    if (Radius == 1) {
        if (TRootTown* root = Selections.Towns.Find(FCurrentTown)) {
            root->Widening.clear();
            root->Radius = 1;
            root->PopulationThreshold = 0;
            root->PopulationFiltered = false;
        }
        if (!Stats.Active) PopulationThreshold = 0;
        ClearRadiusTowns();
    }
    if (Radius < 2) SetTownLabel("%C%", Radius, -1);
    else SetTownLabel("R\xE9gion de :\xA4%C%\xA4rayon : %D% Km%Ds%\xA4%V% Commune%Vs%%Center%", r,
                      int(RadiusTowns.size()));
    Selection("RadiusSelection", FCurrentTown, 0);
}

void TFranceMap::AddRadiusTown(int64_t town) {
    town = int64_t(int32_t(town));  // references travel as 32 bits
    // With statistics active, only towns that belong to them can be part of a widening.
    if (Stats.Active && !Stats.HasTown(town)) return;
    TGeoPoint p;
    if (IsUserTown(town)) {
        p = TownPoint(town);
    } else {
        if (!Data.Communes.ReadAt(town)) return;
        // Key and position are copied now because reading the current town below replaces
        // Data.Communes.Current.
        const uint32_t key = Data.Communes.Current.Key;
        p = {Data.Communes.Current.X, Data.Communes.Current.Y};
        if (!Stats.Active && Options.UseArrnd) {
            // With arrondissements in use, the entry for the whole city is dropped so that it does
            // not stand beside its own parts. If the current town is itself a whole city, the
            // arrondissements are dropped instead.
            if (TGeoCommunes::IsWholeCity(key)) return;
            if (IsTownRecord(FCurrentTown) && Data.Communes.ReadAt(FCurrentTown) &&
                TGeoCommunes::IsWholeCity(Data.Communes.Current.Key) && TGeoCommunes::ArrondissementKind(key) != -1)
                return;
        }
    }
    RadiusTowns.push_back({town, p.X, p.Y});
}

int TFranceMap::StoreWidening(int32_t radiusUnits, int32_t threshold, int64_t town) {
    TRootTown* root = Selections.Towns.Find(town);
    if (!root) {
        TRootTown r;
        r.Town = town;
        if (IsUserTown(town)) {
            if (UserTownLine(town) < int(Data.UserTowns.size())) {
                r.Name = Data.UserTowns[size_t(UserTownLine(town))].Name;
                r.Code = Data.UserTowns[size_t(UserTownLine(town))].Code;
            }
        } else if (Data.Communes.ReadAt(town)) {
            TTownInfo info;
            if (TownInfoOf(Data.Communes.Current.Key, info)) {
                r.Name = info.Name;
                r.Code = info.Dpt.substr(0, 3);
            }
        }
        Selections.Towns.Items.push_back(r);
        // The pointer is taken after push_back, which may move the items; pointers into Items
        // obtained earlier must not be used after it.
        root = &Selections.Towns.Items.back();
    }
    root->Radius = radiusUnits;
    root->PopulationThreshold = threshold;
    root->PopulationFiltered = PopulationFiltered;
    auto inRadius = [&](int64_t t) {
        return std::any_of(RadiusTowns.begin(), RadiusTowns.end(), [&](const TRadiusTown& r) { return r.Town == t; });
    };
    // Runs backwards so that erasing does not shift entries still to be checked. With the next
    // loop, a widening of A, B, C and a radius list of B, D ends as B, D; the town itself is never
    // removed here.
    for (size_t i = root->Widening.size(); i-- > 0;)
        if (root->Widening[i] != town && !inRadius(root->Widening[i])) root->Widening.erase(root->Widening.begin() + long(i));
    for (const TRadiusTown& r : RadiusTowns)
        if (std::find(root->Widening.begin(), root->Widening.end(), r.Town) == root->Widening.end())
            root->Widening.push_back(r.Town);
    // The filtered query can leave out the town itself, for instance one with 800 inhabitants
    // under a threshold of 2000, so it is added back.
    if (PopulationFiltered && !Stats.Active &&
        std::find(root->Widening.begin(), root->Widening.end(), town) == root->Widening.end())
        root->Widening.push_back(town);
    SortWidening(*root);
    return int(root->Widening.size());
}

void TFranceMap::SortWidening(TRootTown& root) {
    std::vector<std::pair<std::string, int64_t>> named;
    for (int64_t t : root.Widening) named.push_back({UpperAZ(TownName(t)), t});
    // Sorts by upper-case name; the stable sort keeps towns of the same name in their previous
    // order.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < named.size(); ++i) root.Widening[i] = named[i].second;
}

void TFranceMap::RadiusTimerTick() {
    // The timer is stopped on entry, so each start leads to a single search.
    RadiusTimer(false);
    if (FCurrentTown <= kNoTown) return;
    const TGeoPoint p = TownPoint(FCurrentTown);
    int32_t n = 1;
    if (!(p == TGeoPoint{0, 0})) {
        const TGeoPoint o = Data.Departements.MapOrigin();
        const int row = int((int64_t(p.Y) - o.Y) / kCellSize), col = int((int64_t(p.X) - o.X) / kCellSize);
        n = DragRadius / 100000 * 100000;
        ClearRadiusTowns();
        FindTownNear(p.Y < o.Y ? -1 : row, p.X < o.X ? -1 : col, [this](int64_t town) { AddRadiusTown(town); },
                     WideningQuery(PopulationFiltered, PopulationThreshold, n), p);
    }
    if (DragRadius < 200001) SetTownLabel("%C%", DragRadius, -1);
    else SetTownLabel("R\xE9gion de :\xA4%C%\xA4rayon : %D% Km%Ds%\xA4%V% Commune%Vs%%Center%", n,
                      int(RadiusTowns.size()));
}

void TFranceMap::SetPopulationFilter(int threshold) {
    if (threshold == PopulationThreshold) return;
    PopulationThreshold = threshold;
    if (!IsLoaded()) return;
    // Without the filter the list of towns does not depend on the threshold, but the colours of
    // the dots can, so a redraw is enough.
    if (PopulationFiltered) SetRadius(-1);
    else if (FCurrentTown > kNoTown) InvalidateSelection({0, 0});
}
