// The recipient grid shows the rows the map tagged; its two pages keep the map's state.
#include "app/shell/frame/main_form.h"
#include "app/shell/recipients/main_recipients.h"
#include "datalist/grid/data_view.h"

void RefreshRecipientRows(TMainForm* main) {
    if (TDataView* grid = main->RecipientsPage().Grid()) grid->RefreshRows();
}

void SetRecipientMapHooks(TMainForm* main, std::function<QVariant()> capture, std::function<void(const QVariant&)> restore) {
    main->RecipientsPage().GridHost().SetMapHooks(std::move(capture), std::move(restore), {});
}

// The displayed rows a map command takes: 0 the selection (the current row
// outside row selection), 1 the tagged rows, 2 all rows.
std::vector<TRow*> RecipientRowsForMap(TMainForm* main, int which) {
    std::vector<TRow*> rows;
    TDataView* grid = main->RecipientsPage().Grid();
    if (!grid || grid->SelectionMode() == smEditing) return rows;
    int a = 0, b = grid->RowCount() - 1;
    if (which == 0) {
        a = grid->SelStart(), b = grid->SelEnd();
        if (grid->SelectionMode() != smRows || a < 0) a = b = grid->FocusRow();
        if (a > b) std::swap(a, b);
        if (a < 0) return rows;
        b = std::min(b, grid->RowCount() - 1);
    }
    for (int r = a; r <= b; ++r)
        if (TRow* row = grid->DisplayedRow(r); row && (which != 1 || row->GetFlag(rfTagged))) rows.push_back(row);
    return rows;
}
