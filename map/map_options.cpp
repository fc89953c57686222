// The map options: reference colours, gradient pictures, default shortcuts,
// copying, and the ini section they are kept in.
#include "map/map_options.h"

#include "platform/profile_ini.h"

#include <cmath>

// ---------------------------------------------------------------- colours
std::array<uint32_t, 15> TMapColors::Colours() const {
    // The order is a contract: SetColours, FactoryColours and kColourKeys use the same positions,
    // so a colour added or moved here must change in all of them.
    return {Background, Pen, Brush, BrushSelected, BrushPreSelected, BrushPreSelectedActive, BigTowns,
            PreSelectedTowns, PreSelectedActiveTowns, ExtendedTownFiltered, ExtendedTownNormal,
            SelectedTownActive, SelectedTown, StatsTowns, StatsDpts};
}

void TMapColors::SetColours(const std::array<uint32_t, 15>& c) {
    uint32_t* fields[15] = {&Background, &Pen, &Brush, &BrushSelected, &BrushPreSelected, &BrushPreSelectedActive,
                            &BigTowns, &PreSelectedTowns, &PreSelectedActiveTowns, &ExtendedTownFiltered,
                            &ExtendedTownNormal, &SelectedTownActive, &SelectedTown, &StatsTowns, &StatsDpts};
    // Writes the colours only. The gradient tables are not refreshed, so callers run
    // RebuildGradients afterwards.
    for (size_t i = 0; i < 15; ++i) *fields[i] = c[i];
}

std::array<uint32_t, 15> TMapColors::FactoryColours() {
    return {0x00F0CAA6, 0x00808080, 0x00FFFFFF, 0x00FFDCDC, 0x00C0C0C0, 0x000000FF, 0x00C0C0C0, 0x00C0C0C0,
            0x000000FF, 0x00000080, 0x000000FF, 0x00FF0000, 0x00808080, 0x00800000, 0x00800080};
}

// With factory set, the reference colours are themselves replaced, so later calls without it also
// return to the factory set. Without it the colours go back to Reference, whatever was changed
// since.
void TMapColors::ResetColours(bool factory) {
    if (factory) Reference = FactoryColours();
    SetColours(Reference);
    RebuildGradients();
}

// Fills a row-by-row picture from the 0 to 100 gradient table, running along the longer side. A
// zero or negative size gives an empty picture.
void TMapColors::PaintGradient(bool towns, int width, int height, std::vector<uint32_t>& pixels) const {
    pixels.assign(size_t(std::max(0, width)) * size_t(std::max(0, height)), 0);
    const auto& table = towns ? TownGradient : DptGradient;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int i = 0;
            // The position becomes a percentage: in a picture 200 wide, x = 50 takes entry 25 and
            // x = 199 rounds up from 99.5 to entry 100. A square picture keeps entry 0 throughout.
            if (width > height) i = int(std::lround(x * 100.0 / width));
            else if (height > width) i = int(std::lround(y * 100.0 / height));
            pixels[size_t(y) * size_t(width) + size_t(x)] = table[size_t(std::clamp(i, 0, 100))];
        }
}

// SetColours, FactoryColours and kHintKeys follow this same order of background and text pairs.
std::array<uint32_t, 8> THintsDefinition::Colours() const {
    return {Bkgnd, Text, SelBkgnd, SelText, PreSelBkgnd, PreSelText, PreSelActiveBkgnd, PreSelActiveText};
}

void THintsDefinition::SetColours(const std::array<uint32_t, 8>& c) {
    Bkgnd = c[0], Text = c[1], SelBkgnd = c[2], SelText = c[3];
    PreSelBkgnd = c[4], PreSelText = c[5], PreSelActiveBkgnd = c[6], PreSelActiveText = c[7];
}

std::array<uint32_t, 8> THintsDefinition::FactoryColours() {
    // The first pair are system colours, stored as kSystemColour plus an index; the others are
    // plain 0x00BBGGRR values.
    return {kSystemColour + 24, kSystemColour + 23, 0x00F7E0CC, 0x00FF0000, 0x00FFFFFF, 0x00000000, 0x00CBCBF8,
            0x000000FF};
}

void THintsDefinition::ResetColours(bool factory) {
    // As with the map colours, a factory reset also replaces the reference that later resets
    // return to.
    if (factory) Reference = FactoryColours();
    SetColours(Reference);
}

// ---------------------------------------------------------------- shortcuts
uint16_t& TShortcuts::At(int action) {
    // The position in this table is the action number, and LoadFromIni pairs it with
    // kShortcutKeys, so both must list the actions in the same order.
    uint16_t* fields[14] = {&Zoom, &SelectSingle, &SelectMulti, &Move, &ZoomPlus, &ZoomMinus, &Help,
                            &ValidatePresel, &PreviousPresel, &NextPresel, &FirstPresel, &LastPresel,
                            &CancelSeek, &DeleteSelection};
    static uint16_t none;
    // Callers get a reference they may write to, so an action outside 0 to 13 gets this shared
    // spare word. It is cleared on each call so that a value written through an earlier reference
    // is not read back as a shortcut.
    none = 0;
    return action >= 0 && action < 14 ? *fields[action] : none;
}

uint16_t TShortcuts::DefaultShortcut(int action) {
    // The defaults are the initial values of a newly made TShortcuts, built once at the first
    // call, so they need no table of their own here.
    static const TShortcuts defaults{};
    return action >= 0 && action < 14 ? defaults.All()[size_t(action)] : 0;
}

// ---------------------------------------------------------------- copying
void TMapOptions::Assign(const TMapOptions& source) {
    // Copies the settings but not the reference colours, and leaves UseArrnd and MultiSelect of
    // this object as they were.
    DatasPath = source.DatasPath;
    MenuOptions = source.MenuOptions;
    Shortcuts = source.Shortcuts;
    // The whole colour object is copied below, which would overwrite Reference, so it is set aside
    // and put back. ResetColours without the factory flag then still returns to this object's own
    // colours.
    const auto mapRef = MapColors.Reference;
    MapColors = source.MapColors;
    MapColors.Reference = mapRef;
    const auto hintRef = Hints.Reference;
    Hints = source.Hints;
    Hints.Reference = hintRef;
    ThumbOptions = source.ThumbOptions;
    DrawOptions = source.DrawOptions;
}

TMapOptions TargetingPanelOptions() {
    TMapOptions o;
    TMapColors& c = o.MapColors;
    c.BrushSelected = 0x0024C9FF;
    c.BrushPreSelectedActive = 0x001182FF;
    c.PreSelectedActiveTowns = 0x001182FF;
    c.ExtendedTownFiltered = 0x0070DEFA;
    c.ExtendedTownNormal = 0x001182FF;
    c.SelectedTownActive = 0x004249CE;
    c.StatsTowns = 0x0024C9FF;
    c.StatsDpts = 0x00000000;
    // The colours above are assigned field by field, so the gradients have to be rebuilt once all
    // of them are set.
    c.RebuildGradients();
    c.SaveReference();
    o.Hints.SaveReference();
    o.MenuOptions = {wmLeftRight, false, false, false, zdRgnAndDptAndDom};
    o.ThumbOptions.Pos = MtpTopRight;
    o.ThumbOptions.Width = o.ThumbOptions.Height = 100;
    o.ThumbOptions.ViewKind = vkCircle;
    o.DrawOptions.FocusedOnSelection = false;
    o.DrawOptions.TownRadius = 2500;
    o.UseArrnd = true;
    o.MultiSelect = false;
    return o;
}

// ---------------------------------------------------------------- ini
namespace {

// The entries follow the action numbers of TShortcuts::At, and saving pairs them with All().
// Changing a key's spelling makes values saved under the old one go unread, and the same holds for
// the two tables below.
const char* const kShortcutKeys[14] = {"SCT-Zoom", "SCT-SelectSingle", "SCT-SelectMulti", "SCT-Move",
                                       "SCT-ZoomPlus", "SCT-ZoomMinus", "SCT-Help", "SCT-ValidatePresel",
                                       "SCT-PreviousPresel", "SCT-NextPresel", "SCT-FirstPresel",
                                       "SCT-LastPresel", "SCT-CancelSeek", "SCT-DeleteSelection"};
const char* const kColourKeys[15] = {"MapCol-Background", "MapCol-Pen", "MapCol-Brush", "MapCol-BrushSelected",
                                     "MapCol-BrushPreSelected", "MapCol-BrushPreSelectedActive",
                                     "MapCol-BigTowns", "MapCol-PreSelectedTowns",
                                     "MapCol-PreSelectedActiveTowns", "MapCol-ExtendedTownFiltered",
                                     "MapCol-ExtendedTownNormal", "MapCol-SelectedTownActive",
                                     "MapCol-SelectedTown", "MapCol-StatsTowns", "MapCol-StatsDpts"};
const char* const kHintKeys[8] = {"HintCol-BkGnd", "HintCol-Text", "HintCol-SelBkgnd", "HintCol-SelText",
                                  "HintCol-PreSelBkgnd", "HintCol-PreSelText", "HintCol-PreSelActiveBkgnd",
                                  "HintCol-PreSelActiveText"};

// A value read strictly: an optional sign and decimal digits, nothing else.
bool ReadNumber(ProfileIni& ini, const std::string& section, const char* key, int64_t& out) {
    // On any failure out is left untouched, so callers must look at the result before using the
    // number.
    if (!ini.ValueExists(section, key)) return false;
    std::string v = ini.ReadString(section, key, "");
    size_t i = 0;
    bool negative = false;
    // The increment steps over either sign, but only a minus sets the flag.
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    // Refuses an empty text or a lone sign. The limit of 12 digits keeps the sum below far from
    // overflowing 64 bits and still leaves room for any 32-bit value.
    if (i >= v.size() || v.size() - i > 12) return false;
    int64_t n = 0;
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') return false;
        n = n * 10 + (v[i] - '0');
    }
    out = negative ? -n : n;
    return true;
}

// Each reader method changes its target only when the key holds an acceptable value, so a missing
// or malformed entry keeps what the options already had. The reader holds references to the ini
// and the section name, and both must outlive it.
class TReader {
public:
    TReader(ProfileIni& ini, const std::string& section) : Ini(ini), Section(section) {}
    void Bool(const char* key, bool& value) {
        int64_t n;
        // Any number other than 0 counts as true, so "2" and "-1" switch the option on.
        if (ReadNumber(Ini, Section, key, n)) value = n != 0;
    }
    template <class T>
    void Range(const char* key, T& value, int64_t low, int64_t high) {
        int64_t n;
        // Both bounds are included, and a value outside them is ignored rather than clamped: a
        // width of 5 where 20 is the minimum keeps the old width. The test comes before the cast,
        // so a number too large for T is not cut down to a wrong value.
        if (ReadNumber(Ini, Section, key, n) && n >= low && n <= high) value = T(n);
    }
    // A colour: 0x00BBGGRR, or a system colour 0x80000000 + 0 .. 30 written as a negative number.
    void Colour(const char* key, uint32_t& value) {
        int64_t n;
        if (!ReadNumber(Ini, Section, key, n)) return;
        if (n >= 0 && n <= 0x00FFFFFF) value = uint32_t(n);
        else if (n >= int64_t(INT32_MIN) && n <= int64_t(INT32_MIN) + 30) value = uint32_t(int32_t(n));
    }
    ProfileIni& Ini;
    const std::string& Section;
};

}  // namespace

bool SaveToIni(const TMapOptions& o, ProfileIni* ini, const std::string& section) {
    if (!ini) return false;
    const bool autoSave = true;
    // Switched off while the many keys are written; the file is then updated once at the end, if
    // the ini has a file name.
    ini->SetAutoSave(false);
    auto b = [&](const char* key, bool v) { ini->WriteString(section, key, v ? "1" : "0"); };
    auto n = [&](const char* key, int64_t v) { ini->WriteString(section, key, std::to_string(v)); };
    // The cast to a signed number writes system colours as negative values, the form
    // TReader::Colour accepts: 0x80000018 is saved as -2147483624, while 0x00FFDCDC is saved as
    // 16768220.
    auto c = [&](const char* key, uint32_t v) { n(key, int64_t(int32_t(v))); };
    // The key names and value forms from here on must match those in LoadFromIni. DatasPath,
    // MultiSelect and the reference colours are not written.
    b("UseArrnd", o.UseArrnd);
    const TMenuOptions& m = o.MenuOptions;
    n("Popup-WorkMode", m.WorkMode);
    b("Popup-ShowZoomX2", m.ShowZoomX2);
    b("Popup-ShowMouseMode", m.ShowMouseMode);
    b("Popup-ShowSelectionEdition", m.ShowSelectionEdition);
    n("Popup-ShowDefinedZoom", m.ShowDefinedZoom);
    b("SCT-Active", o.Shortcuts.Active);
    const auto sc = o.Shortcuts.All();
    for (size_t i = 0; i < 14; ++i) n(kShortcutKeys[i], sc[i]);
    const auto colours = o.MapColors.Colours();
    for (size_t i = 0; i < 15; ++i) c(kColourKeys[i], colours[i]);
    b("MapCol-Lighten", o.MapColors.Lighten);
    b("HintCol-Active", o.Hints.Active);
    const auto hints = o.Hints.Colours();
    for (size_t i = 0; i < 8; ++i) c(kHintKeys[i], hints[i]);
    b("HintCol-Shadow", o.Hints.Shadow);
    const TThumbOptions& t = o.ThumbOptions;
    n("Thumb-Pos", t.Pos);
    n("Thumb-Width", t.Width);
    n("Thumb-Height", t.Height);
    n("Thumb-ViewKind", t.ViewKind);
    const TDrawOptions& d = o.DrawOptions;
    n("Draw-MapMode", d.MapMode);
    b("Draw-FocusOnSelection", d.FocusedOnSelection);
    b("Draw-ShowBigTowns", d.ShowBigTowns);
    n("Draw-BigTownsPopulation", d.BigTown);
    n("Draw-TownRadius", d.TownRadius);
    b("Draw-PenWidthProportional", d.PenWidthProportional);
    b("Draw-ShowSelectionFilled", d.ShowSelectionFilled);
    n("Draw-ZoomFactor", d.ZoomFactor);
    ini->SetAutoSave(autoSave);
    if (!ini->FileName().isEmpty()) ini->UpdateFile();
    return true;
}

bool LoadFromIni(TMapOptions& o, ProfileIni* ini, const std::string& section) {
    // A null ini is the only case that answers false. A section without usable values still gives
    // true and leaves the settings as they were, so the caller fills in its defaults beforehand.
    if (!ini) return false;
    TReader r(*ini, section);
    r.Bool("UseArrnd", o.UseArrnd);
    TMenuOptions& m = o.MenuOptions;
    r.Range("Popup-WorkMode", m.WorkMode, wmLeftRight, wmLeftPopup);
    r.Bool("Popup-ShowZoomX2", m.ShowZoomX2);
    r.Bool("Popup-ShowMouseMode", m.ShowMouseMode);
    r.Bool("Popup-ShowSelectionEdition", m.ShowSelectionEdition);
    r.Range("Popup-ShowDefinedZoom", m.ShowDefinedZoom, zdRgnOnly, zdNothing);
    r.Bool("SCT-Active", o.Shortcuts.Active);
    // 0xE0FF is the three modifier bits 0x2000, 0x4000 and 0x8000 together with a full low byte.
    // At gives a reference, so an accepted value goes straight into the field.
    for (int i = 0; i < 14; ++i) r.Range(kShortcutKeys[i], o.Shortcuts.At(i), 0, 0xE0FF);
    // Starts from the current colours, so that a key without a valid value keeps its colour when
    // the whole array is written back.
    auto colours = o.MapColors.Colours();
    for (size_t i = 0; i < 15; ++i) r.Colour(kColourKeys[i], colours[i]);
    o.MapColors.SetColours(colours);
    r.Bool("MapCol-Lighten", o.MapColors.Lighten);
    // Has to follow SetColours, or the gradients would still show the colours from before loading.
    o.MapColors.RebuildGradients();
    r.Bool("HintCol-Active", o.Hints.Active);
    auto hints = o.Hints.Colours();
    for (size_t i = 0; i < 8; ++i) r.Colour(kHintKeys[i], hints[i]);
    o.Hints.SetColours(hints);
    r.Bool("HintCol-Shadow", o.Hints.Shadow);
    TThumbOptions& t = o.ThumbOptions;
    r.Range("Thumb-Pos", t.Pos, MtpTopLeft, MtpNone);
    // The thumbnail's width and height are checked separately, so one may be taken from the ini
    // while the other keeps its value.
    r.Range("Thumb-Width", t.Width, 20, 1000);
    r.Range("Thumb-Height", t.Height, 20, 1000);
    r.Range("Thumb-ViewKind", t.ViewKind, vkRect, vkCircle);
    TDrawOptions& d = o.DrawOptions;
    r.Range("Draw-MapMode", d.MapMode, mmFrance, mmBoth);
    r.Bool("Draw-ShowBigTowns", d.ShowBigTowns);
    r.Range("Draw-BigTownsPopulation", d.BigTown, 0, 100000000);
    r.Bool("Draw-FocusOnSelection", d.FocusedOnSelection);
    r.Range("Draw-TownRadius", d.TownRadius, 100, 100000);
    r.Bool("Draw-PenWidthProportional", d.PenWidthProportional);
    r.Bool("Draw-ShowSelectionFilled", d.ShowSelectionFilled);
    r.Range("Draw-ZoomFactor", d.ZoomFactor, zfHalf, zfSmoothLevel3);
    return true;
}
