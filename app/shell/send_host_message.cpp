/*
 * Turns the campaign's plain data into the source the message builder reads, and uses the
 * builder's preview to score a message for spam. MakeCampaignMessage copies all it needs, so its
 * result does not depend on the struct afterwards. ScanMessageForSpam builds the message for one
 * row through BuildCampaignPreview, then passes text and address to the library's scoring
 * function.
 */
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
    // Splits at CR LF: "a\r\nb" gives "a" and "b", and "a\r\n" gives "a" and an empty last line.
    // The test for an empty text keeps it at no lines instead of one empty line.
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
    source->TrackLinks = m.TrackLinks;
    source->TrackOpens = m.TrackOpenings;
    for (const auto& [address, id, unsubscribe] : m.TrackedLinks)
        source->TrackedLinks.push_back({address, id, unsubscribe});
    TTrackingSetup& t = source->TrackingSetup;
    t.HitURL = m.HitURL;
    t.UsbURL = m.UsbURL;
    t.WwwRoot = m.WwwRoot;
    t.CampaignId = m.CampaignId;
    t.Key = m.Key;
    t.UnsubscribeKind = m.UnsubscribeKind;
    t.Theme = m.Theme;
    // An empty language keeps the default of the tracking setup.
    if (!m.Language.empty())
        t.Language = m.Language;
    return source;
}

QString ScanMessageForSpam(TMsgSource& source, int columnCount, int emailColumn, int rowCount, int currentRow,
                           const std::function<std::string(int row, int column)>& cell)
{
    TSpamLibrary library;
    if (!library.Load(special_folders::ProgramFolder()))
        return TranslateQ("qsDevScanUnavailable");
    std::string address;
    // The preview also fills in the address, so it must be built before the scoring call below.
    const std::string text =
        BuildCampaignPreview(source, TCampaignPreviewRows{columnCount, emailColumn, rowCount, currentRow, cell}, true, true, address);
    const int32_t score = library.Notes()(text.data(), int32_t(text.size()), address.c_str(), "", "");
    // A negative score is an error code, not a verdict, and is shown as such.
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
    // The message is copied out because the builder ends with this function.
    return std::string(builder->Message());
}

// The pointer must really be a scoring function of the type cast to, since the cast checks
// nothing.
int CampaignSpamVerdict(void* quozanNotes, const std::string& message, const std::string& address)
{
    return SpamVerdict(reinterpret_cast<TQuozanNotes>(quozanNotes), message, address);
}
