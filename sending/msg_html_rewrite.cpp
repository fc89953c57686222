#include "sending/msg_html_rewrite.h"

#include "foundation/style_list.h"
#include "foundation/util.h"
#include "sending/msg_source.h"

namespace {

// Rebuilds a tag from its attributes, keeping the white space that came
// before it in the source (a blank between two links is text the reader sees).
void Rebuild(THTMLITEM& item) {
    std::size_t lead = 0;
    while (lead < item.RawText.size() && item.RawText[lead] != '<') ++lead;
    const std::string space = item.RawText.substr(0, lead);
    item.Rebuild();
    item.RawText.insert(0, space);
}

// Calls `fn(attribute, isObject)` for each reference attribute of the tag.
template <typename Fn>
void ForEachReference(const THTMLITEM& item, Fn&& fn) {
    switch (item.TagId) {
    case tagBODY:
    case tagTABLE:
    case tagTD:
    case tagTR:
        fn("background", true);
        break;
    case tagLINK:
        fn("href", true);
        fn("src", true);
        break;
    case tagA:
    case tagAREA:
        fn("href", false);
        break;
    case tagIMG:
    case tagEMBED:
    case tagBGSOUND:
    case tagSCRIPT:
    case tagINPUT:
        fn("src", true);
        break;
    case tagFORM:
        fn("action", false);
        break;
    case tagPARAM: {
        const std::string name = item.Params.GetValue("name");
        if (SameTextAscii(name, "filename") || SameTextAscii(name, "movie") || SameTextAscii(name, "src"))
            fn("value", true);
        break;
    }
    default:
        break;
    }
}

// The reference inside a background-image value: a leading "url" and the
// brackets and quotes around it dropped. Empty when the value names no url
// ("none", "inherit": nothing to resolve).
std::string StyleUrl(std::string_view value) {
    std::string v = TrimText(value);
    if (v.size() < 3 || !SameTextAscii(std::string_view(v).substr(0, 3), "url")) return {};
    v = TrimText(std::string_view(v).substr(3));
    if (!v.empty() && v.front() == '(') v.erase(0, 1);
    if (!v.empty() && v.back() == ')') v.pop_back();
    v = TrimText(v);
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
}

// Rewrites every background-image url of a style sheet; false when none.
template <typename Rule>
bool RewriteStyle(THTMLITEM& item, Rule&& rule) {
    if (item.RawText.find("ackground-image") == std::string::npos &&
        LowerAscii(item.RawText).find("background-image") == std::string::npos)
        return false;
    THTMLSTYLELIST sheet(item.RawText);
    bool changed = false;
    for (int i = 0; i < sheet.Count(); ++i) {
        THTMLSTYLE* style = sheet.GetItem(i);
        if (style->IndexOfName("background-image") < 0) continue;
        const std::string url = StyleUrl(style->Value("background-image"));
        if (url.empty()) continue;
        style->SetValue("background-image", "url(" + rule(url) + ")");
        changed = true;
    }
    if (changed) item.RawText = sheet.GetText();
    return changed;
}

}  // namespace

// ---- Scan ----

void TScanHtmlPass::Clear() {
    Objects.clear();
    Links.clear();
    PageBackground.clear();
    PageColor.clear();
    NoScript = false;
}

std::string TScanHtmlPass::Rule(const std::string& value, bool object) {
    std::string v = value;
    if (Loading && FixIncludedFilePath) FixIncludedFilePath(v);
    v = TrimText(v);
    if (v.empty() || v[0] == '#') return value;
    if (v.back() == '/') v.pop_back();
    std::string resolved = ResolveObjectRef(v);
    if (!object)
        Links.push_back(resolved);
    else if (!NoScript)
        Objects.push_back(resolved);
    return resolved;
}

void TScanHtmlPass::Item(THTMLPARSER& parser, THTMLITEM& item) {
    if (item.Kind == hiTag) {
        bool changed = false;
        ForEachReference(item, [&](const char* attr, bool object) {
            const std::string value = item.Params.GetValue(attr);
            if (value.empty()) return;
            const std::string trimmed = TrimText(value);
            if (!trimmed.empty() && trimmed[0] == '#') return;
            item.Params.SetValue(attr, Rule(value, object));
            changed = true;
        });
        if (item.TagId == tagBODY) {
            const std::string background = item.Params.GetValue("background");
            if (!background.empty())
                PageBackground = NormalizeObjectRef ? NormalizeObjectRef(background) : background;
            if (item.Params.Exists("bgcolor")) PageColor = item.Params.GetValue("bgcolor");
        } else if (item.TagId == tagBASE) {
            if (SetBasePath) SetBasePath(item.Params.GetValue("href"));
            return;  // the base is the program's business, not the page's
        } else if (item.TagId == tagNOSCRIPT) {
            NoScript = true;
        }
        if (changed) Rebuild(item);
    } else if (item.Kind == hiEndTag && item.TagId == tagNOSCRIPT) {
        NoScript = false;
    } else if (item.Kind == hiStyle) {
        RewriteStyle(item, [&](const std::string& url) { return Rule(url, true); });
    }
    parser.OutText += item.RawText;
}

// ---- Send ----

std::string TSendHtmlPass::Rule(const std::string& value) {
    std::string resolved = ResolveObjectRef(value);
    if (!IsLocalFilePath(resolved)) return resolved;
    if (EmbeddedCid) {
        const std::string cid = EmbeddedCid(resolved);
        if (!cid.empty()) return "cid:" + cid;
    }
    // A file of the sender's disk that the message does not carry: no reader
    // could open it, and its folders are the sender's business. Its name
    // alone goes.
    return RefFileName(LocalRefToPath(resolved));
}

void TSendHtmlPass::Item(THTMLPARSER& parser, THTMLITEM& item) {
    switch (item.Kind) {
    case hiTag: {
        if (item.TagId == tagKTVAR) return;
        bool changed = false;
        ForEachReference(item, [&](const char* attr, bool) {
            const std::string value = item.Params.GetValue(attr);
            if (value.empty() || value[0] == '#') return;
            item.Params.SetValue(attr, Rule(value));
            changed = true;
        });
        if (changed) Rebuild(item);
        break;
    }
    case hiEndTag:
        if (item.TagId == tagKTVAR) return;
        if (item.TagId == tagBODY || item.TagId == tagHTML) EndOfBody = true;
        break;
    case hiText:
        if (EncMoreThan127) item.RawText = EncodeAbove127(item.RawText, Known, Utf8);
        break;
    case hiStyle:
        RewriteStyle(item, [&](const std::string& url) { return Rule(url); });
        break;
    default:
        break;
    }
    parser.OutText += item.RawText;
}

std::string RewriteHtmlForSending(std::string_view body, TSendHtmlPass& pass) {
    THTMLPARSER parser;
    parser.OnHtmlItem = [&pass](THTMLPARSER& sender, THTMLITEM& item) { pass.Item(sender, item); };
    pass.EndOfBody = false;
    parser.OutText.clear();
    const bool parsed = parser.Parse(body);
    if (!pass.EndOfBody) parser.Parse("</HTML>", parsed);
    std::string out = std::move(parser.OutText);
    parser.OutText.clear();
    return out;
}

std::string MarkTrackedLinks(std::string_view html, const TLinkMarker& marker) {
    THTMLPARSER parser;
    parser.OnHtmlItem = [&marker](THTMLPARSER& sender, THTMLITEM& item) {
        if (item.Kind == hiTag && (item.TagId == tagA || item.TagId == tagAREA)) {
            const std::string href = item.Params.GetValue("href");
            const std::string marked = href.empty() ? std::string() : marker(href);
            if (!marked.empty()) {
                item.Params.SetValue("href", marked);
                Rebuild(item);
            }
        }
        sender.OutText += item.RawText;
    };
    parser.Parse(html);
    return std::move(parser.OutText);
}

namespace {

// The length of the valid UTF-8 sequence at `i` (2 to 4) and its code point; 0 when none.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, std::uint32_t& code) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    std::uint32_t value = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        value = (value << 6) | (d & 0x3F);
    }
    const std::uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code = value;
    return n;
}

}  // namespace

std::string EncodeAbove127(std::string_view text, const TKnownFields* known, bool utf8) {
    std::size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    if (i == text.size()) return std::string(text);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (known) known->Ranges(text, ranges);
    std::string out(text.substr(0, i));
    std::size_t r = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        while (r < ranges.size() && ranges[r].second <= i) ++r;
        if (c < 0x80 || (r < ranges.size() && ranges[r].first <= i)) {
            out.push_back(static_cast<char>(c));
        } else {
            std::uint32_t code = c;
            const std::size_t n = utf8 ? Utf8Sequence(text, i, code) : 0;
            if (n > 1) i += n - 1;
            out += "&#";
            out += std::to_string(code);
            out += ';';
        }
    }
    return out;
}
