/*
 * Works out which recipient commands the grid's menus offer, and moves the focus row. The state
 * functions only read the view and return a fresh struct, so callers ask again after the
 * selection, page or row count changes. NavigationState and NavigateRecipients refuse the same
 * cases: no view, no rows, or column selection.
 */
#include "recipients/commands/menu_state.h"

#include <algorithm>

#include "datalist/content_kinds.h"

bool CanEditSelectedColumn(TDataView* view)
{
    if (!view || view->SelectionMode() == smRows) return false;
    TCol* col = view->SelectedCol();
    if (!col || col->Kind != ckData) return false;
    const TFieldDef* def = view->DataList()->Fields().GetFieldDef(col->Field);
    // The sent column is recognised by its cp1252 name and link columns by their content kind;
    // neither may be edited or deleted from the menu.
    return def && def->Name != "Envoy\xE9" && def->ContentKey.Id != ckLinkHits;
}

TGridMenuState GridMenuState(TGridPage page, TDataView* view, bool clipboardHasText, bool sending)
{
    TGridMenuState s;
    // Without a view the mode falls back to cell, so the tests below also check view itself.
    const uint8_t mode = view ? view->SelectionMode() : uint8_t(smCell);
    const bool rows = view && view->RowCount() > 0;
    const bool cellOrRows = view && (mode == smCell || mode == smRows);
    switch (page) {
    case gpRecipients:
    case gpFilters: {
        s.Cut.Enabled = s.Copy.Enabled = cellOrRows;
        s.Paste.Enabled = clipboardHasText && view;
        s.Insert.Enabled = s.MarkSelection.Enabled = s.DeleteMarked.Enabled = s.Invert.Enabled = view != nullptr;
        s.DeleteSelection.Enabled = s.Duplicate.Enabled = rows;
        const bool columnShown = page == gpRecipients;
        for (TMenuItemState* i : {&s.ColInsert, &s.ColDelete, &s.ColProperties}) i->Visible = columnShown;
        s.ColInsert.Enabled = columnShown;
        s.ColDelete.Enabled = s.ColProperties.Enabled = columnShown && CanEditSelectedColumn(view);
        // The recipients page sorts by the selected column and needs one; the filters page does
        // not.
        s.Sort.Enabled = view && mode != smRows && (page == gpFilters || view->SelectedCol());
        break;
    }
    case gpResults:
        for (TMenuItemState* i : {&s.Cut, &s.Copy, &s.Paste, &s.Insert, &s.DeleteMarked, &s.DeleteSelection, &s.Duplicate,
                                  &s.ColInsert, &s.ColDelete, &s.ColProperties})
            i->Visible = false;
        s.MarkSelection.Enabled = s.Invert.Enabled = rows;
        s.Sort.Enabled = view && mode != smRows;
        break;
    case gpOther:
        s.SortUnchanged = true;
        break;
    }
    // Comes after the switch so that it overrides every page. Copy, marking, inverting and sorting
    // keep the state set above.
    if (sending) {
        // Nothing that edits the list while a send runs.
        for (TMenuItemState* i : {&s.Cut, &s.Paste, &s.Insert, &s.DeleteMarked, &s.DeleteSelection, &s.Duplicate,
                                  &s.ColInsert, &s.ColDelete, &s.ColProperties})
            i->Enabled = false;
    }
    return s;
}

TNavigationState NavigationState(TDataView* view)
{
    TNavigationState n;
    if (!view || view->RowCount() == 0 || view->SelectionMode() == smColumn) return n;
    const int row = view->FocusRow();
    n.First = n.Previous = row > 0;
    n.Next = n.Last = row < view->RowCount() - 1;
    return n;
}

void NavigateRecipients(TDataView* view, int which)
{
    if (!view || view->RowCount() == 0 || view->SelectionMode() == smColumn) return;
    const int cur = view->FocusRow();
    int row = which == 0 ? 0 : which == 1 ? cur - 1 : which == 2 ? cur + 1 : view->RowCount() - 1;
    // Stepping past an end stays there: Previous on row 0 gives -1, clamped to 0. The empty-list
    // check above keeps the upper bound from falling below 0.
    row = std::clamp(row, 0, view->RowCount() - 1);
    if (view->SelectionMode() == smRows) view->SelectRow(row);
    else view->SelectCell(view->SelectedCol() ? view->SelectedCol() : view->GetCol(0), row, true);
}
