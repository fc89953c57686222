// The recipient grid shows the rows the map tagged.
#include "app/shell/main_form.h"
#include "datalist/grid/data_view.h"

void RefreshRecipientRows(TMainForm* main) {
    if (TDataView* grid = main->RecipientGrid()) grid->RefreshRows();
}
