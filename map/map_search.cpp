// Search by text with its preselected results, and the popup menu as a tree
// of tagged items (the widget turns it into a real menu).
#include "map/france_map.h"

#include "foundation/translate.h"

#include <algorithm>

namespace {

// Searches the map by text and builds and runs its popup menu. Seek fills SeekResults, the
// stepping methods move CurrentSeek through that list, and ValidateSeekResult and PickSeekResult
// turn one result into a selection with SelectPlace. For the menu, RebuildPopupMenu makes a tree
// of tagged items, PopupMenuPopup adjusts which of them show, and MenuItemClick acts on the tag
// and updates the check marks. The tags and the order of some items are a contract between these
// three, so a change in one must be made in the others.
std::string Text(const char* key) { return Translate(key, false); }

TMapMenuItem Item(int tag, std::string caption, bool radio = false, bool checked = false, bool visible = true) {
    TMapMenuItem i;
    i.Tag = tag;
    i.Caption = std::move(caption);
    i.Radio = radio;
    i.Checked = checked;
    i.Visible = visible;
    return i;
}

void Uncheck(TMapMenuItem& menu, std::initializer_list<int> tags) {
    // A tag that is not in the menu is skipped, since the options can leave whole sections out.
    for (int t : tags)
        if (TMapMenuItem* i = menu.FindTag(t)) i->Checked = false;
}

TMapMenuItem* ParentOf(TMapMenuItem& menu, const TMapMenuItem* child) {
    for (auto& i : menu.Items) {
        // Compares addresses, so child must be an item inside this tree and not a copy. An item of
        // the top level gets the menu itself as its parent.
        if (&i == child) return &menu;
        if (TMapMenuItem* p = ParentOf(i, child)) return p;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- search
void TFranceMap::Seek(const std::string& text) {
    // The same text twice in a row is ignored, so a repeated search keeps the results and the
    // current one.
    if (!IsLoaded() || text == LastSeekText) return;
    LastSeekText = text;
    if (Labels) Labels->Invalidate();
    ResetCurrent();
    if (OnCursor) OnCursor(crMapHourGlass);
    // The text is normalised in the same way as the names it is compared with; both sides must
    // keep using the same function.
    const std::string s = TrimChar(' ', NormaliseTownName(text));
    std::vector<std::pair<std::string, TSeekItem>> found;
    if (!s.empty()) {
        auto startsWith = [](const std::string& a, const std::string& b) { return a.compare(0, b.size(), b) == 0; };
        for (const TDptItem& d : Data.DptIndex) {
            // The key in front is for sorting: "0-" puts regions first, "1-" departements next and
            // "2-" towns last. Departements can match by the start of their name or of their code.
            if (startsWith(NormaliseTownName(d.Name), s)) found.push_back({"1-" + d.Name, {int32_t(d.Position), 2}});
            if (startsWith(UpperAZ(d.Code), s)) found.push_back({"1-" + d.Name, {int32_t(d.Position), 2}});
        }
        Data.Regions.First();
        while (Data.Regions.Next())
            if (startsWith(NormaliseTownName(Data.Regions.Current.Name), s))
                found.push_back({"0-" + Data.Regions.Current.Name, {int32_t(Data.Regions.CurrentPos), 3}});
        for (size_t i = 0; i < Data.UserTowns.size(); ++i) {
            const TUserTown& u = Data.UserTowns[i];
            std::string name = NormaliseTownName(u.Name);
            // User towns match anywhere in the name, not just at the start. Their Id is searched
            // only from three characters on, so that short texts do not match too many.
            if (name.find(s) != std::string::npos ||
                (s.size() >= 3 && NormaliseTownName(u.Id).find(s) != std::string::npos))
                found.push_back({"2-" + name, {int32_t(-1 - int64_t(i)), 0}});
        }
        const bool digits = AllDigits(s);
        // One or two digits are not sent to the town database: "75" can find a departement by its
        // code, while "750" also searches the towns.
        if ((!digits || s.size() > 2) && Data.Communes.TownDB) {
            std::vector<std::pair<std::string, uint32_t>> towns;
            Data.Communes.TownDB->SearchTowns(s, towns, Options.UseArrnd);
            for (auto& [name, key] : towns) {
                std::string n = name;
                if (!Options.UseArrnd) ReplaceText(n, " (tous arrondissements)", "");
                int64_t pos = Data.Communes.FindByKey(key);
                if (pos < 0) continue;  // a town the map has no place for
                // Kind 1 marks a town found by digits and 0 one found by name; later code treats
                // both as towns.
                found.push_back({"2-" + n, {int32_t(pos), digits ? 1 : 0}});
            }
        }
    }
    // Exactly SeekLimit results are still accepted. One more and none are kept, rather than a part
    // of the list.
    if (!found.empty() && int(found.size()) <= SeekLimit) {
        // Names compare as people read them: case and accents aside.
        for (auto& f : found) f.first = NormaliseTownName(f.first) + '\0' + f.first;
        // The zero character in the key puts a short name before a longer one that begins with it.
        // The original text behind it settles the order of names that differ only by case or
        // accents.
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& f : found) SeekResults.push_back(f.second);
        // A separate loop, because each item is looked up by its index in SeekResults and the list
        // must be complete first.
        for (int i = 0; i < int(SeekResults.size()); ++i) InvalidateSeekItem(i);
    } else {
        ClearSeekResults();
        RebuildLabels();
    }
    if (OnCursor) OnCursor(CursorForMode());
    FSeekNbResult = int(SeekResults.size());
    Progress(2);
}

TGeoPoint TFranceMap::SeekItemPoint(int index) {
    if (index < 0 || index >= int(SeekResults.size())) return {};
    const TSeekItem& s = SeekResults[size_t(index)];
    // Departements and regions are placed at their label point. If the record cannot be read, the
    // position is tried as a town.
    if (s.Kind == 2 && Data.Departements.ReadAt(s.Position))
        return {Data.Departements.Current.LabelX, Data.Departements.Current.LabelY};
    if (s.Kind == 3 && Data.Regions.ReadAt(s.Position)) return {Data.Regions.Current.LabelX, Data.Regions.Current.LabelY};
    return TownPoint(s.Position);
}

void TFranceMap::SelectSeekResult(int index) {
    if (!IsLoaded() || index == CurrentSeek || index < 0 || index >= int(SeekResults.size())) return;
    // The old result is invalidated while CurrentSeek still points to it, so that its active
    // colour gets repainted. CurrentSeek is -1 when no result was current.
    InvalidateSeekItem(CurrentSeek);
    if (Labels) Labels->Invalidate();
    CurrentSeek = index;
    CenterOn(SeekItemPoint(index), true, false);
    InvalidateSeekItem(index);
    if (Labels) {
        // The labels are rebuilt after CurrentSeek has changed, so that the new result is the one
        // brought to the front.
        Labels->Rebuild();
        Labels->BringSeekResultToFront();
        Labels->Invalidate();
    }
    Progress(4);
}

bool TFranceMap::FirstSeekResult() {
    if (SeekResults.empty()) return false;
    SelectSeekResult(0);
    return true;
}

bool TFranceMap::LastSeekResult() {
    if (SeekResults.empty()) return false;
    SelectSeekResult(int(SeekResults.size()) - 1);
    return true;
}

bool TFranceMap::NextSeekResult() {
    // Steps less than 200 ticks apart are refused, which slows down a held key. LastStepTick is
    // shared with PreviousSeekResult, so changing direction does not get round the wait.
    if (SeekResults.empty() || Now() - LastStepTick < 200) return false;
    LastStepTick = Now();
    // Wraps at the end: with 5 results, 4 goes to 0. With no current result, -1 goes to 0 too.
    SelectSeekResult(CurrentSeek + 1 >= int(SeekResults.size()) ? 0 : CurrentSeek + 1);
    return true;
}

bool TFranceMap::PreviousSeekResult() {
    if (SeekResults.empty() || Now() - LastStepTick < 200) return false;
    LastStepTick = Now();
    // With the first result current, or none, this goes to the last one: with 5 results, both 0
    // and -1 lead to 4.
    SelectSeekResult(CurrentSeek <= 0 ? int(SeekResults.size()) - 1 : CurrentSeek - 1);
    return true;
}

bool TFranceMap::ValidateSeekResult() {
    if (CurrentSeek < 0 || CurrentSeek >= int(SeekResults.size())) return false;
    // Works on a copy, so the item stays valid even if selecting the place changes SeekResults.
    TSeekItem item = SeekResults[size_t(CurrentSeek)];
    SelectPlace(&item, item.Position);
    if (OnFocus) OnFocus();
    return true;
}

bool TFranceMap::PickSeekResult(int x, int y) {
    if (SeekResults.empty()) return false;
    TMapLabelHit hit;
    // A label under the point comes before any search by distance. The method returns true even
    // when the label belongs to no result, and then nothing is selected.
    if (Labels && Labels->LabelAt(QPoint(x, y), hit)) {
        for (const TSeekItem& s : SeekResults)
            if (s.Position == hit.Place) {
                TSeekItem item = s;
                SelectPlace(&item, item.Position);
                break;
            }
        return true;
    }
    const TGeoPoint p = ScreenToMap(x, y);
    int best = -1;
    int64_t bestD = INT64_MAX;
    for (int i = 0; i < int(SeekResults.size()); ++i) {
        const TSeekItem& s = SeekResults[size_t(i)];
        bool candidate = false;
        // Only results of the kind being worked with can be picked. Towns need no hit test, so the
        // nearest one is taken at any distance.
        if (WorkingKind == 1 && s.Kind <= 1) {
            candidate = true;
        } else if (WorkingKind == 2 && s.Kind == 2 && Data.Departements.ReadAt(s.Position)) {
            candidate = PointInDepartement(p, Data.Departements.Current.Number);
        } else if (WorkingKind == 3 && s.Kind == 3 && Data.Regions.ReadAt(s.Position)) {
            // The list is copied before the loop so that it does not depend on the current region
            // record. A region is hit when the point lies in one of its departements.
            std::vector<int64_t> depts = Data.Regions.Current.Departements;
            for (int64_t d : depts)
                if (int ord = OrdinalOfPosition(d); ord && PointInDepartement(p, ord)) candidate = true;
        }
        if (!candidate) continue;
        int64_t d = Distance(p, SeekItemPoint(i));
        // The strict comparison keeps the earlier result when two are equally far away.
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    if (best < 0) return false;
    TSeekItem item = SeekResults[size_t(best)];
    SelectPlace(&item, item.Position);
    return true;
}

// ---------------------------------------------------------------- popup menu
TMapMenuItem TFranceMap::RebuildPopupMenu() {
    // An unloaded map gives an empty menu. Tag 0 is used for plain separators and for parents that
    // do nothing when clicked.
    TMapMenuItem menu;
    if (!IsLoaded()) return menu;
    const TMenuOptions& m = Options.MenuOptions;
    const bool zoom = FMouseMode == mmZoom, select = FMouseMode == mmSelect;
    auto sep = [](int tag = 0, bool visible = true) { return Item(tag, "-", false, false, visible); };
    if (m.ShowZoomX2) {
        menu.Items.push_back(Item(3, Text("qsMapZoomIn")));
        menu.Items.push_back(Item(4, Text("qsMapZoomOut")));
        menu.Items.push_back(sep());
    }
    if (m.ShowMouseMode) {
        // With the left-button popup, zoom is a submenu with the two directions, tags 5 and 6.
        // Otherwise it is a single item that keeps the direction last set.
        if (m.WorkMode == wmLeftPopup) {
            TMapMenuItem z = Item(1, Text("qsMapZoomMenu"), true, zoom);
            z.Items.push_back(Item(5, Text("qsMapZoomForward"), true, zoom && !FZoomOut));
            z.Items.push_back(Item(6, Text("qsMapZoomBackward"), true, zoom && FZoomOut));
            menu.Items.push_back(z);
        } else {
            menu.Items.push_back(Item(1, Text("qsMapZoomMode"), true, zoom));
        }
        menu.Items.push_back(Item(7, Text("qsMapMove"), true, FMouseMode == mmMove));
        TMapMenuItem s = Item(2, Text("qsMapSelectMenu"), true, select);
        s.Items.push_back(Item(8, Text("qsMapSelectTown"), true, select && FSelectionMode == smTown));
        s.Items.push_back(Item(9, Text("qsMapSelectTownRadius"), true, select && FSelectionMode == smRadiusDragNDrop));
        s.Items.push_back(Item(10, Text("qsMapSelectDepartements"), true, select && FSelectionMode == smDepartement));
        s.Items.push_back(Item(11, Text("qsMapSelectRegions"), true, select && FSelectionMode == smRegion));
        menu.Items.push_back(s);
        // Items 12 to 15 and 23 are built hidden. PopupMenuPopup shows them when there is a town
        // for them to act on.
        menu.Items.push_back(sep(12, false));
    }
    if (m.ShowSelectionEdition) {
        menu.Items.push_back(Item(13, Text("qsMapCancelSelection"), false, false, false));
        menu.Items.push_back(Item(14, Text("qsMapCancelWidening"), false, false, false));
        TMapMenuItem w = Item(15, Text("qsMapWiden"), false, false, false);
        const char* radii[] = {"5 Km", "10 Km", "20 Km", "30 Km", "40 Km", "50 Km"};
        // Tags 16 to 21 follow the order of radii, and MenuItemClick uses the same order in its km
        // table: tag 18 is "20 Km" in both.
        for (int i = 0; i < 6; ++i) w.Items.push_back(Item(16 + i, radii[i]));
        menu.Items.push_back(w);
        menu.Items.push_back(sep());
    }
    menu.Items.push_back(Item(22, Text("qsMapWholeMap")));
    menu.Items.push_back(Item(23, Text("qsMapFrameSelection"), false, false, false));
    const TShowDefinedZoom dz = m.ShowDefinedZoom;
    if (dz != zdNothing) {
        menu.Items.push_back(sep());
        TMapMenuItem regions = Item(0, Text("qsMapRegionMenu"));
        Data.Regions.First();
        std::vector<TGeoRegion> all;
        while (Data.Regions.Next()) all.push_back(Data.Regions.Current);
        // The index in this walk becomes Arg, from which MenuItemClick makes the area number, so
        // the regions must stay in the order in which the map data gives them.
        for (size_t r = 0; r < all.size(); ++r) {
            if (dz == zdRgnOnly || dz == zdRgnAndDom) {
                TMapMenuItem it = Item(24, all[r].Name);
                it.Arg = int(r);
                regions.Items.push_back(it);
            } else {
                TMapMenuItem sub = Item(0, all[r].Name + "...");
                TMapMenuItem frame = Item(24, Text("qsMapFrame"));
                frame.Arg = int(r);
                sub.Items.push_back(frame);
                sub.Items.push_back(sep());
                for (size_t k = 0; k < all[r].Departements.size(); ++k) {
                    int ord = OrdinalOfPosition(all[r].Departements[k]);
                    // Ordinal 0 means that the departement is not in the index; without this test,
                    // ord - 1 would wrap to a huge index.
                    if (!ord) continue;
                    const TDptItem& d = Data.DptIndex[size_t(ord - 1)];
                    // This item has no Arg: MenuItemClick reads the code back from between the
                    // parentheses of the caption, so the caption must keep this form.
                    sub.Items.push_back(Item(25, d.Name + " (" + d.Code + ")"));
                }
                regions.Items.push_back(sub);
            }
        }
        menu.Items.push_back(regions);
        if (dz == zdRgnAndDptAndDom || dz == zdRgnAndDom) {
            TMapMenuItem dom = Item(0, Text("qsMapOverseasMenu"));
            for (size_t i = 96; i < Data.DptIndex.size(); ++i) {
                TMapMenuItem it = Item(26, Data.DptIndex[i].Name + " (" + Data.DptIndex[i].Code + ")");
                // Index 96 gives Arg 0, and MenuItemClick adds 97, which is the ordinal of that
                // departement. Region areas start at 103, so numbers 97 to 102 leave room for six
                // entries here.
                it.Arg = int(i - 96);
                dom.Items.push_back(it);
            }
            menu.Items.push_back(dom);
        }
    }
    return menu;
}

void TFranceMap::PopupMenuPopup(TMapMenuItem& menu) {
    const bool town = FCurrentTown > kNoTown;
    // Only the top level is visited, which is enough because all the tags tested here are placed
    // there. This must run each time the menu opens, since the current town can change in between.
    for (TMapMenuItem& i : menu.Items) {
        if (i.Tag == 12 || i.Tag == 13 || i.Tag == 15 || i.Tag == 23) i.Visible = town;
        if (i.Tag == 14) {
            const TRootTown* r = town ? Selections.Towns.Find(FCurrentTown) : nullptr;
            // Cancelling a widening is offered only when the current town has a stored entry with
            // a radius above 1, the value that stands for the town alone.
            i.Visible = r && r->Radius > 1;
        }
    }
}

void TFranceMap::MenuItemClick(TMapMenuItem& menu, TMapMenuItem& item) {
    // Checks the submenu that holds the clicked item. The item must be part of menu itself,
    // because ParentOf searches by address.
    auto checkParent = [&] {
        if (TMapMenuItem* p = ParentOf(menu, &item)) p->Checked = true;
    };
    switch (item.Tag) {
    case 1:
        SetMouseMode(mmZoom);
        item.Checked = true;
        Uncheck(menu, {8, 9, 10, 11});
        break;
    case 3:
    case 4:
        Zoom(ClientW / 2, ClientH / 2, item.Tag == 3);
        break;
    case 5:
    case 6:
        SetZoomOut(item.Tag == 6);
        // The clicked item is one of the two, so both are unchecked first and its own mark is set
        // afterwards.
        Uncheck(menu, {5, 6});
        item.Checked = true;
        SetMouseMode(mmZoom);
        checkParent();
        Uncheck(menu, {8, 9, 10, 11});
        break;
    case 7:
        SetMouseMode(mmMove);
        item.Checked = true;
        Uncheck(menu, {5, 6, 8, 9, 10, 11});
        break;
    case 8:
    case 9:
    case 10:
    case 11: {
        // The order follows tags 8 to 11, so tag 10 gives modes[2], the departement mode.
        static const TSelectionMode modes[] = {smTown, smRadiusDragNDrop, smDepartement, smRegion};
        SetSelectionMode(modes[item.Tag - 8]);
        Uncheck(menu, {8, 9, 10, 11});
        item.Checked = true;
        SetMouseMode(mmSelect);
        checkParent();
        Uncheck(menu, {5, 6});
        break;
    }
    case 13:
        DeleteCurrentSelection();
        Progress(3);
        break;
    case 14:
        SetRadius(0);
        break;
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: {
        // Must match the captions made in RebuildPopupMenu entry by entry: tag 19 gives km[3], 30
        // km.
        static const int km[] = {5, 10, 20, 30, 40, 50};
        SetRadius(km[item.Tag - 16]);
        break;
    }
    case 22:
        ZoomToArea(-1);
        break;
    case 23: {
        std::string code, label;
        LabelTown(FCurrentTown, code, label, true);
        break;
    }
    case 24:
        ZoomToArea(103 + item.Arg);
        break;
    case 25: {
        // Takes the code out of the caption: "Ain (01)" gives "01", whose ordinal is the area to
        // show. The first pair of parentheses counts, so the name itself must not contain any.
        size_t a = item.Caption.find('('), b = item.Caption.find(')');
        if (a != std::string::npos && b != std::string::npos && b > a)
            ZoomToArea(TGeoRegions::DepartementOrdinal(item.Caption.substr(a + 1, b - a - 1)));
        break;
    }
    case 26:
        ZoomToArea(97 + item.Arg);
        break;
    default:
        break;
    }
}
