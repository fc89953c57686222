// Hit testing, the selection rules and the mouse state machine of the map.
#include "map/france_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Turns mouse positions into towns and departements, applies the selection rules and runs the
// mouse modes. In select mode a press goes from MouseDown through a hit test to SelectPlace or
// ToggleDepartement, which change Selections and the current town and then report through
// Selection. One int64_t names either kind of town: a record position, or -1 minus the index for a
// user town. RadiusState links the three mouse handlers: 0 is idle, 1 a circle that follows the
// pointer until the next press, 2 a circle dragged with the button held. The record readers share
// one Current each, so a value needed after another read has to be copied first.
TGeoPoint TFranceMap::TownPoint(int64_t town) {
    if (IsUserTown(town)) {
        int line = UserTownLine(town);
        return line < int(Data.UserTowns.size()) ? Data.UserTowns[size_t(line)].Point : TGeoPoint{};
    }
    if (IsTownRecord(town) && Data.Communes.ReadAt(town)) return {Data.Communes.Current.X, Data.Communes.Current.Y};
    return {};
}

std::string TFranceMap::TownName(int64_t town) {
    if (IsUserTown(town)) {
        int line = UserTownLine(town);
        return line < int(Data.UserTowns.size()) ? Data.UserTowns[size_t(line)].Name : std::string();
    }
    TTownInfo info;
    if (IsTownRecord(town) && Data.Communes.ReadAt(town) && TownInfoOf(Data.Communes.Current.Key, info))
        return info.Name;
    return {};
}

// Searches the cell at row and col first, then either widens in square rings around it or compares
// the hit with the user towns. A row or col outside the grid is allowed and leads to the extra
// records.
int64_t TFranceMap::FindTownNear(int row, int col, const std::function<void(int64_t)>& callback,
                                 const std::string& query, TGeoPoint point) {
    if (!IsLoaded()) return kNoTown;
    const int cols = Data.GridCols(), rows = Data.GridRows();
    // Upper bound on the ring walk: each ring cell costs one, even off the grid. A grid of 10 by
    // 10 gives 300. The test comes after a full ring, so the last ring may overrun it.
    int64_t budget = int64_t(rows) * cols * 3;
    const TCellQuery q = TCellQuery::Parse(query);
    const int64_t k = q.Radius > 0 ? q.Radius : 0;
    TGeoGrid& grid = Data.Grid;
    const TGeoPoint origin = Data.Departements.MapOrigin();

    if (row < 0 || col < 0 || row >= rows || col >= cols) {
        // Outside the grid: the extra record holding the town nearest the point.
        int64_t bestCell = -1, bestD = std::numeric_limits<int64_t>::max();
        int64_t total = grid.RecordCount();
        // Records from rows * cols onward belong to no grid square; the scan covers these alone
        // and stops at the first one that can't be read.
        for (int64_t n = int64_t(rows) * cols; n < total; ++n) {
            if (!grid.ReadCell(n)) break;
            for (const auto& t : grid.Current.Towns) {
                int64_t d = Distance(point, {t.X, t.Y});
                if (d < bestD) {
                    bestD = d;
                    bestCell = n;
                }
            }
        }
        // The scan left Current on the last record it read, so the winning one has to be read
        // again. Record 0 stands in when no town was found.
        grid.ReadCell(bestCell >= 0 ? bestCell : 0);
    } else {
        grid.ReadCellAt(row, col, cols);
    }
    // Must be a copy: the ring walk below overwrites grid.Current, while the index in best refers
    // to the Towns of this cell.
    TGeoGridItem first = grid.Current;
    int best = Data.Communes.SearchCell(point, first, callback, query);

    // The rings are walked for a radius query, or when the first cell gave nothing and the query
    // has Turn set.
    if (q.Radius >= 0 || (best == -1 && q.Turn)) {
        std::vector<std::pair<int64_t, TGeoPoint>> candidates;
        if (best >= 0) candidates.push_back({first.Towns[size_t(best)].Position,
                                             {first.Towns[size_t(best)].X, first.Towns[size_t(best)].Y}});
        int r0 = row, c0 = col;
        for (int i = 1;; i += 2) {
            bool found = false;
            --r0;
            --c0;
            // Side of the ring: 3 on the first pass, then 5, 7 and so on, while the top left
            // corner moves one cell up and left each time.
            const int s = i + 2;
            // Starts at the number of cells in the ring, for example 4 * 3 - 4 = 8, and drops by
            // one for each cell that is off the grid or whose corner lies farther than k. At zero
            // the walk ends.
            int ringCount = 4 * s - 4;
            std::vector<std::pair<int, int>> ring;
            // Top row, right column, bottom row backwards, then left column upwards, each skipping
            // corners already listed. For s = 3 that gives 3 + 2 + 2 + 1 = 8 cells, so no cell is
            // searched twice and the callback isn't called again for the same cell.
            for (int c = 0; c < s; ++c) ring.push_back({r0, c0 + c});
            for (int r = 1; r < s; ++r) ring.push_back({r0 + r, c0 + s - 1});
            for (int c = s - 2; c >= 0; --c) ring.push_back({r0 + s - 1, c0 + c});
            for (int r = s - 2; r >= 1; --r) ring.push_back({r0 + r, c0});
            for (auto [r, c] : ring) {
                if (r < 0 || c < 0 || r >= rows || c >= cols) {
                    --ringCount;
                } else {
                    grid.ReadCellAt(r, c, cols);
                    // Copied so that the hit index still matches this cell's Towns after
                    // SearchCell has run the callback.
                    TGeoGridItem cell = grid.Current;
                    TGeoPoint corner{int32_t(origin.X + int64_t(c) * kCellSize), int32_t(origin.Y + int64_t(r) * kCellSize)};
                    if (Distance(point, corner) > k) --ringCount;
                    // The cell is searched even when its corner was counted out above; the
                    // distance to the corner only decides whether the walk goes on.
                    int hit = Data.Communes.SearchCell(point, cell, callback, query);
                    if (hit >= 0) {
                        candidates.push_back({cell.Towns[size_t(hit)].Position,
                                              {cell.Towns[size_t(hit)].X, cell.Towns[size_t(hit)].Y}});
                        if (k == 0) found = true;
                    }
                }
                --budget;
            }
            if (found || budget < 1 || ringCount <= 0) break;
        }
        for (size_t i = 0; i < Data.UserTowns.size(); ++i) {
            if (Distance(point, Data.UserTowns[i].Point) < q.Radius && callback) {
                // With the population filter on, user towns are reported only when the minimum
                // asked for is at least 0 and below 1; a higher minimum leaves them out.
                bool report = PopulationFiltered ? (q.PopAtLeast >= 0 && q.PopAtLeast < 1) : true;
                // The index becomes a negative town number: index 0 gives -1, index 2 gives -3. In
                // this branch user towns only reach the callback and never become the result.
                if (report) callback(-1 - int64_t(i));
            }
        }
        int64_t result = kNoTown, bestD = std::numeric_limits<int64_t>::max();
        for (auto& [pos, pt] : candidates) {
            int64_t d = Distance(point, pt);
            // The strict comparison keeps the earlier candidate on a tie, so a hit in the starting
            // cell wins over an equally distant one in a ring.
            if (d < bestD) {
                bestD = d;
                result = pos;
            }
        }
        return result;
    }

    int64_t result = best >= 0 ? first.Towns[size_t(best)].Position : kNoTown;
    // Without a hit the distance is the largest value.
    int64_t resultD = best >= 0 ? Distance(point, {first.Towns[size_t(best)].X, first.Towns[size_t(best)].Y})
                                : std::numeric_limits<int64_t>::max();
    int nearest = -1;
    int64_t nearestD = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < Data.UserTowns.size(); ++i) {
        int64_t d = Distance(point, Data.UserTowns[i].Point);
        if (d < nearestD) {
            nearestD = d;
            nearest = int(i);
        }
    }
    // A user town wins only within 3000000 map units, which is 30 in the units of Radius, and only
    // if it is strictly closer than the record town or there is none.
    if (nearest >= 0 && nearestD <= 3000000 && (best == -1 || nearestD < resultD)) result = -1 - int64_t(nearest);
    return result;
}

int64_t TFranceMap::FindTownAt(TGeoPoint p) {
    TGeoPoint o = Data.Departements.MapOrigin();
    // Widened to 64 bits before subtracting, so that coordinates far from the origin can't
    // overflow.
    int64_t row = (int64_t(p.Y) - o.Y) / kCellSize, col = (int64_t(p.X) - o.X) / kCellSize;
    // Integer division rounds toward zero: an offset of -1 would give row 0, inside the grid.
    // Points before the origin are therefore forced to -1, which FindTownNear treats as outside.
    if (p.Y < o.Y) row = -1;
    if (p.X < o.X) col = -1;
    // Clamped before the cast to int, so a huge row or column can't wrap round into a valid one.
    return FindTownNear(int(std::clamp<int64_t>(row, -1, 1 << 20)), int(std::clamp<int64_t>(col, -1, 1 << 20)),
                        nullptr, "", p);
}

// A departement holds a point when an odd number of its polygons do: holes and
// enclaves are polygons of their own, drawn over the outline they cut.
bool TFranceMap::PointInDepartement(TGeoPoint mapPoint, int number) {
    // Ordinals count from 1 while DptIndex counts from 0, hence the range test and the ord - 1
    // below.
    int ord = TGeoData::OrdinalOfNumber(number);
    if (ord < 1 || ord > int(Data.DptIndex.size()) || !Data.Departements.ReadAt(Data.DptIndex[size_t(ord - 1)].Position))
        return false;
    int n = 0;
    for (const auto& poly : Data.Departements.Current.Polygons)
        if (PointInPolygon(poly, mapPoint.X, mapPoint.Y)) ++n;
    return n % 2 == 1;
}

// Tries the index in order and returns the first match as a 1-based ordinal. A miss gives a
// negative number, so callers test for > 0. Each try may read a record and so move
// Data.Departements.Current.
int TFranceMap::DepartementAt(TGeoPoint mapPoint) {
    for (size_t i = 0; i < Data.DptIndex.size(); ++i)
        if (PointInDepartement(mapPoint, int(i) + 1)) return int(i) + 1;
    return -9999;
}

// Besides filling code and label it centres the view on the town. Both strings are cleared first,
// so a town that can't be read leaves them empty and the view where it was.
void TFranceMap::LabelTown(int64_t town, std::string& code, std::string& label, bool forceCentre) {
    code.clear();
    label.clear();
    if (IsUserTown(town)) {
        int line = UserTownLine(town);
        if (line >= int(Data.UserTowns.size())) return;
        const TUserTown& u = Data.UserTowns[size_t(line)];
        code = u.Code;
        label = u.Name + " (" + u.Id + ")";
        CenterOn(u.Point, true, forceCentre);
        return;
    }
    if (!IsTownRecord(town) || !Data.Communes.TownDB || !Data.Communes.ReadAt(town)) return;
    // Copied so that the coordinates for CenterOn hold whatever the lookup in between does to
    // Current.
    TGeoCommune c = Data.Communes.Current;
    TTownInfo info;
    if (TownInfoOf(c.Key, info)) {
        code = info.Dpt;
        label = info.Name + " (" + (info.PostCodes.empty() ? std::string() : info.PostCodes[0]) + ")";
    }
    CenterOn({c.X, c.Y}, true, forceCentre);
}

void TFranceMap::SetCurrentTown(int64_t town) {
    FCurrentTown = town;
    Radius = 0;
    // Stored radii are in map units, 100000 to one step of Radius: 1500000 gives 15. The stored
    // value 1 is a special case and is kept, since dividing it would give 0. A town that isn't in
    // the selection gets 0.
    if (const TRootTown* r = Selections.Towns.Find(town)) Radius = r->Radius == 1 ? 1 : r->Radius / 100000;
}

// The search results and the towns found in the radius around the current
// town go together.
void TFranceMap::ClearSeekResults() {
    // Progress is reported only when there was something to clear.
    if (!SeekResults.empty() || !RadiusTowns.empty()) {
        SeekResults.clear();
        ClearRadiusTowns();
        Progress(3);
    }
    CurrentSeek = -1;
}

void TFranceMap::ResetCurrent() {
    // The items have to be invalidated while they still exist; ClearSeekResults empties the list a
    // few lines down.
    for (int i = 0; i < int(SeekResults.size()); ++i) InvalidateSeekItem(i);
    InvalidateSelection({0, 0});
    FCurrentTown = kNoTown;
    CurrentSeek = -1;
    ClearSeekResults();
    DirtyRect = QRect();
    Radius = 1;
    // While statistics are active the population filter belongs to them and outlives a change of
    // the current town.
    if (!Stats.Active) {
        PopulationThreshold = 0;
        PopulationFiltered = false;
    }
}

void TFranceMap::DeleteCurrentSelection() {
    if (FCurrentTown <= kNoTown) return;
    int64_t town = FCurrentTown;
    InvalidateSelection({0, 0});
    // The current town need not be in the selection list; when it isn't, only the current state is
    // reset.
    int i = Selections.Towns.IndexOf(town);
    if (i >= 0) Selections.Towns.Items.erase(Selections.Towns.Items.begin() + i);
    // Sent before ResetCurrent, with a fixed word in place of a label. The last argument gives the
    // kind of place: 0 for a town, 2 for a departement, 3 for a region.
    Selection("DeleteSelection", town, 0);
    ResetCurrent();
    RebuildLabels();
    InvalidateAll();
}

// Orders the selected departements by name and drops repeated ordinals. An ordinal outside the
// index counts as an empty name and so sorts first.
void TFranceMap::SortDepartements() {
    auto name = [&](int ord) {
        return ord >= 1 && ord <= int(Data.DptIndex.size()) ? UpperAZ(Data.DptIndex[size_t(ord - 1)].Name)
                                                            : std::string();
    };
    std::vector<int>& d = Selections.Departements;
    std::stable_sort(d.begin(), d.end(), [&](int a, int b) { return name(a) < name(b); });
    // Repeats are looked up in the whole kept list and not just next to each other, because two
    // different ordinals with equal names could stand between them.
    std::vector<int> kept;
    kept.reserve(d.size());
    for (int ord : d)
        if (std::find(kept.begin(), kept.end(), ord) == kept.end()) kept.push_back(ord);
    d = std::move(kept);
}

void TFranceMap::SelectAllDepartements(bool all) {
    if (!IsLoaded()) return;
    ResetCurrent();
    if (all) {
        for (int ord = 1; ord <= int(Data.DptIndex.size()); ++ord)
            if (!Selections.IsDptSelected(ord)) {
                Selections.Departements.push_back(ord);
                InvalidateDepartement(ord);
            }
    } else {
        Selections.Departements.clear();
    }
    SortDepartements();
    // The second argument carries 1 or 0 for all or none here, not a record position.
    Selection("SelectDepts", all ? 1 : 0, 2);
    InvalidateAll();
}

// Adds one departement, without duplicates. The label and position are written only when wantLabel
// is set and the ordinal is valid, so callers must not read them otherwise.
void TFranceMap::SelectOneDepartement(int ordinal, bool wantLabel, std::string& label, int64_t& position) {
    if (ordinal < 1 || ordinal > int(Data.DptIndex.size())) return;
    const TDptItem& d = Data.DptIndex[size_t(ordinal - 1)];
    // A selected departement replaces its own towns in the selection, except while statistics are
    // active. SelectPlace applies the reverse rule when a town is chosen.
    if (!Stats.Active) {
        auto& items = Selections.Towns.Items;
        // Walks backwards so that erasing an item doesn't shift those still to be visited; the
        // test before the decrement ends the loop at 0 without wrapping the unsigned index.
        for (size_t i = items.size(); i-- > 0;)
            if (items[i].Code == d.Code) {
                InvalidateSelection(TownPoint(items[i].Town));
                items.erase(items.begin() + long(i));
            }
    }
    if (!Selections.IsDptSelected(ordinal)) Selections.Departements.push_back(ordinal);
    InvalidateDepartement(ordinal);
    if (wantLabel) {
        label = d.Name + " (" + d.Code + ")";
        position = d.Position;
    }
}

// Without shift or multiple selection the new choice replaces the old one; otherwise it is added
// or removed. Ordinals above 96 are handled as departements in the other modes too.
void TFranceMap::ToggleDepartement(int ordinal, int shift) {
    ordinal = TGeoData::OrdinalOfNumber(ordinal);
    if (!IsLoaded() || ordinal < 1 || ordinal > int(Data.DptIndex.size())) return;
    const bool single = !(shift & ssShift) && !Options.MultiSelect;
    const bool townMode = FSelectionMode == smTown || FSelectionMode == smRadiusDragNDrop ||
                          FSelectionMode == SmRadiusClickNClick;
    std::string label;
    int64_t position = 0;
    int kind = 0;
    // The regions that list this departement.
    auto regionsOf = [&](std::vector<TGeoRegion>& out, std::vector<int64_t>& positions) {
        const int64_t dpos = Data.DptIndex[size_t(ordinal - 1)].Position;
        // Walks all regions and leaves Data.Regions on another record, so the matches are copied
        // out together with their positions.
        Data.Regions.First();
        while (Data.Regions.Next())
            for (int64_t p : Data.Regions.Current.Departements)
                if (p == dpos) {
                    out.push_back(Data.Regions.Current);
                    positions.push_back(Data.Regions.CurrentPos);
                    break;
                }
    };
    auto invalidateRegion = [&](const TGeoRegion& r) {
        for (int64_t p : r.Departements) InvalidateDepartementAt(p);
    };
    if (single) {
        // The old departements must be invalidated before the list is cleared, or they would keep
        // their selected look on screen.
        for (int d : Selections.Departements) InvalidateDepartement(d);
        Selections.Departements.clear();
        if (FSelectionMode == smDepartement || ordinal > 96) {
            SelectOneDepartement(ordinal, true, label, position);
            kind = 2;
        }
        if (FSelectionMode == smRegion) {
            std::vector<TGeoRegion> regions;
            std::vector<int64_t> positions;
            regionsOf(regions, positions);
            for (size_t i = 0; i < regions.size(); ++i) {
                std::string ignored;
                int64_t ignoredPos;
                // Regions list departements by record position, while the selection holds
                // ordinals, hence the conversion. The two ignored variables stay unwritten because
                // no label is asked for.
                for (int64_t p : regions[i].Departements) SelectOneDepartement(OrdinalOfPosition(p), false, ignored, ignoredPos);
                label = regions[i].Name;
                position = positions[i];
            }
            kind = 3;
        }
    } else if (FSelectionMode == smDepartement || ordinal > 96 || (WorkingKind == 2 && townMode)) {
        kind = 2;
        std::vector<TGeoRegion> regions;
        std::vector<int64_t> positions;
        regionsOf(regions, positions);
        if (!Selections.IsDptSelected(ordinal)) {
            SelectOneDepartement(ordinal, true, label, position);
            // Tested after the addition: if this departement completed a region, the whole region
            // has to be repainted.
            for (auto& r : regions)
                if (RegionAllSelected(r)) invalidateRegion(r);
        } else {
            // Tested before the removal: a region that is still complete is about to lose that
            // state, and afterwards the test could no longer tell.
            for (auto& r : regions)
                if (RegionAllSelected(r)) invalidateRegion(r);
            Selections.RemoveDpt(ordinal);
            Selection("DeleteSelection", FCurrentTown, 2);
        }
    } else if (FSelectionMode == smRegion || (WorkingKind == 3 && townMode)) {
        kind = 3;
        std::vector<TGeoRegion> regions;
        std::vector<int64_t> positions;
        regionsOf(regions, positions);
        for (size_t i = 0; i < regions.size(); ++i) {
            bool added = false;
            // Each departement is switched on its own. With one of three already selected, that
            // one is dropped and the other two are added.
            for (int64_t p : regions[i].Departements) {
                int ord = OrdinalOfPosition(p);
                if (Selections.IsDptSelected(ord)) {
                    Selections.RemoveDpt(ord);
                } else {
                    std::string ignored;
                    int64_t ignoredPos;
                    SelectOneDepartement(ord, false, ignored, ignoredPos);
                    added = true;
                }
                InvalidateDepartement(ord);
            }
            // A region that only lost departements sets no label, so the report below goes out
            // with the empty one.
            if (added) {
                label = regions[i].Name;
                position = positions[i];
            }
        }
    }
    // Clears the current town and the search results before the new choice is reported.
    ResetCurrent();
    Selection(label, position, kind);
    InvalidateDepartement(ordinal);
    RebuildLabels();
    SortDepartements();
}

// Kind 2 selects a departement, kind 3 a region, and everything else a town, taken from the item
// if there is one and from the argument if not.
void TFranceMap::SelectPlace(const TSeekItem* item, int64_t town, int shift) {
    if (!IsLoaded()) return;
    const int savedKind = WorkingKind;
    if (item && item->Kind == 2) {
        // ToggleDepartement reads WorkingKind in the town modes to choose between departement and
        // region. It is set just for this call and put back at the end.
        WorkingKind = 2;
        if (Data.Departements.ReadAt(item->Position)) {
            const TGeoDepartement d = Data.Departements.Current;
            std::string label = d.Name + " (" + d.Code + ")";
            ToggleDepartement(TGeoData::OrdinalOfNumber(d.Number), shift);
            InvalidateDepartementAt(item->Position);
            ResetCurrent();
            Selection(label, item->Position, 2);
        }
    } else if (item && item->Kind == 3) {
        WorkingKind = 3;
        if (Data.Regions.ReadAt(item->Position)) {
            // Copied because ToggleDepartement may walk all regions and so change Current.
            const TGeoRegion r = Data.Regions.Current;
            // The region is passed on through its first departement; ToggleDepartement finds the
            // regions that list it.
            if (!r.Codes.empty()) ToggleDepartement(TGeoRegions::DepartementOrdinal(r.Codes[0]), shift);
            for (int64_t p : r.Departements) InvalidateDepartementAt(p);
            ResetCurrent();
            Selection(r.Name, item->Position, 3);
        }
    } else {
        if (item) town = item->Position;
        // Has to come before ResetCurrent, which forgets the old town.
        InvalidateTown(FCurrentTown);
        ResetCurrent();
        std::string code, label;
        // Also centres the map on the town and yields the departement code needed below.
        LabelTown(town, code, label);
        if (!Stats.Active) {
            int ord = TGeoRegions::DepartementOrdinal(code);
            // Choosing a town takes its departement out of the selection, so the two aren't
            // selected together.
            if (Selections.IsDptSelected(ord)) {
                Selections.RemoveDpt(ord);
                InvalidateDepartement(ord);
            }
        }
        // Set after ResetCurrent, which would have cleared it, and before the radius is restored.
        FCurrentTown = town;
        RestoreTownRadius(town);
        InvalidateTown(town);
        Selection(label, town, 0);
    }
    RebuildLabels();
    WorkingKind = savedKind;
    if (OnFocus) OnFocus();
}

// ---------------------------------------------------------------- modes
int TFranceMap::CursorForMode() const {
    switch (FMouseMode) {
    case mmZoom:
        // In this work mode the mouse button decides the zoom direction, so one cursor serves
        // both.
        if (Options.MenuOptions.WorkMode == wmLeftRight) return crZoom;
        return FZoomOut ? crZoomMinus : crZoomPlus;
    case mmMove:
        return Moving ? crHandClose : crHandOpen;
    case mmSelect:
        return crMapCross;
    default:
        return crMapDefault;
    }
}

void TFranceMap::SetMouseMode(TMouseMode mode) {
    if (mode == FMouseMode) return;
    // Entering or leaving the move mode repaints the whole map; other changes of mode only change
    // the cursor.
    const bool moveChange = mode == mmMove || FMouseMode == mmMove;
    FMouseMode = mode;
    if (OnCursor) OnCursor(CursorForMode());
    if (moveChange) InvalidateAll();
    Progress(0);
}

void TFranceMap::SetSelectionMode(TSelectionMode mode) {
    if (mode == FSelectionMode) return;
    FSelectionMode = mode;
    // The numeric value of the mode doubles as the kind of place that MouseMove and
    // ToggleDepartement test, so the enum values must agree with those numbers.
    WorkingKind = int(mode);
    if (IsLoaded()) {
        RebuildLabels();
        InvalidateAll();
        Progress(1);
    }
}

void TFranceMap::SetZoomOut(bool out) {
    FZoomOut = out;
    if (FMouseMode == mmZoom && OnCursor) OnCursor(out ? crZoomMinus : crZoomPlus);
}

// Picks the resize cursor that lies along the line between the two points. The arctangent stays
// between -90 and 90, so opposite directions share a cursor.
int TFranceMap::DirectionCursor(TGeoPoint from, TGeoPoint to) const {
    QPoint a = MapToScreen(from), b = MapToScreen(to);
    // A vertical line is given 90 directly to avoid dividing by zero. Screen y grows downward:
    // from (100,100) to (150,150) the angle is 45, which gives the NWSE cursor, and to (150,50) it
    // is -45, which gives NESW.
    double angle = a.x() == b.x() ? 90.0 : std::atan(double(b.y() - a.y()) / double(b.x() - a.x())) * 180.0 / M_PI;
    if (angle > -22.5 && angle <= 22.5) return crSizeWE;
    if (angle >= -67.5 && angle <= -22.5) return crSizeNESW;
    if ((angle >= -90 && angle < -67.5) || (angle > 67.5 && angle <= 90)) return crSizeNS;
    if (angle > 22.5 && angle <= 67.5) return crSizeNWSE;
    return crMapCross;
}

// Brings back the radius and filter stored with a selected town; one that isn't selected starts
// with radius 1. Active statistics keep their own population threshold in both cases.
void TFranceMap::RestoreTownRadius(int64_t town) {
    if (town <= kNoTown) return;
    if (const TRootTown* r = Selections.Towns.Find(town)) {
        Radius = r->Radius == 1 ? 1 : r->Radius / 100000;
        if (!Stats.Active) PopulationThreshold = r->PopulationThreshold;
        PopulationFiltered = r->PopulationFiltered;
    } else {
        Radius = 1;
        if (!Stats.Active) PopulationThreshold = 0;
    }
    SetRadius(-1);
}

// Finds a selected town whose circle passes near the point. The first match in the list wins, and
// position and radius stay untouched when there is none.
int64_t TFranceMap::FindRadiusEdge(TGeoPoint point, bool fixed, TGeoPoint& position, int32_t& radius) {
    for (const TRootTown& r : Selections.Towns.Items) {
        if (r.Radius <= 1) continue;
        const TGeoPoint centre = TownPoint(r.Town);
        // With fixed set, a ring of 400000 around the centre is tested instead of the town's own
        // circle.
        const int32_t target = fixed ? 400000 : r.Radius;
        // The tolerance is 100000 to each side: a radius of 1000000 is hit at distances from
        // 900000 to 1100000.
        if (std::llabs(Distance(point, centre) - target) <= 100000) {
            position = centre;
            radius = target;
            return r.Town;
        }
    }
    return kNoTown;
}

// ---------------------------------------------------------------- mouse
bool TFranceMap::MouseDown(TMapButton button, int shift, int x, int y) {
    if (!IsLoaded() || Scale <= 0) return false;
    // Drops a press that follows closely on the closing of the popup, so that it doesn't act on
    // the map too.
    if (PopupClosedAt > 0 && Now() - PopupClosedAt < 151) return false;
    if (OnFocus) OnFocus();
    LastMapPoint = ScreenToMap(x, y);
    if (button == mbRight && Options.MenuOptions.WorkMode == wmLeftPopup) return true;
    // Second press of the click and click mode: it ends the circle, fixes the radius and does
    // nothing else.
    if (RadiusState == 1 && FSelectionMode == SmRadiusClickNClick) {
        if (OnCursor) OnCursor(crMapCross);
        RadiusState = 0;
        RadiusTimer(false);
        Dragging = false;
        InvalidateSelection({0, 0});
        // Integer division drops the rest, so 250000 becomes 2.
        SetRadius(DragRadius / 100000);
        std::string code, label;
        LabelTown(FCurrentTown, code, label);
        SetTownLabel(label + "%Left%", Radius, int(RadiusTowns.size()));
        Selection(label, FCurrentTown, 0);
        return false;
    }
    switch (FMouseMode) {
    case mmZoom:
        if (button == mbMiddle) break;
        // The last argument of Zoom is true for zooming in: the left button here, or either work
        // mode's equivalent of FZoomOut being off below.
        if (Options.MenuOptions.WorkMode == wmLeftRight) Zoom(x, y, button == mbLeft);
        else if (button == mbLeft) Zoom(x, y, !FZoomOut);
        break;
    case mmMove:
        if (button == mbLeft) {
            Moving = true;
            if (OnCursor) OnCursor(crHandClose);
            InvalidateAll();
        }
        break;
    case mmSelect: {
        if (!PointInBox(LastMapPoint) && !FarOutside(LastMapPoint)) break;
        // The order matters: a search result under the pointer is tried first and for all buttons,
        // before anything but the left button is turned away.
        if (PickSeekResult(x, y) || button != mbLeft) break;
        Message("1", 2);
        const bool townMode = FSelectionMode == smTown || FSelectionMode == smRadiusDragNDrop ||
                              FSelectionMode == SmRadiusClickNClick;
        const bool multiple = ((shift & ssShift) || Options.MultiSelect) && !townMode;
        if (townMode && !multiple && WorkingKind != 2 && WorkingKind != 3) {
            TGeoPoint centre;
            int32_t radius = 0;
            // Three tries in order: the town's own circle, which starts a drag, then the fixed
            // ring, which only selects the town, and last the nearest town.
            int64_t town = FindRadiusEdge(LastMapPoint, false, centre, radius);
            if (town > kNoTown) {
                SelectPlace(nullptr, town, shift);
                // From here on the anchor is the centre of the town and not the pressed point, so
                // MouseMove measures the radius from the centre. It is set after SelectPlace, as
                // are the drag fields.
                LastMapPoint = centre;
                Dragging = true;
                DragRadius = radius;
                InvalidateSelection(LastMapPoint);
                RadiusState = FSelectionMode == SmRadiusClickNClick ? 1 : 2;
            } else if ((town = FindRadiusEdge(LastMapPoint, true, centre, radius)) > kNoTown) {
                SelectPlace(nullptr, town, shift);
            } else {
                int64_t town = FindTownAt(LastMapPoint);
                if (town > kNoTown) SelectPlace(nullptr, town, shift);
            }
        } else {
            TMapLabelHit hit;
            bool onLabel = Labels && Labels->LabelAt(QPoint(x, y), hit);
            if (FCurrentTown > kNoTown) InvalidateTown(FCurrentTown);
            ResetCurrent();
            // A label of kind 1 doesn't decide the choice; the departement is then found from the
            // point itself. Labels of kind 2 and 3 win over the shape beneath them.
            if (!onLabel || hit.Kind == 1) {
                int ord = DepartementAt(LastMapPoint);
                if (ord > 0) ToggleDepartement(ord, shift);
            } else if (hit.Kind == 2) {
                ToggleDepartement(TGeoData::OrdinalOfNumber(int(hit.Place)), shift);
            } else if (hit.Kind == 3) {
                ToggleDepartement(TGeoRegions::DepartementOrdinal(hit.FirstCode), shift);
            }
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void TFranceMap::MouseMove(int shift, int x, int y) {
    if (!IsLoaded() || Scale <= 0) return;
    // The first move after the popup closes only clears the mark. Presses from then on are no
    // longer held back by the time test in MouseDown.
    if (PopupClosedAt > 0) {
        PopupClosedAt = 0;
        return;
    }
    const bool left = shift & ssLeft;
    const TGeoPoint here = ScreenToMap(x, y);
    if (FMouseMode == mmMove && left) {
        if (OnCursor) OnCursor(crHandClose);
        MoveViewTo(x, y);
        return;
    }
    const bool radiusMode = FSelectionMode == smRadiusDragNDrop || FSelectionMode == SmRadiusClickNClick;
    if (FMouseMode == mmSelect && left && radiusMode && RadiusState == 0 && FCurrentTown > kNoTown) {
        TGeoPoint centre;
        int32_t radius = 0;
        if (FindRadiusEdge(here, false, centre, radius) > kNoTown) {
            // Near an existing circle the drag takes over its radius, but RadiusState stays 0.
            DragRadius = radius;
        } else if (Distance(here, LastMapPoint) > 300000) {
            Dragging = true;
            DragRadius = 1;
            InvalidateSelection({0, 0});
            RadiusState = FSelectionMode == SmRadiusClickNClick ? 1 : 2;
        }
    }
    if (FMouseMode == mmSelect && ((left && FSelectionMode == smRadiusDragNDrop && RadiusState == 2) ||
                                   (RadiusState == 1 && FSelectionMode == SmRadiusClickNClick))) {
        RadiusTimer(false);
        // Limited to 5000000, which is a Radius of 50. The minimum is taken in 64 bits, so the
        // cast to 32 bits can't overflow.
        DragRadius = int32_t(std::min<int64_t>(Distance(LastMapPoint, here), 5000000));
        InvalidateDragCircle();
        // Below 200001 the label shows no radius. The -1 stands where the finished circle passes
        // its number of towns.
        if (DragRadius < 200001) SetTownLabel("%C%", DragRadius, -1);
        else SetTownLabel("R\xE9gion de :\xA4%C%\xA4rayon : %D% Km%Ds%%Center%", DragRadius, -1);
        RadiusTimer(true);
        if (OnCursor) OnCursor(DirectionCursor(LastMapPoint, here));
        return;
    }
    // Hover.
    if (FMouseMode == mmSelect && FSelectionMode == smRadiusDragNDrop && RadiusState == 0 && !left &&
        !(shift & ssShift) && OnCursor) {
        TGeoPoint centre;
        int32_t radius = 0;
        OnCursor(FindRadiusEdge(here, false, centre, radius) > kNoTown ? DirectionCursor(centre, here) : crMapCross);
    }
    // Reached only when no circle is being drawn, since that branch has returned; the anchor at
    // the town's centre therefore survives the whole drag.
    LastMapPoint = here;
    if (!PointInBox(here) && !FarOutside(here)) {
        Message("[\xB7\xB7\xB7]", 1);
        return;
    }
    TMapLabelHit hit;
    // Over a label the hover message is left as it was.
    if (Labels && Labels->LabelAt(QPoint(x, y), hit)) return;
    switch (WorkingKind) {
    case 1:
    case 4:
    case 5: {
        int64_t town = FindTownAt(here);
        std::string text = "\xB7\xB7\xB7";
        if (IsUserTown(town)) {
            // The number came from the loop over UserTowns in FindTownNear, so turning it back
            // gives a valid index.
            const TUserTown& u = Data.UserTowns[size_t(UserTownLine(town))];
            text = u.Name + " (" + u.Id + ")";
        } else if (IsTownRecord(town) && Data.Communes.ReadAt(town)) {
            TTownInfo info;
            if (TownInfoOf(Data.Communes.Current.Key, info) && !info.Name.empty())
                text = info.Name + " (" + (info.PostCodes.empty() ? std::string() : info.PostCodes[0]) + ")";
        }
        Message(text, 1);
        break;
    }
    case 2: {
        int ord = DepartementAt(here);
        if (ord > 0) Message(Data.DptIndex[size_t(ord - 1)].Name + " (" + Data.DptIndex[size_t(ord - 1)].Code + ")", 1);
        break;
    }
    case 3: {
        int ord = DepartementAt(here);
        if (ord <= 0) break;
        std::string text = Data.DptIndex[size_t(ord - 1)].Name;
        // The region's name replaces the departement's only if there is a region and both records
        // can be read.
        if (Data.Departements.ReadAt(Data.DptIndex[size_t(ord - 1)].Position) && Data.Departements.Current.RegionPos != -1 &&
            Data.Regions.ReadAt(Data.Departements.Current.RegionPos))
            text = Data.Regions.Current.Name;
        Message(text, 1);
        break;
    }
    default:
        break;
    }
}

// Ends a move or a circle dragged with the button held. RadiusState 1 isn't touched, so in the
// click and click mode the circle goes on following the pointer after the release.
void TFranceMap::MouseUp(TMapButton button, int shift, int x, int y) {
    if (PopupClosedAt > 0) {
        PopupClosedAt = 0;
        return;
    }
    if (!IsLoaded()) return;
    if (FMouseMode == mmMove) {
        Moving = false;
        if (OnCursor) OnCursor(crHandOpen);
        InvalidateAll();
    } else if (FMouseMode == mmSelect && FSelectionMode == smRadiusDragNDrop && RadiusState == 2) {
        if (OnCursor) OnCursor(crMapCross);
        RadiusTimer(false);
        Dragging = false;
        InvalidateSelection({0, 0});
        // A drag shorter than 100000 gives a radius of 0 here.
        SetRadius(DragRadius / 100000);
        Selection("", FCurrentTown, 0);
        RadiusState = 0;
    }
}

// Records the state and passes it on; without a callback only the flag changes.
void TFranceMap::RadiusTimer(bool run) {
    RadiusTimerActive = run;
    if (OnRadiusTimer) OnRadiusTimer(run);
}
