// The grid's side of the map menu tests: its names clash with the map's.
#include "app/shell/frame/main_form.h"
#include "datalist/grid/data_view.h"

// Makes the cell of `field` in the list's row `row` current.
void SelectRecipientCell(TMainForm* form, int field, int row)
{
    TDataView* grid = form->RecipientsPage().Grid();
    grid->SetSelectionMode(smCell, false);
    grid->SelectCell(grid->ColOfField(field), grid->IndexOfRow(form->RecipientsPage().List().List().GetRow(row)), true);
}
