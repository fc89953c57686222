#include "map/france_map.h"

#include <QDebug>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

TMapMenuItem* TMapMenuItem::FindTag(int tag) {
    if (Tag == tag) return this;
    for (auto& i : Items)
        if (TMapMenuItem* f = i.FindTag(tag)) return f;
    return nullptr;
}

void TMapColors::RebuildGradients() {
    auto build = [&](uint32_t base, std::array<uint32_t, 101>& table) {
        THLS c = ColorToHLS(base);
        for (int i = 0; i <= 100; ++i) {
            int l = Lighten ? c.L + int(RoundEven((215 - c.L) * i / 100.0)) : c.L - int(RoundEven((c.L - 50) * i / 100.0));
            table[size_t(i)] = HLSToColor(c.H, l, c.S);
        }
    };
    build(StatsTowns, TownGradient);
    build(StatsDpts, DptGradient);
}

TFranceMap::TFranceMap() : HintLabels(std::make_unique<TMapLabels>(*this)) {
    DepartementRects.assign(102, QRect());
    Labels = HintLabels.get();
}

TFranceMap::~TFranceMap() = default;

int64_t TFranceMap::Now() const {
    if (TickCount) return TickCount();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

QColor TFranceMap::ToQColor(uint32_t color) {
    if (color & 0x80000000u) {  // the system colours the map's defaults use
        switch (color & 0xFF) {
        case 5: return QColor(255, 255, 255);   // window
        case 8: case 23: return QColor(0, 0, 0);  // window text, tool-tip text
        case 15: return QColor(0xF0, 0xF0, 0xF0);  // button face
        case 16: return QColor(0xA0, 0xA0, 0xA0);  // button shadow
        case 24: return QColor(0xFF, 0xFF, 0xE1);  // tool-tip background
        default: return QColor(0xC0, 0xC0, 0xC0);
        }
    }
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// ---------------------------------------------------------------- data
bool TFranceMap::SetDatasPath(const std::string& folder, std::string& error) {
    if (!Data.Load(folder, error)) return false;
    Options.DatasPath = folder;
    Data.Communes.UseArrnd = Options.UseArrnd;
    ResetCurrent();
    Selections = {};
    FindCityRecords();
    Menu = RebuildPopupMenu();
    Scale = 0;
    SetClientSize(ClientW, ClientH);
    return true;
}

void TFranceMap::SetTownDB(TTownDB* db) { Data.Communes.TownDB = db; }

void TFranceMap::SetUseArrnd(bool on) {
    Options.UseArrnd = on;
    Data.Communes.UseArrnd = on;
}

bool TFranceMap::TownInfoOf(uint32_t key, TTownInfo& info) {
    if (!Data.Communes.TownDB || !Data.Communes.TownDB->GetTown(key, info)) return false;
    if (!Options.UseArrnd) ReplaceText(info.Name, " (tous arrondissements)", "");
    return true;
}

void TFranceMap::FindCityRecords() {
    const uint32_t keys[3] = {0x75056, 0x69123, 0x13055};
    for (int i = 0; i < 3; ++i) CityRecords[i] = Data.Communes.FindByKey(keys[i]);
}

// ---------------------------------------------------------------- view
TGeoPoint TFranceMap::ScreenToMap(int px, int py) const {
    return {Clamp32(RoundEven((px - Offset.x()) * Scale) + Origin.X),
            Clamp32(RoundEven((py - Offset.y()) * Scale) + Origin.Y)};
}

QPoint TFranceMap::MapToScreen(TGeoPoint p) const {
    if (Scale <= 0) return {0, 0};
    auto c = [](double v) { return int(std::clamp(v, -1.0e9, 1.0e9)); };
    return {c(double(RoundEven((double(p.X) - Origin.X) / Scale)) + Offset.x()),
            c(double(RoundEven((double(p.Y) - Origin.Y) / Scale)) + Offset.y())};
}

void TFranceMap::UpdatePenWidths() {
    PenWidth = 1;
    ThickPenWidth = 2;
    if (Options.DrawOptions.PenWidthProportional && Scale != 0) {
        PenWidth = std::max<int>(1, int(RoundEven(50000.0 / Scale)));
        ThickPenWidth = 2 * PenWidth;
    }
}

void TFranceMap::ClearDepartementRects() { DepartementRects.assign(102, QRect()); }

void TFranceMap::AfterViewChange(bool labels) {
    // Only the view moved: the labels keep their texts and their order (a
    // label raised by the pointer stays on top), at their new places.
    if (labels) RelocateLabels();
    ClearDepartementRects();
    if (OnThumbnailRepaint) OnThumbnailRepaint();
    InvalidateAll();
}

bool TFranceMap::PointInBox(TGeoPoint p) const {
    TGeoPoint o = Data.Departements.MapOrigin(), c = Data.Departements.MapCorner();
    return p.X >= o.X && p.X <= c.X && p.Y >= o.Y && p.Y <= c.Y;
}

bool TFranceMap::FarOutside(TGeoPoint p) const {
    TGeoPoint o = Data.Departements.MapOrigin(), c = Data.Departements.MapCorner();
    const int64_t far = 200000000;
    return int64_t(o.X) - p.X > far || int64_t(p.X) - c.X > far || int64_t(o.Y) - p.Y > far ||
           int64_t(p.Y) - c.Y > far;
}

void TFranceMap::SetClientSize(int width, int height) {
    ClientW = width;
    ClientH = height;
    ClearDepartementRects();
    if (!IsLoaded() || !HasUsableSize()) return;
    bool inside = Scale != 0 && ((PointInBox(ScreenToMap(0, 0)) && PointInBox(ScreenToMap(ClientW, ClientH))) ||
                                 FarOutside(LastMapPoint));
    if (!inside || Scale == 0) FitWholeMap(true);
}

void TFranceMap::FitWholeMap(bool adjust) {
    if (!IsLoaded() || !HasUsableSize()) return;
    const int availW = ClientW - Margin, availH = ClientH - Margin;
    const double w = Data.Departements.MapWidth(), h = Data.Departements.MapHeight();
    auto place = [&] {
        Offset = QPoint(int((Margin + availW - RoundEven(w / Scale)) / 2),
                        int((Margin + availH - RoundEven(h / Scale)) / 2));
        Pan = {0, 0};
        Origin = Data.Departements.MapOrigin();
    };
    if (adjust) {
        Scale = availH < availW ? h / availH : w / availW;
        place();
        const int lo = Margin / 2 - 2;
        QPoint tl = MapToScreen(Data.Departements.MapOrigin()), br = MapToScreen(Data.Departements.MapCorner());
        if (tl.x() < lo || tl.y() < lo || br.x() > ClientW - Margin / 2 + 2 || br.y() > ClientH - Margin / 2 + 2)
            Scale = availH < availW ? w / availW : h / availH;
    }
    if (Scale <= 0) return;
    place();
    // The outlines of the whole map, not those of the view it leaves.
    UpdatePenWidths();
    AfterViewChange();
    TGeoPoint o = Data.Departements.MapOrigin(), c = Data.Departements.MapCorner();
    ViewExtent = {o.X, o.Y, c.X, c.Y};
}

void TFranceMap::Zoom(int x, int y, bool zoomIn) {
    if (!IsLoaded() || !HasUsableSize() || Scale <= 0) return;
    static const double factors[] = {0.5, 0.625, 0.75, 0.875};
    const double f = factors[Options.DrawOptions.ZoomFactor];
    LastMapPoint = ScreenToMap(x, y);
    ClearDepartementRects();
    const int64_t w = RoundEven(Data.Departements.MapWidth() / Scale);
    if (zoomIn) {
        if (w < 32 * int64_t(ClientW)) Scale *= f;
    } else if (w > ClientW / 2) {
        Scale /= f;
    }
    UpdatePenWidths();
    TGeoPoint now = ScreenToMap(x, y);
    Pan = {Clamp32(int64_t(Pan.X) + now.X - LastMapPoint.X), Clamp32(int64_t(Pan.Y) + now.Y - LastMapPoint.Y)};
    TGeoPoint o = Data.Departements.MapOrigin();
    Origin = {Clamp32(int64_t(o.X) - Pan.X), Clamp32(int64_t(o.Y) - Pan.Y)};
    AfterViewChange();
}

void TFranceMap::MoveViewTo(int x, int y) {
    if (!IsLoaded() || Scale <= 0) return;
    TGeoPoint now = ScreenToMap(x, y);
    Pan = {Clamp32(int64_t(Pan.X) + now.X - LastMapPoint.X), Clamp32(int64_t(Pan.Y) + now.Y - LastMapPoint.Y)};
    TGeoPoint o = Data.Departements.MapOrigin();
    Origin = {Clamp32(int64_t(o.X) - Pan.X), Clamp32(int64_t(o.Y) - Pan.Y)};
    AfterViewChange();
}

bool TFranceMap::CenterOn(TGeoPoint mapPoint, bool zoomToFocus, bool force) {
    if (!force && !Options.DrawOptions.FocusedOnSelection) return false;
    if (!IsLoaded() || !HasUsableSize()) return false;
    if (zoomToFocus) {
        Scale = 20200000.0 / ClientW - 50;
        UpdatePenWidths();
    }
    if (Scale <= 0) return false;
    TGeoPoint c = ScreenToMap(ClientW / 2, ClientH / 2);
    Pan = {Clamp32(int64_t(Pan.X) + c.X - mapPoint.X), Clamp32(int64_t(Pan.Y) + c.Y - mapPoint.Y)};
    TGeoPoint o = Data.Departements.MapOrigin();
    Origin = {Clamp32(int64_t(o.X) - Pan.X), Clamp32(int64_t(o.Y) - Pan.Y)};
    AfterViewChange();
    return true;
}

void TFranceMap::ZoomToRect(const TMapRect& r, bool force) {
    if (!IsLoaded() || !HasUsableSize() || r.IsEmpty()) return;
    TGeoPoint centre{Clamp32(r.Left + (int64_t(r.Right) - r.Left) / 2), Clamp32(r.Top + (int64_t(r.Bottom) - r.Top) / 2)};
    const double width = double(r.Right) - r.Left, height = double(r.Bottom) - r.Top;
    const double byH = height / (ClientH - Margin), byW = width / (ClientW - Margin);
    const bool narrow = width < height;
    Scale = narrow ? byH : byW;
    CenterOn(centre, false, force);
    QPoint tl = MapToScreen({r.Left, r.Top}), br = MapToScreen({r.Right, r.Bottom});
    const int lo = Margin / 2 - 2;
    if (tl.x() >= lo && tl.y() >= lo && br.x() <= ClientW - lo && br.y() <= ClientH - lo) {
        UpdatePenWidths();
        CenterOn(centre, false, force);
    } else {
        Scale = narrow ? byW : byH;
        UpdatePenWidths();
        CenterOn(centre, false, force);
    }
}

TMapRect TFranceMap::AreaRect(int n, bool& found) {
    found = false;
    TMapRect r{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
               std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
    auto grow = [&](const TGeoPolygonsArray& polys) {
        for (const auto& poly : polys)
            for (auto pt : poly) {
                r.Left = std::min(r.Left, pt.X);
                r.Top = std::min(r.Top, pt.Y);
                r.Right = std::max(r.Right, pt.X);
                r.Bottom = std::max(r.Bottom, pt.Y);
                found = true;
            }
    };
    if (n >= 1 && n <= 102) {
        if (n > int(Data.DptIndex.size()) || !Data.Departements.ReadAt(Data.DptIndex[size_t(n - 1)].Position)) return {};
        grow(Data.Departements.Current.Polygons);
    } else if (n > 102) {
        if (Data.Regions.SeekRecord(n - 103) < 0 || !Data.Regions.Next()) return {};
        std::vector<int64_t> depts = Data.Regions.Current.Departements;
        for (int64_t pos : depts)
            if (Data.Departements.ReadAt(pos)) grow(Data.Departements.Current.Polygons);
    }
    return found ? r : TMapRect{};
}

void TFranceMap::ZoomToArea(int n) {
    if (!IsLoaded() || n == 0) return;
    if (n < 0) {
        FitWholeMap(true);
        InvalidateAll();
        if (OnThumbnailRepaint) OnThumbnailRepaint();
        return;
    }
    bool found;
    TMapRect r = AreaRect(n, found);
    if (found) ZoomToRect(r, true);
    ViewExtent = r;
}

TViewState TFranceMap::GetViewState() const { return {Scale, Offset, Origin, Pan}; }

void TFranceMap::SetViewState(const TViewState& s) {
    Scale = s.Scale;
    Offset = s.Offset;
    Origin = s.Origin;
    Pan = s.Pan;
    UpdatePenWidths();
    ClearDepartementRects();
    if (OnThumbnailRepaint) OnThumbnailRepaint();
    InvalidateAll();
}

// ---------------------------------------------------------------- repaint requests
void TFranceMap::Invalidate(const QRect& r) {
    if (OnInvalidate && !r.isEmpty()) OnInvalidate(r);
}

void TFranceMap::InvalidateAll() {
    if (OnInvalidate) OnInvalidate(QRect());
}

QRect TFranceMap::SquareAround(TGeoPoint p, int64_t half) const {
    QPoint c = MapToScreen(p);
    int h = int(std::min<int64_t>(half, 100000));
    return QRect(c.x() - h, c.y() - h, 2 * h + 1, 2 * h + 1);
}

void TFranceMap::InvalidateTown(int64_t town) {
    if (Scale <= 0 || town <= kNoTown) return;
    Invalidate(SquareAround(TownPoint(town), RoundEven(Options.DrawOptions.TownRadius * 100 / Scale) + 10));
}

void TFranceMap::InvalidateDepartement(int ordinalOrNumber) {
    int ord = TGeoData::OrdinalOfNumber(ordinalOrNumber);
    if (ord >= 1 && ord <= int(DepartementRects.size())) Invalidate(DepartementRects[size_t(ord - 1)].adjusted(-2, -2, 2, 2));
}

int TFranceMap::OrdinalOfPosition(int64_t position) const {
    for (size_t i = 0; i < Data.DptIndex.size(); ++i)
        if (Data.DptIndex[i].Position == position) return int(i) + 1;
    return 0;
}

void TFranceMap::InvalidateDepartementAt(int64_t position) {
    if (position == -1) return;
    if (int ord = OrdinalOfPosition(position)) InvalidateDepartement(ord);
}

void TFranceMap::InvalidateSeekItem(int index) {
    if (index < 0 || index >= int(SeekResults.size())) return;
    const TSeekItem& it = SeekResults[size_t(index)];
    if (it.Kind == 2) {
        InvalidateDepartementAt(it.Position);
    } else if (it.Kind == 3) {
        if (Data.Regions.ReadAt(it.Position)) {
            std::vector<int64_t> depts = Data.Regions.Current.Departements;
            for (int64_t p : depts) InvalidateDepartementAt(p);
        }
    } else {
        InvalidateTown(it.Position);
    }
}

void TFranceMap::InvalidateDragCircle() {
    if (Scale <= 0 || FCurrentTown <= kNoTown) return;
    QRect r = SquareAround(TownPoint(FCurrentTown), RoundEven(DragRadius / Scale) + 10);
    Invalidate(r.united(DirtyRect));
    DirtyRect = r;
}

void TFranceMap::InvalidateSelection(TGeoPoint mapPoint) {
    if (Scale <= 0) return;
    if (mapPoint == TGeoPoint{0, 0}) {
        if (FCurrentTown <= kNoTown) return;
        mapPoint = TownPoint(FCurrentTown);
    }
    QRect r = SquareAround(mapPoint, RoundEven((Radius * 100000.0 + 1000000) / Scale));
    Invalidate(r.united(DirtyRect));
    DirtyRect = r;
}
