// The developer tools of the about window: the sent flags of every recipient
// and the spam verdict of the selected recipient's message.
#include "app/shell/frame/main_form.h"

#include "app/shell/sending/send_host.h"
#include "datalist/content_kinds.h"
#include "datalist/grid/data_view.h"
#include "datalist/row.h"
#include "foundation/translate.h"

void TMainForm::MarkAllSent(bool sent)
{
    if (FBits.Has(msfSending))
        return;
    TDataList& list = FRecipientsPage.List().List();
    int column = list.FindContentField(ckSentFlag);
    if (column < 0) {
        if (!sent)
            return;
        column = list.InsertField(list.GetFieldCount(), ftString, ckSentFlag, 0, "Sent", {});
        FRecipientsPage.Grid()->RebuildCols();
    }
    for (int i = 0; i < list.GetRowCount(); ++i)
        list.GetRow(i)->SetField(column, sent ? "1" : "");
    FRecipientsPage.Grid()->RefreshRows();
    SetCampaignModified(true);
    // The test-and-send page says what is left to send.
    FSendHost->Pages().UpdateSendButtons();
}

QString TMainForm::ScanSelectedMessage()
{
    return FSendHost->SpamScanOfMessage();
}
