#include "app/shell/sending/send_host.h"

#include "sending/msg_source.h"
#include "sending/spam_check.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"

QString ScanMessageForSpam(const std::string& message, const std::string& address)
{
    TSpamLibrary library;
    if (!library.Load(special_folders::ProgramFolder()))
        return TranslateQ("qsDevScanUnavailable");
    const int32_t score = library.Notes()(message.data(), int32_t(message.size()), address.c_str(), "", "");
    if (score < 0)
        return TranslateQ("qsDevScanError").arg(score);
    return TranslateQ(VerdictOfScore(score) == svNotSpam ? "qsDevScanNotSpam" : "qsDevScanSpam").arg(score);
}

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

int CampaignSpamVerdict(void* quozanNotes, const std::string& message, const std::string& address)
{
    return SpamVerdict(reinterpret_cast<TQuozanNotes>(quozanNotes), message, address);
}
