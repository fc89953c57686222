#include "app/shell/send_host.h"

#include "sending/msg_source.h"
#include "sending/spam_check.h"
#include "foundation/translate.h"
#include "platform/special_folders.h"

std::shared_ptr<TMsgSource> MakeCampaignMessage(const TCampaignMessage& m)
{
    auto source = std::make_shared<TMsgSourceData>();
    source->Header = m.HeaderLines;
    source->Html = m.HtmlBody;
    source->HasHtml = !m.HtmlBody.empty();
    for (size_t from = 0; !m.TextPart.empty() && from <= m.TextPart.size();) {
        size_t end = m.TextPart.find("\r\n", from);
        if (end == std::string::npos) end = m.TextPart.size();
        source->Text.push_back(m.TextPart.substr(from, end - from));
        from = end + 2;
    }
    source->Folder = m.Folder;
    source->BasePath = m.Folder;
    source->ObjectStreams = m.Objects;
    for (const auto& [name, caption, kind] : m.Columns)
        source->Columns.push_back({name, caption, kind});
    return source;
}

QString ScanMessageForSpam(TMsgSource& source, int columnCount, int emailColumn, int rowCount, int currentRow,
                           const std::function<std::string(int row, int column)>& cell)
{
    TSpamLibrary library;
    if (!library.Load(special_folders::ProgramFolder()))
        return TranslateQ("qsDevScanUnavailable");
    TPreviewList preview;
    preview.ColumnCount = columnCount;
    preview.EmailColumn = emailColumn;
    preview.RowCount = rowCount;
    preview.CurrentRow = currentRow;
    preview.Cell = cell;
    std::string address;
    const std::unique_ptr<TMsgBuilder> message = BuildPreviewMessage(source, preview, true, true, address);
    const std::string_view text = message->Message();
    const int32_t score = library.Notes()(text.data(), int32_t(text.size()), address.c_str(), "", "");
    if (score < 0)
        return TranslateQ("qsDevScanError").arg(score);
    return TranslateQ(VerdictOfScore(score) == svNotSpam ? "qsDevScanNotSpam" : "qsDevScanSpam").arg(score);
}
