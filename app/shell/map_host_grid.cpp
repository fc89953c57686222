// The recipient grid shows the rows the map tagged; its two pages keep the map's state.
#include "app/shell/main_form.h"
#include "app/shell/main_recipients.h"
#include "datalist/grid/data_view.h"

void RefreshRecipientRows(TMainForm* main) {
    if (TDataView* grid = main->RecipientGrid()) grid->RefreshRows();
}

void SetRecipientMapHooks(TMainForm* main, std::function<QVariant()> capture, std::function<void(const QVariant&)> restore) {
    main->RecipientsHost().SetMapHooks(std::move(capture), std::move(restore), {});
}
