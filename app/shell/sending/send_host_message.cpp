/*
 * Picks the recipient whose data fills a preview: it returns the address of the current row and
 * fills the fields from the first row with that address.
 */
#include "app/shell/sending/send_host.h"

#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "datalist/row.h"
#include "foundation/util.h"
#include "recipients/commands/recipient_commands.h"

std::string PreviewRecipient(const TCustomDataList& list, int current, std::vector<std::string>& fields)
{
    const int rows = list.GetRowCount();
    const int email = list.FindContentField(ckEmail);
    // An index out of range falls back to row 0. The row is read only when there are rows and an
    // email column, otherwise the address stays empty.
    const int row = current >= 0 && current < rows ? current : 0;
    const std::string address = email >= 0 && rows > 0 ? list.GetRow(row)->GetField(email) : std::string();
    SplitRecipientLine(list, "", fields);
    SetRowEmail(list, fields, address);
    // The fields of the first row with that address (FillFieldsFromRow).
    if (email < 0)
        return address;
    const std::string wanted = TrimText(address);
    for (int i = 0; i < rows; ++i) {
        TRow* r = list.GetRow(i);
        // With the same address in rows 2 and 5 and row 5 current, the fields come from row 2.
        if (!SameTextAscii(TrimText(r->GetFieldView(email)), wanted))
            continue;
        SplitRecipientLine(list, r->GetTextView(), fields);
        break;
    }
    return address;
}
