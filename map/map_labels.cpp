// The map's label list: boxes of text anchored at towns, departements and
// regions, kept in drawing order (the last drawn on top).
#include "map/map_labels.h"

#include "map/france_map.h"
#include "map/geo_helpers.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <cmath>

namespace {

constexpr char kBreak = '\xA4';  // "¤" separates the lines of a label

// Gives at least one line: an empty text yields one empty string, and a break at the end yields an
// empty last line. PaintLabels divides by the number of lines and relies on this.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t a = 0;
    for (;;) {
        size_t b = text.find(kBreak, a);
        out.push_back(text.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) return out;
        a = b + 1;
    }
}

bool Contains(const std::string& text, std::string_view marker) {
    return UpperAZ(text).find(UpperAZ(marker)) != std::string::npos;
}

// Searches an UpperAZ copy but edits the original at the offsets found there, so UpperAZ must keep
// the length of the text. The search goes on behind the inserted text, so a replacement that
// contains the marker is not expanded again. The marker must not be empty, or the loop would not
// end.
void ReplaceAll(std::string& text, std::string_view find, std::string_view by) {
    const std::string f = UpperAZ(find);
    size_t p = 0;
    while ((p = UpperAZ(text).find(f, p)) != std::string::npos) {
        text.replace(p, find.size(), by);
        p += by.size();
    }
}

// Label texts are Latin-1, one byte to a character, which is why a single char can serve as the
// line break.
QString Text(const std::string& s) { return QString::fromLatin1(s.data(), int(s.size())); }

}  // namespace

TMapLabels::TMapLabels(TFranceMap& map) : Map(map) {}

QFont TMapLabels::Font(bool zoomed, bool& visible) const {
    QFont f = QGuiApplication::font();
    visible = true;
    if (zoomed) {
        // Scale is map units per pixel and a kilometre is 100000 units, so a scale of 10000 gives
        // characters 50 pixels high. Above 1000000 the height rounds to 0, which is no usable
        // pixel size, and the labels are hidden instead.
        const int height = Map.Scale > 0 ? int(std::lround(500000.0 / Map.Scale)) : 0;
        visible = height > 0;
        if (visible) f.setPixelSize(height);
    } else {
        f.setPixelSize(11);
    }
    return f;
}

QRect TMapLabels::MeasureLabel(const std::string& text, bool zoomed) const {
    bool visible;
    const QFont font = Font(zoomed, visible);
    if (!visible || Map.Scale <= 0) return {};
    QFontMetrics fm(font);
    int w = 0, h = 0;
    for (const std::string& line : Lines(text)) {
        // The widest line sets the width. The 6 pixels added to both sizes below are the 3-pixel
        // margins that PaintLabels leaves on each side.
        w = std::max(w, fm.horizontalAdvance(Text(line)));
        h += fm.height();
    }
    QRect box(0, 0, w + 6, h + 6);
    // The anchor is the origin here; callers translate the box to the anchor's screen position.
    // The top lies 2.5 km plus 3 pixels below it, 28 pixels at a scale of 10000.
    box.translate(-(w / 2), int(std::lround(250000.0 / Map.Scale)) + 3);
    return box;
}

void TMapLabels::Add(const std::string& text, TGeoPoint anchor, int kind, int64_t key, int alignment) {
    // Nothing is recorded while the labels are off, so the list has to be filled again, by Rebuild
    // for instance, once they are switched on.
    if (!Map.Options.Hints.Active) return;
    TLabelEntry e{text, anchor, {}, kind, key, alignment};
    e.Box = MeasureLabel(text, Zoomed).translated(Map.MapToScreen(anchor));
    Entries.push_back(std::move(e));
}

// Builds the name followed by the identifier of a user town, or by the first post code of a
// recorded town, in brackets. An empty result means that the town could not be read; the anchor
// may already have been set by then.
std::string TMapLabels::PlaceText(int64_t town, TGeoPoint& anchor) {
    if (IsUserTown(town)) {
        const int line = UserTownLine(town);
        if (line >= int(Map.Data.UserTowns.size())) return {};
        const TUserTown& u = Map.Data.UserTowns[size_t(line)];
        anchor = u.Point;
        return u.Name + " (" + u.Id + ")";
    }
    if (!IsTownRecord(town) || !Map.Data.Communes.ReadAt(town)) return {};
    const TGeoCommune c = Map.Data.Communes.Current;
    anchor = {c.X, c.Y};
    TTownInfo info;
    if (!Map.TownInfoOf(c.Key, info)) return {};
    return info.Name + " (" + (info.PostCodes.empty() ? std::string() : info.PostCodes[0]) + ")";
}

std::string TMapLabels::Expand(std::string text, const std::string& place, int64_t km, int count, int& alignment) {
    size_t p;
    while ((p = text.find("\r\n")) != std::string::npos) text.replace(p, 2, 1, kBreak);
    alignment = 0;
    // The tests run in rising priority: if a template holds several of these markers, %Right% wins
    // over %Left%, and %Left% over %Center%.
    if (Contains(text, "%Center%")) alignment = 2;
    if (Contains(text, "%Left%")) alignment = 0;
    if (Contains(text, "%Right%")) alignment = 1;
    for (const char* m : {"%Center%", "%Left%", "%Right%"}) ReplaceAll(text, m, "");
    ReplaceAll(text, "%C%", place);
    ReplaceAll(text, "%Ds%", km >= 2 ? "s" : "");
    ReplaceAll(text, "%D%", std::to_string(km));
    // A count of -1 stands for no number: %V% becomes empty, and %Vs% below adds no plural s.
    ReplaceAll(text, "%V%", count == -1 ? std::string() : std::to_string(count));
    ReplaceAll(text, "%Vs%", count >= 2 ? "s" : "");
    return text;
}

void TMapLabels::AddTownLabel(int64_t town) {
    if (!Map.Options.Hints.Active || town == -20000 || town <= kNoTown) return;
    TGeoPoint anchor;
    const std::string place = PlaceText(town, anchor);
    std::string tpl = "%C%";
    const bool radius = town == Map.CurrentTown() && Map.Radius > 1;
    // With place "Lyon (69001)", radius 5 and 12 towns this gives the lines "Région de :", "Lyon
    // (69001)", "rayon : 5 Kms" and "12 Communes", centred. A hex escape swallows every hex digit
    // behind it, so text placed right after \xA4 must not begin with 0-9 or a-f unless the literal
    // is split.
    if (radius) tpl = "R\xE9gion de :\xA4%C%\xA4rayon : %D% Km%Ds%\xA4%V% Commune%Vs%%Center%";
    int alignment = 0;
    const std::string text = Expand(tpl, place, Map.Radius, int(Map.RadiusTowns.size()), alignment);
    Add(text, anchor, 0, town, alignment);
}

void TMapLabels::AddAreaLabel(bool region, int64_t position) {
    if (!Map.Options.Hints.Active) return;
    if (region) {
        if (!Map.Data.Regions.ReadAt(position)) return;
        const TGeoRegion r = Map.Data.Regions.Current;
        Add(r.Name, {r.LabelX, r.LabelY}, 2, position, 0);
    } else {
        if (!Map.Data.Departements.ReadAt(position)) return;
        const TGeoDepartement d = Map.Data.Departements.Current;
        Add(d.Name + " (" + d.Code + ")", {d.LabelX, d.LabelY}, 1, position, 0);
    }
}

void TMapLabels::AddDepartementLabels() {
    for (const TDptItem& d : Map.Data.DptIndex) AddAreaLabel(false, d.Position);
}

void TMapLabels::AddRegionLabels() {
    // AddAreaLabel reads through the same Regions object, so the walk is finished and its
    // positions are collected before any label is added.
    std::vector<int64_t> positions;
    Map.Data.Regions.First();
    while (Map.Data.Regions.Next()) positions.push_back(Map.Data.Regions.CurrentPos);
    for (int64_t p : positions) AddAreaLabel(true, p);
}

void TMapLabels::RelocateLabels() {
    // Boxes are in screen pixels and go stale when the view moves or is scaled, while anchors stay
    // valid in map units. Nothing is invalidated here; repainting is left to the caller.
    for (TLabelEntry& e : Entries) e.Box = MeasureLabel(e.Text, Zoomed).translated(Map.MapToScreen(e.Anchor));
}

void TMapLabels::InvalidateLabels() {
    for (const TLabelEntry& e : Entries) Map.Invalidate(PaintedArea(e.Box));
}

// Half a kilometre in pixels, 5 at a scale of 10000. PaintedArea counts it even when shadows are
// off, which only makes the repainted area larger.
int TMapLabels::ShadowOffset() const { return Map.Scale > 0 ? int(std::lround(50000.0 / Map.Scale)) : 0; }

QRect TMapLabels::PaintedArea(const QRect& box) const {
    // An empty box must stay empty, because the margins below would give a hidden label a real
    // area.
    if (box.isEmpty()) return {};
    const int pen = std::max(1, Map.PenWidth) + 1;
    return box.adjusted(-pen, -pen, ShadowOffset() + pen, ShadowOffset() + pen);
}

void TMapLabels::Rebuild() {
    // The old boxes are known only from Entries, so their areas are invalidated before the list is
    // cleared; the call at the end does the same for the new ones.
    InvalidateLabels();
    Entries.clear();
    if (!Map.IsLoaded()) return;
    // The order of adding is the stacking order: area names at the bottom, then the current town,
    // then the search results.
    if (Map.SelectionMode() == smDepartement) AddDepartementLabels();
    else if (Map.SelectionMode() == smRegion) AddRegionLabels();
    if (Map.CurrentTown() > kNoTown) AddTownLabel(Map.CurrentTown());
    for (const TSeekItem& s : Map.SeekResults) {
        if (s.Kind == 2) AddAreaLabel(false, s.Position);
        else if (s.Kind == 3) AddAreaLabel(true, s.Position);
        else AddTownLabel(s.Position);
    }
    InvalidateLabels();
}

// The scale argument is ignored, since sizes come from Map.Scale. Without a clip the rectangle is
// empty, and PaintLabels then skips no label for lying outside it.
void TMapLabels::Paint(QPainter& p, double) { PaintLabels(p, p.clipBoundingRect().toAlignedRect(), Zoomed); }

std::vector<bool> TMapLabels::DrawnLabels() const {
    std::vector<bool> drawn(Entries.size(), false);
    std::vector<QRect> taken;
    const int shadow = Map.Options.Hints.Shadow ? ShadowOffset() : 0;
    // Runs from the topmost label down, so that a label is tested only against those already kept
    // above it.
    for (size_t i = Entries.size(); i-- > 0;) {
        const TLabelEntry& e = Entries[i];
        if (e.Box.isEmpty()) continue;
        const QRect area = e.Box.adjusted(0, 0, shadow, shadow);
        // Town labels and search results skip the overlap test, but their areas still go into the
        // taken list and can push out area names beneath them.
        bool keep = e.Kind == 0;
        for (const TSeekItem& s : Map.SeekResults)
            keep = keep || s.Position == e.Key;
        if (!keep) {
            keep = true;
            for (const QRect& t : taken)
                if (t.intersects(area)) {
                    keep = false;
                    break;
                }
        }
        if (keep) {
            drawn[i] = true;
            taken.push_back(area);
        }
    }
    return drawn;
}

void TMapLabels::PaintLabels(QPainter& p, const QRect& clip, bool zoomed) {
    if (!Map.Options.Hints.Active || Map.Scale <= 0) return;
    bool visible;
    const QFont font = Font(zoomed, visible);
    if (!visible) return;
    const THintsDefinition& h = Map.Options.Hints;
    const int shadow = ShadowOffset();
    p.save();
    p.setFont(font);
    QFontMetrics fm(font);
    const bool current = Map.CurrentSeek >= 0 && Map.CurrentSeek < Map.SeekResultCount();
    // The minimum value stands for no current result, so that the colour choice below needs no
    // second test.
    const int64_t currentSeek = current ? Map.SeekResults[size_t(Map.CurrentSeek)].Position : INT64_MIN;
    const std::vector<bool> drawn = DrawnLabels();
    for (size_t i = 0; i < Entries.size(); ++i) {
        const TLabelEntry& e = Entries[i];
        if (!drawn[i] || e.Box.isEmpty() || (!clip.isEmpty() && !clip.intersects(PaintedArea(e.Box))))
            continue;
        if (h.Shadow) {
            p.setPen(Qt::gray);
            p.setBrush(Qt::gray);
            // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
            // height, hence the -1.
            p.drawRect(e.Box.translated(shadow, shadow).adjusted(0, 0, -1, -1));
        }
        uint32_t bk = h.Bkgnd, tx = h.Text;
        bool inSeek = false;
        for (const TSeekItem& s : Map.SeekResults)
            if (s.Position == e.Key) inSeek = true;
        // The first match decides: the current search result, then any other result, then the
        // current town, and otherwise the plain label colours.
        if (e.Key == currentSeek) bk = h.PreSelActiveBkgnd, tx = h.PreSelActiveText;
        else if (inSeek) bk = h.PreSelBkgnd, tx = h.PreSelText;
        else if (e.Kind == 0 && e.Key == Map.CurrentTown()) bk = h.SelBkgnd, tx = h.SelText;
        p.setPen(TFranceMap::ToQColor(kSystemColour + 16));
        p.setBrush(TFranceMap::ToQColor(bk));
        p.drawRect(e.Box.adjusted(0, 0, -1, -1));
        p.setPen(TFranceMap::ToQColor(tx));
        p.setBrush(Qt::NoBrush);
        const auto lines = Lines(e.Text);
        // Recovers the font height that MeasureLabel added for each line: three lines of 14 pixels
        // make a box of 48, and (48 - 6) / 3 is 14.
        const int lh = (e.Box.height() - 6) / int(lines.size());
        for (size_t j = 0; j < lines.size(); ++j) {
            const QString t = Text(lines[j]);
            const int w = fm.horizontalAdvance(t);
            int x = e.Box.left() + 3;
            // QRect::right() is left + width - 1, hence the + 1. For a box at 100, 86 wide, and a
            // line of 50, x is 133 here, 118 when centred and 103 when left-aligned.
            if (e.Alignment == 1) x = e.Box.right() + 1 - w - 3;
            else if (e.Alignment == 2) x = e.Box.left() + 3 + (e.Box.width() - w - 6) / 2;
            // drawText takes the baseline at this point, so the ascent is added to the top of the
            // line.
            p.drawText(QPoint(x, e.Box.top() + 3 + int(j) * lh + fm.ascent()), t);
        }
    }
    p.restore();
}

int TMapLabels::IndexAt(int x, int y) {
    if (!Map.Options.Hints.Active) return -1;
    const std::vector<bool> drawn = DrawnLabels();
    for (int i = int(Entries.size()) - 1; i >= 0; --i)
        if (drawn[size_t(i)] && Entries[size_t(i)].Box.contains(x, y)) {
            // Raising moves the entry to the end of the list, so the index returned is the last
            // one and not i. Indexes that a caller kept from before no longer fit.
            RaiseLabel(i);
            return int(Entries.size()) - 1;
        }
    return -1;
}

void TMapLabels::RaiseLabel(int index) {
    if (index < 0 || index >= int(Entries.size())) return;
    // Taken out of the list first, so that the loop below meets only the other labels.
    TLabelEntry e = std::move(Entries[size_t(index)]);
    Entries.erase(Entries.begin() + index);
    const QRect box = PaintedArea(e.Box);
    Map.Invalidate(box);
    // The labels it now covers are left out, wherever they stand.
    for (const TLabelEntry& other : Entries)
        if (PaintedArea(other.Box).intersects(box)) Map.Invalidate(PaintedArea(other.Box));
    Entries.push_back(std::move(e));
}

int TMapLabels::BringLabelToFront(int index) {
    // Labels switched off keep their order: only RaiseLabel works then.
    if (Map.Options.Hints.Active) RaiseLabel(index);
    return -1;
}

bool TMapLabels::LabelAt(QPoint screen, TMapLabelHit& hit) {
    const int i = IndexAt(screen.x(), screen.y());
    if (i < 0) return false;
    const TLabelEntry& e = Entries[size_t(i)];
    hit = {};
    hit.Kind = e.Kind + 1;
    hit.Place = e.Key;
    // For a departement the record position gives way to its Number; if the record cannot be read,
    // the position stays in Place.
    if (e.Kind == 1 && Map.Data.Departements.ReadAt(e.Key)) hit.Place = Map.Data.Departements.Current.Number;
    if (e.Kind == 2 && Map.Data.Regions.ReadAt(e.Key) && !Map.Data.Regions.Current.Codes.empty())
        hit.FirstCode = Map.Data.Regions.Current.Codes[0];
    return true;
}

void TMapLabels::SetTownLabel(const std::string& tpl, int64_t radius, int count) {
    UpdateRadiusLabel(tpl, radius, count, Map.CurrentTown());
}

void TMapLabels::UpdateRadiusLabel(const std::string& tpl, int64_t radius, int count, int64_t key) {
    if (!Map.Options.Hints.Active) return;
    bool found = false;
    for (TLabelEntry& e : Entries) {
        // The loop does not stop at a match, so each entry of this town gets the new text.
        if (e.Kind != 0 || e.Key != key) continue;
        found = true;
        TGeoPoint anchor = e.Anchor;
        const std::string place = Contains(tpl, "%C%") ? PlaceText(key, anchor) : std::string();
        const QRect old = PaintedArea(e.Box);
        // Whole kilometres, rounded down: 1500000 map units give 15 and 250000 give 2.
        const int64_t km = radius / 100000;
        e.Text = Expand(tpl, place, km, count, e.Alignment);
        e.Box = MeasureLabel(e.Text, Zoomed).translated(Map.MapToScreen(e.Anchor));
        // One area covers both the old and the new box, since a shorter text would otherwise leave
        // part of the old label on screen.
        Map.Invalidate(old.united(PaintedArea(e.Box)));
    }
    if (!found && key > kNoTown) {
        AddTownLabel(key);
        // AddTownLabel may add nothing, so the last entry is checked before its standard text is
        // replaced by the template.
        if (!Entries.empty() && Entries.back().Key == key && Entries.back().Kind == 0) {
            TLabelEntry& e = Entries.back();
            TGeoPoint anchor;
            const int64_t km = radius / 100000;
            e.Text = Expand(tpl, PlaceText(key, anchor), km, count, e.Alignment);
            e.Box = MeasureLabel(e.Text, Zoomed).translated(Map.MapToScreen(e.Anchor));
            Map.Invalidate(PaintedArea(e.Box));
        }
    }
}

void TMapLabels::BringSeekResultToFront() {
    if (Map.CurrentSeek < 0 || Map.CurrentSeek >= Map.SeekResultCount()) return;
    const int64_t key = Map.SeekResults[size_t(Map.CurrentSeek)].Position;
    // Searches from the top, so if several entries share the key the uppermost is raised.
    for (int i = int(Entries.size()) - 1; i >= 0; --i)
        if (Entries[size_t(i)].Key == key) {
            RaiseLabel(i);
            return;
        }
}
