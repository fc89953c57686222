// Painting of the map: layers in the order of the map mode, the hole and
// enclave polygons filled by rule, towns as dots, widenings as circles.
#include "map/france_map.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <limits>

namespace {

// Draws the map through a QPainter: polygon layers first, then town dots and circles, then the
// labels. Paint sets the origin and the clip for the pass and picks the order of the layers from
// the map mode; the layers hand their outlines to DrawPolygons, and towns go to DrawDot. Layers
// painted later cover earlier ones, so the order of the calls decides what stays visible. DrawTo
// paints the same map at another size by changing the view for one Paint call and then putting it
// back.
bool In(int v, std::initializer_list<int> set) {
    for (int s : set)
        if (s == v) return true;
    return false;
}

bool SameText(const std::string& a, const char* b) { return UpperAZ(a) == UpperAZ(b); }

}  // namespace

// Gives an enclave the colour of another departement, following that departement's selection
// rather than the selection of the one whose polygon list holds the enclave.
uint32_t TFranceMap::FillOfDepartement(const std::string& code) {
    int ord = TGeoRegions::DepartementOrdinal(code);
    return Selections.IsDptSelected(ord) ? Options.MapColors.BrushSelected : Options.MapColors.Brush;
}

bool TFranceMap::SeekHasDepartement(int64_t position) const {
    for (const auto& s : SeekResults)
        if (s.Kind == 2 && s.Position == position) return true;
    return false;
}

bool TFranceMap::SeekHasRegion(int64_t position) const {
    for (const auto& s : SeekResults)
        if (s.Kind == 3 && s.Position == position) return true;
    return false;
}

bool TFranceMap::RegionAllSelected(const TGeoRegion& region) const {
    // Without this test a region with no departements would pass the loop and count as selected,
    // and regionsLayer would leave it out.
    if (region.Departements.empty()) return false;
    for (int64_t p : region.Departements)
        if (!Selections.IsDptSelected(OrdinalOfPosition(p))) return false;
    return true;
}

// Kind 0 is the whole country, 1 a departement, 2 a region. With draw false nothing is painted,
// but bounds still receives the screen rectangle of all the polygons. The flags a and b choose the
// plain brush: b false gives the normal fill, b alone the selected fill, both together no fill,
// which leaves just the outline.
void TFranceMap::DrawPolygons(QPainter& p, const TGeoPolygonsArray& polys, bool preSelected, QRect& bounds, int kind,
                              bool draw, bool a, bool b, bool active, const std::string& code, int number,
                              const std::string& regionName) {
    const TMapColors& c = Options.MapColors;
    const bool both = Options.DrawOptions.MapMode == mmBoth;
    // The extremes start inverted so that the first point sets both sides. If no polygon has a
    // point, left stays greater than right and the final test returns a null rectangle.
    int left = std::numeric_limits<int>::max(), top = left, right = std::numeric_limits<int>::min(), bottom = right;
    QPolygon screen;
    for (size_t i = 0; i < polys.size(); ++i) {
        const TGeoPolygon& poly = polys[i];
        screen.resize(int(poly.size()));
        int l = std::numeric_limits<int>::max(), t = l, r = std::numeric_limits<int>::min(), btm = r;
        for (size_t k = 0; k < poly.size(); ++k) {
            QPoint s = MapToScreen(poly[k]);
            screen[int(k)] = s;
            l = std::min(l, s.x());
            t = std::min(t, s.y());
            r = std::max(r, s.x());
            btm = std::max(btm, s.y());
        }
        if (poly.empty()) continue;
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, btm);
        // The bounds are updated before this test, so polygons outside the clip still count in
        // them. The two extra pixels keep a shape whose outline alone reaches into the clip.
        if (!draw || !QRect(QPoint(l, t), QPoint(r, btm)).adjusted(-2, -2, 2, 2).intersects(PaintClip)) continue;

        // Brush by the rule of the layer, then the holes and enclaves by index.
        std::optional<uint32_t> brush;
        // Preselection wins over the a and b flags. When a and b are both set, no branch matches
        // and brush stays empty, so fills painted earlier show through.
        if (preSelected && active) brush = c.BrushPreSelectedActive;
        else if (preSelected) brush = c.BrushPreSelected;
        else if (!b) brush = c.Brush;
        else if (!a) brush = c.BrushSelected;
        int width = PenWidth;
        const int n = int(i);
        if (kind == 0) {
            // These are zero-based positions in the polygon list, so they hold only while the map
            // data keeps its order. A hole is painted as a polygon of its own in the background
            // colour, over the land drawn by a lower index.
            if (In(n, {3, 57, 58, 59, 61, 81, 87, 88})) brush = c.Background;
        } else if (kind == 1) {
            if ((code == "13" && n == 1) || (code == "972" && n == 3) || (code == "973" && n == 1) ||
                (code == "975" && In(n, {1, 2})) || (code == "971" && In(n, {29, 30, 31})))
                brush = c.Background;
            else if (code == "62" && n == 1) brush = FillOfDepartement("59");
            else if (code == "26" && n == 1) brush = FillOfDepartement("84");
            else if (code == "64" && In(n, {1, 2})) brush = FillOfDepartement("65");
            if (both && number > 970) width = ThickPenWidth;
        } else {
            // The name is compared as single-byte text, with \xF4 as one character, so region
            // names must reach this point in that encoding. Ignoring case through UpperAZ covers
            // the lower-case "d'azur".
            if (SameText(regionName, "Provence-Alpes-C\xF4te d'azur") && n == 2) brush = c.Background;
            width = (a && b) ? ThickPenWidth : PenWidth;
            if (both) width = ThickPenWidth;
        }
        // This comes after the hole rules so that it clears their background fill as well.
        // Otherwise the region layer, painted last in this mode, would cover the departements
        // beneath it.
        if (both && a) brush.reset();
        p.setPen(QPen(ToQColor(c.Pen), width));
        if (brush) p.setBrush(ToQColor(*brush));
        else p.setBrush(Qt::NoBrush);
        // Polygons are drawn one by one, so the fill rule cannot cut one out of another; that is
        // left to the index rules above and to the drawing order.
        p.drawPolygon(screen, Qt::OddEvenFill);
    }
    bounds = left <= right ? QRect(QPoint(left, top), QPoint(right, bottom)) : QRect();
}

void TFranceMap::DrawDot(QPainter& p, TGeoPoint pt, int radius, uint32_t pen, uint32_t brush, bool filled) {
    QPoint c = MapToScreen(pt);
    // The square has one pixel of margin on each side: radius 3 gives a side of 9, from centre - 4
    // to centre + 4. It is tested against the clip only when painting to the work image.
    QRect square(c.x() - radius - 1, c.y() - radius - 1, 2 * radius + 3, 2 * radius + 3);
    if (PaintToWork && !square.intersects(PaintClip)) return;
    p.setPen(QPen(ToQColor(pen), PenWidth));
    if (filled) p.setBrush(ToQColor(brush));
    else p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, radius, radius);
}

void TFranceMap::Paint(QPainter& p, const QRect& target, const QRect& clip, bool toWork) {
    const TMapColors& c = Options.MapColors;
    // The background is filled before the checks, so a map that is not loaded yet still leaves a
    // clean area. The checks also protect the divisions by Scale further down.
    p.fillRect(target, ToQColor(c.Background));
    if (!IsLoaded() || Scale <= 0 || Data.Departements.MapWidth() == 0) return;
    PaintClip = clip;
    PaintToWork = toWork;
    p.setRenderHint(QPainter::Antialiasing, true);
    TGeoPoint o = Data.Departements.MapOrigin();
    // The origin is worked out again from Pan on each paint, so a caller that wants another view
    // must set Pan and not just Origin. The subtraction runs in 64 bits before it is narrowed.
    Origin = {int32_t(int64_t(o.X) - Pan.X), int32_t(int64_t(o.Y) - Pan.Y)};
    const TMapMode mode = Options.DrawOptions.MapMode;
    QRect bounds;

    auto departementsLayer = [&](bool drawWanted) {
        for (size_t i = 0; i < Data.DptIndex.size(); ++i) {
            if (!Data.Departements.ReadAt(Data.DptIndex[i].Position)) break;
            const TGeoDepartement d = Data.Departements.Current;
            const int ord = int(i) + 1;
            // With DrawSelections on, selected and preselected departements are left to
            // selectionsLayer, which paints them in their own colours. With it off, departements
            // are drawn in departement mode only; in the other modes the call just measures.
            bool draw = drawWanted && (DrawSelections ? !(Selections.IsDptSelected(ord) ||
                                                          SeekHasDepartement(Data.DptIndex[i].Position))
                                                      : mode == mmDepartements);
            DrawPolygons(p, d.Polygons, false, bounds, 1, draw, false, false, false, d.Code, d.Number, {});
            // The rectangle is stored for departements that were not drawn too, since DrawPolygons
            // measures them all the same.
            if (i < DepartementRects.size()) DepartementRects[i] = bounds;
        }
    };
    auto regionsLayer = [&] {
        Data.Regions.First();
        while (Data.Regions.Next()) {
            const TGeoRegion r = Data.Regions.Current;
            if (DrawSelections && (RegionAllSelected(r) || SeekHasRegion(Data.Regions.CurrentPos))) continue;
            // The flag a is set in the combined mode only, where it makes DrawPolygons drop the
            // brush and draw the region as an outline.
            DrawPolygons(p, r.Polygons, false, bounds, 2, true, mode == mmBoth, false, false, {}, 0, r.Name);
        }
    };
    auto overseasLayer = [&] {
        // Index 96 is ordinal 97, the first overseas departement. The region mode draws these one
        // by one beside its regions.
        for (size_t i = 96; i < Data.DptIndex.size(); ++i) {
            const int ord = int(i) + 1;
            if (Selections.IsDptSelected(ord) || SeekHasDepartement(Data.DptIndex[i].Position)) continue;
            if (!Data.Departements.ReadAt(Data.DptIndex[i].Position)) break;
            const TGeoDepartement d = Data.Departements.Current;
            DrawPolygons(p, d.Polygons, false, bounds, 1, true, false, false, false, d.Code, d.Number, {});
        }
    };
    auto selectionsLayer = [&] {
        if (!DrawSelections) return;
        for (int ord : Selections.Departements) {
            // Ordinals start at 1 and the index at 0. An ordinal out of range or a failed read
            // skips that departement and the loop goes on.
            if (ord < 1 || ord > int(Data.DptIndex.size()) || !Data.Departements.ReadAt(Data.DptIndex[size_t(ord - 1)].Position))
                continue;
            const TGeoDepartement d = Data.Departements.Current;
            DrawPolygons(p, d.Polygons, false, bounds, 1, true, false, true, false, d.Code, d.Number, {});
        }
        // A fully selected region gets both flags, so only a thick outline is added and the
        // departement fills painted just above stay visible.
        if (mode != mmBoth) {
            Data.Regions.First();
            while (Data.Regions.Next()) {
                const TGeoRegion r = Data.Regions.Current;
                if (RegionAllSelected(r))
                    DrawPolygons(p, r.Polygons, false, bounds, 2, true, true, true, false, {}, 0, r.Name);
            }
        }
        auto drawSeek = [&](size_t i, bool active) {
            const TSeekItem& s = SeekResults[i];
            if (s.Kind == 2 && Data.Departements.ReadAt(s.Position)) {
                const TGeoDepartement d = Data.Departements.Current;
                DrawPolygons(p, d.Polygons, true, bounds, 1, true, false, false, active, d.Code, d.Number, {});
            } else if (s.Kind == 3 && Data.Regions.ReadAt(s.Position)) {
                const TGeoRegion r = Data.Regions.Current;
                DrawPolygons(p, r.Polygons, true, bounds, 2, true, false, false, active, {}, 0, r.Name);
            }
        };
        // The current result is drawn after the others so that its active colour and outline are
        // not covered by a neighbour. CurrentSeek may be -1, and then nothing follows the loop.
        for (size_t i = 0; i < SeekResults.size(); ++i)
            if (int(i) != CurrentSeek) drawSeek(i, false);
        if (CurrentSeek >= 0 && CurrentSeek < int(SeekResults.size())) drawSeek(size_t(CurrentSeek), true);
    };

    if (mode == mmFrance) {
        DrawPolygons(p, Data.France.Polygons, false, bounds, 0, true, false, false, false, {}, 0, {});
        selectionsLayer();
    } else if (mode == mmDepartements) {
        departementsLayer(true);
        selectionsLayer();
    } else if (mode == mmRegions) {
        regionsLayer();
        overseasLayer();
        selectionsLayer();
    } else {
        departementsLayer(true);
        selectionsLayer();
        regionsLayer();
    }
    // The country and region modes do not run the departement layer, so its rectangles are
    // measured here without drawing. Once the first one is filled, later paints skip this until
    // the rectangles are cleared.
    if (DepartementRects.empty() || DepartementRects[0].isNull()) departementsLayer(false);

    // Scale is map units per pixel and a kilometre is 100000 units, so TownRadius counts steps of
    // 100 units: 500 at a scale of 10000 gives 500 * 100 / 10000 = 5 pixels.
    const int dot = int(RoundEven(Options.DrawOptions.TownRadius * 100.0 / Scale));
    if (Options.DrawOptions.ShowBigTowns && !Moving && Data.Communes.TownDB) {
        Data.Communes.First();
        std::vector<TGeoCommune> towns;
        while (Data.Communes.Next()) towns.push_back(Data.Communes.Current);
        for (const auto& t : towns) {
            // Coordinates 0,0 mean that the town has no place on the map.
            if (t.X == 0 && t.Y == 0) continue;
            TTownInfo info;
            // A negative BigTown shows every placed town without looking up its population.
            // Otherwise a town with no information is left out, like one below the limit.
            if (Options.DrawOptions.BigTown >= 0 &&
                (!TownInfoOf(t.Key, info) || info.Population < Options.DrawOptions.BigTown))
                continue;
            DrawDot(p, {t.X, t.Y}, dot, c.BigTowns, c.BigTowns, true);
        }
    }
    if (Stats.Active && !Moving) {
        for (const TStatsItem& it : Stats.Items) {
            // The clamp keeps the index between 0 and 100, so the gradient needs 101 entries. The
            // dot is at least 3 pixels in radius, and one more than an ordinary dot when that is 2
            // or larger.
            const uint32_t col = c.TownGradient[size_t(std::clamp(it.Level, 0, 100))];
            DrawDot(p, TownPoint(it.Position), std::max(dot, 2) + 1, col, col, true);
        }
    }
    if (DrawSelections) {
        for (size_t i = 0; i < SeekResults.size(); ++i) {
            const TSeekItem& s = SeekResults[i];
            if (s.Kind > 1) continue;
            uint32_t col = int(i) == CurrentSeek ? c.PreSelectedActiveTowns : c.PreSelectedTowns;
            DrawDot(p, TownPoint(s.Position), dot, col, col, true);
        }
        auto drawTown = [&](int64_t town, int64_t storedRadius, int32_t threshold, const std::vector<int64_t>* widening) {
            const bool current = town == FCurrentTown;
            // Widened towns are shown for the current town when it is not being dragged, and for
            // every selected town while statistics are active.
            if (((current && !Dragging) || Stats.Active) && !Moving && widening) {
                for (int64_t t : *widening) {
                    // A user town, or one whose population is unknown, counts as 1 inhabitant:
                    // with a threshold of 0 it gets the normal colour, with 2000 the filtered one.
                    int32_t pop = 1;
                    if (IsTownRecord(t) && Data.Communes.ReadAt(t)) {
                        TTownInfo info;
                        pop = TownInfoOf(Data.Communes.Current.Key, info) ? info.Population : 1;
                        if (!Data.Communes.TownDB) pop = 1;
                    }
                    int32_t th = Stats.Active ? PopulationThreshold : threshold;
                    uint32_t col = pop < th ? c.ExtendedTownFiltered : c.ExtendedTownNormal;
                    DrawDot(p, TownPoint(t), dot, col, col, true);
                }
            }
            // Radius is in kilometres but stored radii are in map units: 2000000 / 100000 = 20 km,
            // which at a scale of 50000 is a circle of 40 pixels. A stored radius of 1 means no
            // widening and comes out as 0 km.
            const int64_t km = current ? Radius : storedRadius / 100000;
            const int circle = km == 1 ? dot : int(RoundEven(km * 100000.0 / Scale));
            if (!current) {
                DrawDot(p, TownPoint(town), circle, c.SelectedTown, 0, false);
            } else if (Dragging) {
                DrawDot(p, TownPoint(town), circle, c.PreSelectedTowns, c.PreSelectedTowns,
                        Options.DrawOptions.ShowSelectionFilled);
            } else {
                DrawDot(p, TownPoint(town), circle, c.SelectedTownActive, 0, false);
            }
            // The town's own dot is drawn last so that neither the widened towns nor a filled
            // circle hides it.
            uint32_t own = current ? c.SelectedTownActive : c.SelectedTown;
            DrawDot(p, TownPoint(town), dot, own, own, true);
        };
        for (const TRootTown& r : Selections.Towns.Items)
            if (r.Town != FCurrentTown) drawTown(r.Town, r.Radius, r.PopulationThreshold, &r.Widening);
        // The current town comes after the others to stay on top. It is drawn even without an
        // entry in Selections, using radius 1, the live threshold and no widening.
        if (FCurrentTown > kNoTown) {
            const TRootTown* r = Selections.Towns.Find(FCurrentTown);
            drawTown(FCurrentTown, r ? r->Radius : 1, r ? r->PopulationThreshold : PopulationThreshold,
                     r ? &r->Widening : nullptr);
            if (Dragging)
                DrawDot(p, TownPoint(FCurrentTown), int(RoundEven(DragRadius / Scale)), c.SelectedTownActive, 0, false);
        }
    }
    if (!Moving && Labels) Labels->Paint(p, Scale);
}

TViewState TFranceMap::DrawTo(QPainter& p, int width, int height, bool keepView) {
    const TViewState saved = GetViewState();
    const int savedPen = PenWidth, savedThick = ThickPenWidth;
    // The rectangles are in pixels of one view, so they are cleared before painting at the new
    // size and again after the view is restored.
    ClearDepartementRects();
    TViewState used;
    if (IsLoaded() && width > 0 && height > 0) {
        if (keepView && Scale > 0) {
            TGeoPoint a = ScreenToMap(0, 0), b = ScreenToMap(ClientW, ClientH);
            const double old = Scale;
            // The shorter side of the target sets the scale. If the window's 600 pixels of height
            // span 600000 units, a target 400 by 300 gets 600000 / 300 = 2000. The old scale is
            // kept because the offset needs both: 40 pixels at 1000 become 20 at 2000.
            Scale = height < width ? double(b.Y - a.Y) / height : double(b.X - a.X) / width;
            Offset = QPoint(int(RoundEven(old * (Offset.x() / Scale))), int(RoundEven(old * (Offset.y() / Scale))));
        } else {
            // The whole map is fitted with a tenth of the width kept free on both axes: for 1000
            // by 800, m is 100 and 900 by 700 remain. A map 700 pixels wide then starts at (1000 -
            // 700) / 2 = 150.
            const int m = width / 10, availW = width - m, availH = height - m;
            const double w = Data.Departements.MapWidth(), h = Data.Departements.MapHeight();
            Scale = availH < availW ? h / availH : w / availW;
            Offset = QPoint(int((m + availW - RoundEven(w / Scale)) / 2), int((m + availH - RoundEven(h / Scale)) / 2));
            // Paint derives Origin from Pan, so an old pan would shift the centred map.
            Pan = {0, 0};
            Origin = Data.Departements.MapOrigin();
        }
        UpdatePenWidths();
        RelocateLabels();
        // Taken before the view is restored, so the caller gets the view of the picture just
        // drawn. When nothing could be drawn, a default state is returned.
        used = GetViewState();
        Paint(p, QRect(0, 0, width, height), QRect(0, 0, width, height), false);
    }
    Scale = saved.Scale;
    Offset = saved.Offset;
    Origin = saved.Origin;
    Pan = saved.Pan;
    PenWidth = savedPen;
    ThickPenWidth = savedThick;
    ClearDepartementRects();
    RelocateLabels();
    return used;
}
