#include "app/shell/sending/send_host.h"

#include "sending/msg_source.h"
#include "sending/spam_check.h"

std::string BuildCampaignPreview(TMsgSource& source, const TCampaignPreviewRows& rows, bool includeHtml,
                                 bool personalised, std::string& address)
{
    TPreviewList list;
    list.ColumnCount = rows.ColumnCount;
    list.EmailColumn = rows.EmailColumn;
    list.RowCount = rows.RowCount;
    list.CurrentRow = rows.CurrentRow;
    list.Cell = rows.Cell;
    const auto builder = BuildPreviewMessage(source, list, includeHtml, personalised, address);
    return std::string(builder->Message());
}
