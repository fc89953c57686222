#include "app/shell/send_host.h"

#include "sending/msg_source.h"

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
