#pragma once
// Which commands of the grid popup and of the "Colonne" menu are shown and
// enabled, by page and by the state of the active grid; and the recipient
// navigation buttons.
#include "datalist/grid/data_view.h"

enum TGridPage : int { gpRecipients, gpFilters, gpResults, gpOther };

struct TMenuItemState {
    bool Visible = true;
    bool Enabled = false;
};

struct TGridMenuState {
    TMenuItemState Cut, Copy, Paste, Insert, MarkSelection, DeleteMarked, Invert, DeleteSelection, Duplicate;
    TMenuItemState ColInsert, ColDelete, ColProperties, Sort;
    bool SortUnchanged = false;   // other pages leave the sort menus as they were
};

// `view` is the active grid (none on other pages).
TGridMenuState GridMenuState(TGridPage page, TDataView* view, bool clipboardHasText, bool sending);

// True when the selected column may be deleted or renamed: a column is
// selected outside row selection and it is neither the sent nor a link column.
bool CanEditSelectedColumn(TDataView* view);

struct TNavigationState {
    bool First = false, Previous = false, Next = false, Last = false;
};
TNavigationState NavigationState(TDataView* view);
// First, previous, next or last recipient (0 to 3) becomes current.
void NavigateRecipients(TDataView* view, int which);
