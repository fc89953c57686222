#include "content/content_fields.h"

#include "content/content_header.h"
#include "foundation/html_tokenizer.h"

bool TMergeFieldScan::IsMergeFieldName(std::string_view name) const {
    if (name.size() >= 2 && (name[0] == '$' || name[0] == '*')) return false;
    return HasColumn && HasColumn(name);
}

void TMergeFieldScan::ScanTextForFields(std::string_view text) {
    if (FFound || text.find('{') == std::string_view::npos) return;
    std::size_t open = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' && open == std::string_view::npos) {
            open = i;
        } else if (text[i] == '}' && open != std::string_view::npos) {
            const std::string_view name = text.substr(open + 1, i - open - 1);
            open = std::string_view::npos;
            if (IsMergeFieldName(name)) {
                FFound = true;
                return;
            }
        }
    }
}

bool TMergeFieldScan::HasMergeFields(const std::vector<std::string>& headerLines,
                                     const std::vector<std::string>& textLines, std::string_view html,
                                     bool includeHtml) {
    FFound = false;
    for (const char* name : kHeaderNames) {
        ScanTextForFields(GetHeaderLine(headerLines, name));
        if (FFound) return true;
    }
    std::string text;
    for (const std::string& line : textLines) text += line + "\r\n";
    ScanTextForFields(text);
    if (FFound) return true;
    if (includeHtml && !html.empty()) {
        bool inScript = false, inStyle = false;
        THTMLPARSER parser;
        parser.OnHtmlItem = [&](THTMLPARSER&, THTMLITEM& item) {
            if (item.Kind == hiTag || item.Kind == hiEndTag) {
                if (item.TagId == tagSCRIPT) inScript = item.Kind == hiTag;
                if (item.TagId == tagSTYLE) inStyle = item.Kind == hiTag;
                if (item.TagId == tagSCRIPT || item.TagId == tagSTYLE) return;
            }
            if (!inScript && !inStyle) ScanTextForFields(item.RawText);
        };
        parser.Parse(html);
    }
    return FFound;
}
