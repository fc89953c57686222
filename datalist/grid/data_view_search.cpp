// Searching a data view: rows by field values, keys of the linked key view,
// and type-ahead in the current column.
#include <cstring>

#include "datalist/column_actions.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/key_view.h"
#include "foundation/text_kernel.h"

namespace {

// Returns true when the field meets the chosen kind of match. The two CompareToValue calls are
// read differently: the equal test wants 0, the contains test a result above 0.
bool Matches(TRow* row, int field, const TSearchOptions& o)
{
    // Every kind reads the texts as the exact match does ("Œuvre" is "oeuvre").
    switch (o.Match) {
    case 0: return row->CompareToValue(field, KeySpecValue, o.Text) == 0;
    case 1: return StartsWithFold(row->GetFieldView(field), o.Text);
    case 2: return EndsWithFold(row->GetFieldView(field), o.Text);
    case 3: return row->CompareToValue(field, KeySpecContains, o.Text) > 0;
    default: return row->MatchesPattern(field, o.Text);
    }
}

bool KeyMatches(std::string_view key, const TSearchOptions& o)
{
    switch (o.Match) {
    case 0: return CompareFoldText(key, o.Text) == 0;
    case 1: return StartsWithFold(key, o.Text);
    case 2: return EndsWithFold(key, o.Text);
    case 3: return PosFoldFrom(o.Text, key, 1) > 0;
    default: {
        // The pattern test of the rows, on a one-field scratch row.
        TDataList scratch;
        // The field has to exist before the row is added, because the pattern is then tested on
        // field 0. A null row counts as no match.
        scratch.Fields().Add();
        TRow* r = scratch.AddRow(key);
        return r && r->MatchesPattern(0, o.Text);
    }
    }
}

}  // namespace

// The meaning of the result depends on the search: 0 is no match, a tagging row search returns the
// number of rows tagged, a go-to search the display row plus 1, and a key search just 1.
int TDataView::Search(const TSearchOptions& options)
{
    if (options.Scope == 1)
        return FKeyView ? FKeyView->SearchKeys(options) : 0;
    return RowSearch(options);
}

int TDataView::RowSearch(const TSearchOptions& o)
{
    const bool tagMode = o.TagAll == 1;
    // RowSource counts only when tagging. A go-to search must end on a row that can take the
    // focus, so it walks the displayed rows.
    const int source = tagMode ? o.RowSource : 1;
    TRowList& rows = source == 0 ? static_cast<TRowList&>(FDataList->Rows()) : Shown();
    int start = 0;
    if (o.FromCurrent && FocusRow() >= 0) {
        start = source == 1 ? FocusRow() : std::max(0, FDataList->Rows().IndexOf(Shown().GetRow(FocusRow())));
    }
    // Counted in the same numbering as r below, and read before the loop because SelectRow moves
    // the focus. It is -1 without a focused row, so no cell is then skipped.
    const int focusIndex = source == 1 ? FocusRow() : (FocusRow() >= 0 ? FDataList->Rows().IndexOf(Shown().GetRow(FocusRow())) : -1);
    const int first = o.Scope == 2 ? o.Field : 0;
    const int last = o.Scope == 2 ? o.Field : FDataList->GetFieldCount() - 1;
    const int currentCol = CurrentColIndex();
    int count = 0;
    int found = 0;
    bool focusedOne = false;
    const int total = rows.GetCount();
    // Both brackets are closed on the normal path and in the catch, so an exception leaves neither
    // the progress nor the update open.
    FDataList->BeginProgress();
    BeginUpdate();
    try {
        if (tagMode && o.ClearTags)
            TagRows(*FDataList, tmUntag);
        for (int r = start; r < total; ++r) {
            TRow* row = rows.GetRow(r);
            for (int f = first; f <= last; ++f) {
                // Skips the cells up to and including the current one, so a repeated search moves
                // on. With the focus on row 5, column 2, the first field tested is 3 of row 5; a
                // search in field 2 alone starts at row 6. This relies on column i showing field
                // i.
                if (o.FromCurrent && SelectionMode() == smCell && r == focusIndex && f <= currentCol)
                    continue;
                TCol* col = ColOfField(f);
                // Fields whose column is hidden are left out; a field without a column is still
                // searched.
                if (col && !col->GetVisible())
                    continue;
                if (!Matches(row, f, o))
                    continue;
                if (!tagMode) {
                    const int display = source == 1 ? r : Shown().IndexOf(row);
                    SelectRow(display);
                    SelectCol(f);
                    SetSelectionMode(smCell, true);
                    SetFocused(true);
                    // One more than the display row, so that a match in row 0 differs from 0,
                    // nothing found.
                    found = display + 1;
                } else {
                    // The focus goes to the first match that is displayed
                    // (looked up only until one is found).
                    const int display = focusedOne ? -1 : (source == 1 ? r : Shown().IndexOf(row));
                    // A match hidden by the filter gives display -1: it is tagged, but the focus
                    // waits for the next displayed match.
                    if (!focusedOne && display >= 0) {
                        focusedOne = true;
                        SelectRow(display);
                        SetSelectionMode(smRows, true);
                        SetFocused(true);
                    }
                    row->SetFlag(rfTagged, true);
                    ++count;
                }
                // One matching field settles the row, so a row matching in several fields is
                // counted once.
                break;
            }
            if (found)
                break;
            FDataList->StepProgress(r, total, true);
        }
    } catch (...) {
        EndUpdate();
        FDataList->EndProgress();
        throw;
    }
    EndUpdate();
    FDataList->EndProgress();
    InvalidateTable();
    return tagMode ? count : found;
}

bool TDataView::HandleKeyPress(char key)
{
    // The test for 0 is needed because strchr also finds the terminating zero of the string and
    // would accept it.
    if (!key || !std::strchr("abcdefghijklmnopqrstuvwxyz0123456789_", key))
        return false;
    if ((SelectionMode() != smCell && SelectionMode() != smColumn) || !SelectedCol() || SelectedCol()->Kind != ckData)
        return false;
    TSearchOptions o;
    o.Text = std::string(1, key);
    o.Scope = 2;
    o.Match = 1;
    o.RowSource = 1;
    o.Field = SelectedCol()->Field;
    o.FromCurrent = FocusRow() >= 0;
    // Must precede the search: RowSearch skips the current cell in cell mode only, and without the
    // skip the same key could stay on the same row.
    if (SelectionMode() == smColumn)
        SetSelectionMode(smCell, true);
    // Nothing from the current row down, so search again from row 0. This pass may end on the cell
    // it started from.
    if (RowSearch(o) == 0 && o.FromCurrent) {
        o.FromCurrent = false;
        RowSearch(o);
    }
    return true;
}

// Goes to the first matching key or, when tagging, makes the matching keys the list's new filter.
// Without a list, a key field or keys it returns 0 and leaves the filter alone.
int TKeyView::SearchKeys(const TSearchOptions& o)
{
    TCustomDataList* list = DataList();
    if (!list || list->GetKeyField() < 0 || list->KeyList().GetCount() == 0)
        return 0;
    const TKeyList& keys = list->KeyList();
    const bool tagMode = o.TagAll == 1;
    int start = o.FromCurrent && FocusRow() >= 0 ? FocusRow() : 0;
    bool focused = false;
    if (tagMode) {
        // The old filter is dropped before the search, so a tagging search without a match leaves
        // no key in it. The keys are added before Resume, and the data view is refreshed once
        // after it.
        list->Filters().Suspend();
        list->ClearFilter();
    }
    int result = 0;
    for (int k = start; k < keys.GetCount(); ++k) {
        const std::string name = keys.GetKeyName(k);
        if (!KeyMatches(name, o))
            continue;
        if (!focused) {
            focused = true;
            SetSelectionMode(smRows, true);
            SelectRow(k + 1);
            if (FDataView)
                FDataView->SetFocused(false);
            SetFocused(true);
            // Says that something matched, not how many keys did, even when tagging.
            result = 1;
        }
        if (!tagMode)
            break;
        list->AddKeyToFilter(k);
    }
    if (tagMode) {
        list->Filters().Resume();
        if (FDataView)
            FDataView->RefreshRows();
        InvalidateTable();
        Relayout();
    }
    return result;
}

bool TKeyView::HandleKeyPress(char key)
{
    if (!key || !std::strchr("abcdefghijklmnopqrstuvwxyz0123456789_", key))
        return false;
    TSearchOptions o;
    o.Text = std::string(1, key);
    o.Match = 1;
    o.FromCurrent = true;
    // Keys after the current one, then from the top.
    TCustomDataList* list = DataList();
    if (!list)
        return true;
    const int from = FocusRow();   // display row k is key k - 1: the next key is key FocusRow
    // The second pass starts at key 0 and so reaches the current key again if no other fits. With
    // FocusRow 3, which is key 2, the first pass starts at key 3.
    for (int pass = 0; pass < 2; ++pass) {
        const int begin = pass == 0 ? std::max(0, from) : 0;
        for (int k = begin; k < list->KeyList().GetCount(); ++k)
            if (KeyMatches(list->KeyList().GetKeyName(k), o)) {
                SelectRow(k + 1);
                return true;
            }
    }
    return true;
}
