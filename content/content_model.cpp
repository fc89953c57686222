#include "content/content_model.h"
#include "platform/safe_file.h"

#include "content/content_refs.h"
#include "datalist/text_encoding.h"
#include "foundation/data_folder.h"
#include "foundation/html_tokenizer.h"
#include "foundation/included_lists.h"
#include "foundation/translate.h"
#include "foundation/url.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "sending/msg_source.h"

using cp1252::ToQString;
using cp1252::FromQString;

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iconv.h>

// ---- services -------------------------------------------------------------

bool TContentServices::SaveBytes(const std::string& data, const std::string& path) {
    QDir().mkpath(QFileInfo(cp1252::PathToQString(path)).absolutePath());
    QSaveFile file(cp1252::PathToQString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size())) return false;
    return safe_file::Commit(file);
}

bool TContentServices::CopyFile(const std::string& source, const std::string& target) {
    QFile in(cp1252::PathToQString(source));
    if (!in.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = in.readAll();
    return SaveBytes(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())), target);
}

// ---- TRefList -------------------------------------------------------------

namespace {
auto LowerBound(const std::vector<std::string>& items, std::string_view ref) {
    return std::lower_bound(items.begin(), items.end(), ref,
                            [](const std::string& a, std::string_view b) { return CompareNoCase(a, b) < 0; });
}
}  // namespace

bool TRefList::Add(std::string_view ref) {
    auto it = LowerBound(FItems, ref);
    if (it != FItems.end() && SameNoCase(*it, ref)) return false;
    FItems.insert(it, std::string(ref));
    return true;
}

bool TRefList::Remove(std::string_view ref) {
    const int i = IndexOf(ref);
    if (i < 0) return false;
    FItems.erase(FItems.begin() + i);
    return true;
}

int TRefList::IndexOf(std::string_view ref) const {
    auto it = LowerBound(FItems, ref);
    return it != FItems.end() && SameNoCase(*it, ref) ? static_cast<int>(it - FItems.begin()) : -1;
}

// ---- base and references ---------------------------------------------------

TContentModel::TContentModel(TContentServices& services, TContentFetcher& fetcher)
    : FServices(services), FFetcher(fetcher) {}

void TContentModel::SetCampaignFolder(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    FFolder = std::move(folder);
}

void TContentModel::SetSourceUrl(std::string_view ref) {
    FSourceUrl = ref;
    SetBasePath(ref);
}

void TContentModel::SetBasePath(std::string_view ref) {
    if (IsLocalFilePath(ref))
        FBase = FolderOf(RefToPath(ref));
    else if (IsInternetUrl(ref))
        FBase = UrlRoot(ref);
    else
        FBase = ref;
}

bool TContentModel::BaseIsLocal() const { return IsLocalFilePath(FBase); }

bool TContentModel::SourceIsWeb() const { return IsInternetUrl(FSourceUrl); }

std::string TContentModel::ResolveObjectRef(std::string_view ref) const {
    if (ref.empty() || IsLocalFilePath(ref) || IsInternetUrl(ref) || IsCidUrl(ref)) return std::string(ref);
    // A page with no base of its own (one written by hand into the campaign)
    // is read from the campaign's "Html" folder: its relative names are
    // files there, as a browser opening it would find them.
    const bool ownFolder = FBase.empty() && !FFolder.empty();
    if (BaseIsLocal() || ownFolder) {
        std::string path = RefToPath(ref);
        if (StartsNoCase(ref, "%") || ref.find('%') != std::string_view::npos) path = UrlUnescape(path);
        for (char& c : path)
            if (c == '\\' || c == '|') c = c == '|' ? ':' : '/';
        // Expanded as every file name is, without making the folders it names,
        // every letter of the path kept.
        const std::string base = ownFolder ? FFolder + "Html/" : FBase;
        const std::string expanded = cp1252::PathFromQString(
            ExpandFileNameFrom(cp1252::PathToQString(path), cp1252::PathToQString(base), false));
        return FileExists(expanded) ? expanded : std::string(ref);
    }
    if (!ref.empty() && ref[0] == '{') return std::string(ref);
    // No base at all: the name stays as written, never "http:///name".
    if (FBase.empty()) return std::string(ref);
    return ResolveUrl(ref, FBase);
}

std::string TContentModel::NormalizeObjectRef(std::string_view ref) const {
    if (ref.empty()) return {};
    if (IsCidUrl(ref)) return std::string(ref.substr(4));
    if (!FBase.empty() && !BaseIsLocal() && !IsLocalFilePath(ref) && !IsInternetUrl(ref)) return ResolveUrl(ref, FBase);
    return std::string(ref);
}

// ---- the message -----------------------------------------------------------

void TContentModel::SetHtmlBody(std::string_view text) {
    std::string body(text);
    for (std::string_view pattern : {std::string_view("    <bgsound></bgsound>"), std::string_view("<bgsound></bgsound>")}) {
        for (std::size_t at; (at = body.find(pattern)) != std::string::npos;) body.erase(at, pattern.size());
    }
    if (body != FBody) FServices.CampaignModified();
    FBody = std::move(body);
}

std::string TContentModel::TextPart() const {
    std::string text;
    for (std::size_t i = 0; i < TextLines.size(); ++i) text += (i ? "\r\n" : "") + TextLines[i];
    return text;
}

void TContentModel::SetTextPart(std::string_view text) {
    TextLines.clear();
    std::size_t start = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n', start);
        std::string line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        TextLines.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
}

std::string TContentModel::GetGlobalVar(std::string_view name) {
    for (const std::string& line : GlobalVars) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && SameNoCase(std::string_view(line).substr(0, eq), name)) return line.substr(eq + 1);
    }
    // A name holding "=" is kept as "name=value" too: it is found by its
    // whole name, so that each build does not register it again.
    if (name.find('=') != std::string_view::npos)
        for (const std::string& line : GlobalVars)
            if (line.size() > name.size() && line[name.size()] == '=' &&
                SameNoCase(std::string_view(line).substr(0, name.size()), name))
                return line.substr(name.size() + 1);
    GlobalVars.push_back(std::string(name) + "=");
    return {};
}

bool TContentModel::HtmlHasContent() const {
    if (FBody.empty()) return false;
    bool inBody = false, sawBody = false, found = false, skip = false;
    THTMLPARSER parser;
    parser.OnHtmlItem = [&](THTMLPARSER&, THTMLITEM& item) {
        if (found) return;
        if (item.Kind == hiTag || item.Kind == hiEndTag) {
            const bool start = item.Kind == hiTag;
            if (item.TagId == tagBODY) {
                sawBody = true;
                inBody = start;
                if (start && !TrimText(item.Params.GetValue("background")).empty()) found = true;
            } else if (item.TagId == tagSCRIPT || item.TagId == tagSTYLE || item.TagId == tagTITLE || item.TagId == tagHEAD) {
                skip = start;
            } else if (start && (item.TagId == tagIMG || item.TagId == tagA)) {
                found = true;
            }
        } else if ((item.Kind == hiText) && !skip && (inBody || !sawBody)) {
            if (!TrimText(item.Text).empty()) found = true;
        }
    };
    parser.Parse(FBody);
    return found;
}

void TContentModel::ClearMessage() {
    SetHtmlBody("");
    ClearObjects();
    PageColour = 0xFFFFFF;
    PageBackground.clear();
    FServices.MessageCleared();
    ContentChanged();
}

bool TContentModel::FetchReference(std::string_view ref, std::string& data, bool bypassCache) {
    if (IsLocalFilePath(ref)) {
        QFile file(cp1252::PathToQString(RefToPath(ref)));
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return false;
        const QByteArray bytes = file.readAll();
        data.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return true;
    }
    if (!IsInternetUrl(ref)) return false;
    std::vector<TFetchItem> items{{std::string(ref), {}, false}};
    if (!FFetcher.Fetch(items, bypassCache)) return false;
    data = std::move(items[0].Data);
    return true;
}

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The charset a META tag of the page's start declares ("charset=" alone or
// inside http-equiv's content), lower case; `at` and `length` place its
// value in `bytes`. Empty when none does.
std::string DeclaredCharset(std::string_view bytes, std::size_t& at, std::size_t& length) {
    const std::string head = LowerAscii(bytes.substr(0, 8192));
    for (std::size_t meta = head.find("<meta"); meta != std::string::npos; meta = head.find("<meta", meta + 5)) {
        const std::size_t end = head.find('>', meta);
        if (end == std::string::npos) break;
        // "charset" as a name given a value: not the word inside another
        // attribute's text (a description that speaks of charsets).
        std::size_t key = head.find("charset", meta), i = 0;
        for (; key != std::string::npos && key < end; key = head.find("charset", key + 7)) {
            i = key + 7;
            while (i < end && head[i] == ' ') ++i;
            if (i < end && head[i] == '=') break;
        }
        if (key == std::string::npos || key > end) continue;
        while (i < end && (head[i] == ' ' || head[i] == '=' || head[i] == '"' || head[i] == '\'')) ++i;
        std::size_t j = i;
        while (j < end && std::string_view("\"'; /\t\r\n").find(head[j]) == std::string_view::npos)
            ++j;
        if (j == i) continue;
        at = i;
        length = j - i;
        return head.substr(i, j - i);
    }
    return {};
}

// The page's characters as program text: those Windows-1252 holds as its
// bytes, the others as numeric references, which show the same in HTML.
std::string ToProgramHtml(const QString& page) {
    std::string out;
    out.reserve(static_cast<std::size_t>(page.size()));
    const QList<uint> codes = page.toUcs4();
    for (const uint code : codes) {
        const int byte = cp1252::FromUnicode(code);
        if (byte >= 0)
            out += static_cast<char>(byte);
        else
            out += "&#" + std::to_string(code) + ';';
    }
    return out;
}

// `bytes` in `charset` through iconv as UTF-8; false for a charset iconv
// does not know.
bool ConvertToUtf8(std::string_view bytes, const std::string& charset, QByteArray& utf8) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    utf8.resize(static_cast<qsizetype>(bytes.size() * 4 + 16));
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = utf8.data();
    std::size_t outLeft = static_cast<std::size_t>(utf8.size());
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
        if (outLeft < 4) break;
        // A byte the charset does not define: the replacement character.
        std::memcpy(out, "\xEF\xBF\xBD", 3);
        out += 3;
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    utf8.resize(static_cast<qsizetype>(out - utf8.data()));
    return true;
}

}  // namespace

std::string TContentModel::DecodePage(std::string_view bytes) {
    if (Utf16ByteOrder(bytes)) {
        // The one reading of UTF-16 text; what Windows-1252 cannot hold is
        // kept as a numeric reference.
        std::string page(bytes);
        std::vector<TReplacedChar> replaced;
        UserTextToWindows1252(page, '?', &replaced);
        ReferenceReplacedChars(page, replaced);
        return page;
    }
    std::string page(bytes);
    std::string charset;
    if (StartsWith(page, "\xEF\xBB\xBF")) {
        page.erase(0, 3);
        charset = "utf-8";
    }
    std::size_t at = 0, length = 0;
    const std::string declared = DeclaredCharset(page, at, length);
    if (charset.empty()) charset = declared;
    if (charset.empty()) charset = LooksLikeUtf8(page) ? "utf-8" : "windows-1252";
    if (charset == "utf8") charset = "utf-8";
    // Browsers read these as Windows-1252, the program's own text.
    static constexpr std::string_view kProgram[] = {"windows-1252", "cp1252", "x-cp1252", "iso-8859-1",
                                                    "latin1",       "l1",     "us-ascii", "ascii"};
    if (std::find(std::begin(kProgram), std::end(kProgram), charset) != std::end(kProgram)) return page;
    // The page now holds program text: its declaration says so.
    if (length) page.replace(at, length, "windows-1252");
    if (charset == "utf-8") return ToProgramHtml(QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size())));
    QByteArray utf8;
    if (!ConvertToUtf8(page, UpperAscii(charset), utf8)) return std::string(bytes);  // an unknown charset: as it is
    return ToProgramHtml(QString::fromUtf8(utf8));
}

bool TContentModel::LoadContentFrom(std::string_view reference) {
    std::string ref(reference);
    if (!IsInternetUrl(ref) && !IsLocalFilePath(ref)) ref = "http://" + ref;
    if (IsInternetUrl(ref) && ref.back() != '/' && ref.find_first_of("?#") == std::string::npos) {
        // Only the host part ("http://host") or a folder-like path gets "/".
        static constexpr std::string_view kPages[] = {"js", "css", "htm", "html", "asp", "php", "cfm", "aspx"};
        const std::string ext = ExtractUrlExtension(ref);
        bool page = false;
        for (std::string_view p : kPages) page = page || ext == p;
        if (!page) ref += '/';
    }
    std::string data;
    if (!FetchReference(ref, data, true)) return false;
    data = DecodePage(data);
    ClearMessage();
    SetSourceUrl(ref);
    if (!IsInternetUrl(ref)) data = ImportIntoCampaign(data, 5);
    SetHtmlBody(data);
    ParseHtmlObjects();
    return true;
}

bool TContentModel::ImportContent(std::string_view ref, bool makeText) {
    const bool ok = LoadContentFrom(ref);
    if (ok && makeText) MakeTextFromHtml();
    ContentChanged();
    return ok;
}

std::string TContentModel::HtmlToText(std::string_view html) {
    // The words as a browser lays them out: white space in the source, next
    // to a tag or inside a run of text, separates two words wherever it
    // stands (the tokenizer keeps it only in the items' raw text); block
    // elements start a new line, a paragraph a new paragraph.
    std::string out;
    bool skip = false;
    bool space = false;
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
    // A block's start and end make one break, not two: only the missing
    // line breaks are added.
    auto newLine = [&](int count) {
        while (!out.empty() && (out.back() == ' ')) out.pop_back();
        int have = 0;
        for (std::size_t i = out.size(); i > 0 && out[i - 1] == '\n'; --i) ++have;
        for (int i = have; i < count; ++i) out += '\n';
        space = false;
    };
    THTMLPARSER parser;
    parser.OnHtmlItem = [&](THTMLPARSER&, THTMLITEM& item) {
        if (!item.RawText.empty() && isBlank(item.RawText.front())) space = true;
        if (item.Kind == hiTag || item.Kind == hiEndTag) {
            const bool start = item.Kind == hiTag;
            switch (item.TagId) {
            case tagSCRIPT: case tagSTYLE: case tagTITLE: case tagHEAD: skip = start; break;
            case tagBODY: if (start) skip = false; break;
            case tagBR:
                while (!out.empty() && out.back() == ' ') out.pop_back();
                out += '\n';
                space = false;
                break;
            case tagP: case tagDIV: case tagTR: case tagH1: case tagH2: case tagH3: case tagH4: case tagH5:
            case tagH6: case tagLI: case tagTABLE: case tagBLOCKQUOTE: case tagPRE: case tagHR: case tagUL:
            case tagOL: case tagDL: case tagDT: case tagDD: case tagCENTER: case tagADDRESS: case tagCAPTION:
                newLine(item.TagId == tagP ? 2 : 1);
                break;
            case tagTD: case tagTH:
                if (!start) {
                    out += '\t';
                    space = false;
                }
                break;
            default: break;
            }
        } else if (item.Kind == hiText && !skip) {
            if (space && !out.empty() && !isBlank(out.back())) out += ' ';
            out += item.Text;
            space = !item.RawText.empty() && isBlank(item.RawText.back());
        }
    };
    parser.Parse(html);
    return out;
}

std::vector<std::string> TContentModel::TextLinesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        std::string line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        lines.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    for (std::size_t i = lines.size(); i-- > 1;)
        if (lines[i].empty() && lines[i - 1].empty()) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    if (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

void TContentModel::MakeTextFromHtml(const std::string* documentText) {
    std::string text = documentText ? *documentText : HtmlToText(FBody);
    // The page's address stands in for a document with nothing to copy.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos && !FSourceUrl.empty() && !BaseIsLocal())
        text = Translate("qsDefaultText", false) + FSourceUrl;
    TextLines = TextLinesOf(text);
}

// ---- object store -----------------------------------------------------------

int TContentModel::IndexOfObject(std::string_view ref) const {
    auto it = std::lower_bound(FObjects.begin(), FObjects.end(), ref,
                               [](const TObjectEntry& e, std::string_view r) { return CompareNoCase(e.Ref, r) < 0; });
    return it != FObjects.end() && SameNoCase(it->Ref, ref) ? static_cast<int>(it - FObjects.begin()) : -1;
}

bool TContentModel::AddObject(std::string_view ref, std::optional<std::string> stream) {
    auto it = std::lower_bound(FObjects.begin(), FObjects.end(), ref,
                               [](const TObjectEntry& e, std::string_view r) { return CompareNoCase(e.Ref, r) < 0; });
    if (it != FObjects.end() && SameNoCase(it->Ref, ref)) return false;
    FObjects.insert(it, TObjectEntry{std::string(ref), std::move(stream)});
    return true;
}

void TContentModel::DeleteObject(int index) {
    if (index < 0 || index >= static_cast<int>(FObjects.size())) return;
    EmbedList.Remove(FObjects[static_cast<std::size_t>(index)].Ref);
    FObjects.erase(FObjects.begin() + index);
}

void TContentModel::ClearObjects() {
    FObjects.clear();
    EmbedList.Clear();
}

const std::string* TContentModel::GetObjectStream(std::string_view ref) const {
    const int i = IndexOfObject(ref);
    if (i < 0 || !FObjects[static_cast<std::size_t>(i)].Stream) return nullptr;
    return &*FObjects[static_cast<std::size_t>(i)].Stream;
}

std::string TContentModel::ObjectDataFile(std::string_view ref) const {
    if (FFolder.empty()) return {};
    if (IsInternetUrl(ref)) {
        const std::string name = SafeFileName(ref);
        return name.empty() ? std::string() : CacheFolder(FFolder) + name;
    }
    return RefToPath(ref);
}

std::string TContentModel::CachedObjectFile(std::string_view url) {
    const std::string file = IsInternetUrl(url) ? ObjectDataFile(url) : std::string();
    if (file.empty() || FileExists(file)) return file;
    std::string data;
    if (!FetchReference(url, data) || data.empty() || !FServices.SaveBytes(data, file)) return {};
    return file;
}

std::string TContentModel::RefOfCacheFile(std::string_view name) const {
    for (const TObjectEntry& e : FObjects)
        if (SameNoCase(SafeFileName(e.Ref), name)) return e.Ref;
    for (const std::string& link : LinkScan.Items())
        if (SameNoCase(SafeFileName(link), name)) return link;
    return {};
}

std::string TContentModel::UrlFromCacheFile(std::string_view address) const {
    if (FFolder.empty()) return std::string(address);
    std::string path(address);
    if (StartsNoCase(path, "file://")) path.erase(0, 7);
    for (char& c : path)
        if (c == '\\') c = '/';
    const std::string cache = CacheFolder(FFolder);
    if (!StartsNoCase(path, cache)) return std::string(address);
    const std::string ref = RefOfCacheFile(std::string_view(path).substr(cache.size()));
    return ref.empty() ? std::string(address) : ref;
}

void TContentModel::ScanReference(int tag, std::string& value, bool isLink, bool inNoScript) {
    if (Loading && !FFolder.empty()) {
        // An included file of another campaign's folder: this campaign has its copy.
        QString path = cp1252::PathToQString(value);
        const std::string name = IncludedFileName(value);
        if (!name.empty() && FixIncludedFilePath(path, cp1252::PathToQString(FFolder)))
            value = IncludedFolder(FFolder) + name;
    }
    value = TrimText(value);
    if (value.size() > 1 && value.back() == '/' && !IsInternetUrl(value)) value.pop_back();
    if (value.empty() || value[0] == '#') return;
    value = ResolveObjectRef(value);
    if (isLink) {
        LinkScan.Add(value);
        return;
    }
    if (inNoScript) return;
    // A page from the web never brings a file of this computer into a mail.
    if (SourceIsWeb() && IsLocalFilePath(value)) return;
    if (IsLocalFilePath(value) && !IsObjectExtension(ExtractUrlExtension(value))) return;
    if (IsCidUrl(value) || value[0] == '{' || StartsNoCase(value, "javascript:") || StartsNoCase(value, "mailto:"))
        return;
    ObjectScan.Add(value);
}

void TContentModel::ParseHtmlObjects() {
    ObjectScan.Clear();
    LinkScan.Clear();
    if (!FBody.empty()) {
        bool inNoScript = false;
        THTMLPARSER parser;
        parser.OnHtmlItem = [&](THTMLPARSER& p, THTMLITEM& item) {
            if (item.TagId == tagNOSCRIPT && (item.Kind == hiTag || item.Kind == hiEndTag))
                inNoScript = item.Kind == hiTag;
            if (item.Kind == hiTag) {
                bool changed = false;
                auto scan = [&](const char* attr, bool link) {
                    if (!item.Params.Exists(attr)) return;
                    std::string v = item.Params.GetValue(attr);
                    const std::string before = v;
                    ScanReference(item.TagId, v, link, inNoScript);
                    if (v != before) {
                        item.Params.SetValue(attr, v);
                        changed = true;
                    }
                };
                switch (item.TagId) {
                case tagBASE:
                    if (item.Params.Exists("href")) SetBasePath(item.Params.GetValue("href"));
                    break;
                case tagBODY:
                    scan("background", false);
                    PageBackground = NormalizeObjectRef(item.Params.GetValue("background"));
                    if (item.Params.Exists("bgcolor")) {
                        std::string c = item.Params.GetValue("bgcolor");
                        if (!c.empty() && c[0] == '#') c.erase(0, 1);
                        PageColour = static_cast<std::uint32_t>(std::strtoul(c.c_str(), nullptr, 16));
                    }
                    break;
                case tagTABLE: case tagTD: case tagTR: scan("background", false); break;
                case tagLINK: scan("href", false); scan("src", false); break;
                case tagA: case tagAREA: scan("href", true); break;
                case tagFORM: scan("action", true); break;
                case tagIMG: case tagBGSOUND: case tagINPUT: case tagSCRIPT: case tagEMBED: scan("src", false); break;
                case tagPARAM: {
                    const std::string name = item.Params.GetValue("name");
                    if (SameNoCase(name, "filename") || SameNoCase(name, "movie") || SameNoCase(name, "src"))
                        scan("value", false);
                    break;
                }
                default: break;
                }
                // Pictures of inline style declarations: url(...).
                if (!inNoScript && item.Params.Exists("style")) {
                    const std::string style = item.Params.GetValue("style");
                    for (std::size_t at = 0; (at = style.find("url(", at)) != std::string::npos;) {
                        const std::size_t end = style.find(')', at);
                        if (end == std::string::npos) break;
                        std::string v = TrimText(style.substr(at + 4, end - at - 4));
                        if (v.size() >= 2 && (v[0] == '\'' || v[0] == '"')) v = v.substr(1, v.size() - 2);
                        ScanReference(item.TagId, v, false, false);
                        at = end;
                    }
                }
                if (changed) item.Rebuild();
            }
            p.OutText += item.RawText;
        };
        parser.Parse(FBody);
        SetHtmlBody(parser.OutText);
        SyncObjectsFromScan();
    }
    ContentChanged();
}

void TContentModel::SyncObjectsFromScan() {
    bool changed = false;
    std::vector<TFetchItem> queue;
    for (const std::string& ref : ObjectScan.Items()) {
        if (IndexOfObject(ref) >= 0) continue;
        AddObject(ref);
        if (IsInternetUrl(ref) && !FFolder.empty()) {
            const std::string file = ObjectDataFile(ref);
            if (!file.empty() && !FileExists(file)) queue.push_back({ref, {}, false});
        }
        EmbedList.Add(ref);
        changed = true;
    }
    if (!queue.empty()) {
        FFetcher.Fetch(queue, false);
        for (const TFetchItem& item : queue)
            if (item.Ok && !item.Data.empty()) FServices.SaveBytes(item.Data, ObjectDataFile(item.Url));
    }
    for (int i = static_cast<int>(FObjects.size()); i-- > 0;)
        if (!ObjectScan.Contains(FObjects[static_cast<std::size_t>(i)].Ref)) {
            DeleteObject(i);
            changed = true;
        }
    // Only listed objects travel: an embed entry left by a campaign file
    // without its object goes.
    const std::vector<std::string> embeds = EmbedList.Items();
    for (const std::string& ref : embeds)
        if (IndexOfObject(ref) < 0) changed = EmbedList.Remove(ref) || changed;
    ObjectScan.Clear();
    if (changed) ContentChanged();
}

std::string TContentModel::AddObjectReference(std::string_view reference) {
    const std::string ref(reference);
    if (IsLocalFilePath(ref)) {
        if (FFolder.empty()) return {};
        const std::string source = RefToPath(ref);
        const std::string name = IncludedFileName(ref);
        if (name.empty()) return {};
        std::string target = IncludedFolder(FFolder) + name;
        if (!FileExists(target)) {
            return FServices.CopyFile(source, target) ? target : std::string();
        }
        if (IsInsideFolder(source, IncludedFolder(FFolder)) || SameFileContent(target, source)) return target;
        std::string question = Translate("qsFileExistsDoWeUseIt", false);
        if (const std::size_t at = question.find("%s"); at != std::string::npos) question.replace(at, 2, name);
        if (FServices.AskYesNo(question, Translate("qsDialogCaptionAttention", false))) return target;
        std::string newName = name;
        if (!FServices.AskFileName(Translate("qsIncludedFileWithSameNameExists", false), newName)) return {};
        newName = TrimText(newName);
        if (newName.find('.') == std::string::npos) {
            const std::size_t dot = name.rfind('.');
            if (dot != std::string::npos) newName += name.substr(dot);
        }
        newName = IncludedFileName(newName);
        if (newName.empty() || SameNoCase(newName, name)) return {};
        target = IncludedFolder(FFolder) + newName;
        return FServices.CopyFile(source, target) ? target : std::string();
    }
    if (IsInternetUrl(ref)) {
        AddObject(ref);
        const std::string file = ObjectDataFile(ref);
        CachedObjectFile(ref);
        EmbedList.Add(ref);
        ContentChanged();
        return file;
    }
    return {};
}

void TContentModel::DownloadToCache(std::vector<std::string>& queue, bool bypassCache) {
    std::vector<TFetchItem> items;
    for (const std::string& url : queue) items.push_back({url, {}, false});
    queue.clear();
    if (items.empty() || FFolder.empty()) return;
    FFetcher.Fetch(items, bypassCache);
    for (const TFetchItem& item : items) {
        const std::string file = ObjectDataFile(item.Url);
        if (item.Ok && !item.Data.empty() && !file.empty()) FServices.SaveBytes(item.Data, file);
    }
}

void TContentModel::RefreshCache() {
    std::vector<std::string> queue;
    for (const TObjectEntry& e : FObjects)
        if (IsInternetUrl(e.Ref)) queue.push_back(e.Ref);
    DownloadToCache(queue, true);
}

std::string TContentModel::ImportIntoCampaign(const std::string& source, int kind, const std::string* data) {
    switch (kind) {
    case 0: {
        const std::string target = FFolder + "Recipients/Recipients.txt";
        if (FileExists(source)) FServices.CopyFile(source, target);
        return target;
    }
    case 1: {
        std::string out;
        std::size_t start = 0;
        while (start <= source.size()) {
            std::size_t nl = source.find('\n', start);
            std::string line = source.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string name = IncludedFileName(line);
            if (!line.empty() && !name.empty() && FileExists(line)) {
                const std::string target = AttachedFolder(FFolder) + name;
                if (FServices.CopyFile(line, target)) out += target + "\r\n";
            }
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return out;
    }
    case 2: {
        const std::string name = IsInternetUrl(source) ? SafeFileName(source) : IncludedFileName(source);
        if (name.empty()) return {};
        const std::string target = (IsInternetUrl(source) ? CacheFolder(FFolder) : IncludedFolder(FFolder)) + name;
        if (data) FServices.SaveBytes(*data, target);
        return target;
    }
    case 4: return Rewrite(source, rmCampaign);
    case 5: return Rewrite(source, rmImport);
    default: return {};
    }
}

namespace {

bool IsNameByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '.' || c == '_' || c == '-' || u >= 0x80;
}

// Whether `name` appears in the text as a whole file name (not as the tail
// of a longer one), without regard to case.
bool NamesFile(const std::string& lowerText, const std::string& lowerName) {
    for (std::size_t at = lowerText.find(lowerName); at != std::string::npos;
         at = lowerText.find(lowerName, at + 1)) {
        const std::size_t end = at + lowerName.size();
        if ((at == 0 || !IsNameByte(lowerText[at - 1])) && (end == lowerText.size() || !IsNameByte(lowerText[end])))
            return true;
    }
    return false;
}

}  // namespace

void TContentModel::PurgeUnusedObjectFiles() {
    if (FFolder.empty()) return;
    // Every part of the message that can name a file of the campaign, with
    // "%XX" escapes undone: the HTML (its styles and backgrounds included),
    // the text part, the attachments, the object and embed lists. A file any
    // of them names now is kept, whatever the object list says.
    std::string text = FBody;
    for (const std::string& line : TextLines) text += "\n" + line;
    for (const TAttachment& a : Attachments) text += "\n" + a.Path;
    for (const std::string& ref : EmbedList.Items()) text += "\n" + ref;
    for (const TObjectEntry& e : FObjects) text += "\n" + e.Ref;
    text += "\n" + PageBackground;
    const std::string lower = LowerAscii(text);
    const std::string decoded = LowerAscii(LocalRefToPath("file://" + text));
    auto referenced = [&](const std::string& name) {
        const std::string n = LowerAscii(name);
        return NamesFile(lower, n) || NamesFile(decoded, n);
    };
    auto purge = [](const std::string& folder, const std::function<bool(const std::string&)>& used) {
        const QDir dir(cp1252::PathToQString(folder));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            // Named as the references name it, or a file in use would go.
            if (!used(cp1252::PathFromQString(name))) QFile::remove(dir.filePath(name));
        }
    };
    purge(CacheFolder(FFolder), [&](const std::string& name) {
        for (const TObjectEntry& e : FObjects)
            if (SameNoCase(SafeFileName(e.Ref), name)) return true;
        return referenced(name);
    });
    purge(IncludedFolder(FFolder), [&](const std::string& name) {
        for (const TObjectEntry& e : FObjects)
            if (!IsInternetUrl(e.Ref) && SameNoCase(IncludedFileName(e.Ref), name)) return true;
        return referenced(name);
    });
}

std::vector<std::string> TContentModel::MissingObjectFiles() const {
    std::vector<std::string> missing;
    if (FFolder.empty()) return missing;  // objects without a campaign travel from memory
    for (const TObjectEntry& e : FObjects)
        if (!IsInternetUrl(e.Ref) && !IsCidUrl(e.Ref) && !FileExists(LocalRefToPath(e.Ref)))
            missing.push_back(LocalRefToPath(e.Ref));
    return missing;
}

bool TContentModel::ToggleObjectEmbed(int index) {
    if (index < 0 || index >= static_cast<int>(FObjects.size())) return false;
    const std::string& ref = FObjects[static_cast<std::size_t>(index)].Ref;
    if (!IsInternetUrl(ref)) return false;
    if (!EmbedList.Remove(ref)) EmbedList.Add(ref);
    FServices.CampaignModified();
    ContentChanged();
    return true;
}

void TContentModel::EmbedAll(bool embed) {
    for (const TObjectEntry& e : FObjects) {
        if (!IsInternetUrl(e.Ref)) continue;
        if (embed ? EmbedList.Add(e.Ref) : EmbedList.Remove(e.Ref)) FServices.CampaignModified();
    }
    ContentChanged();
}

bool TContentModel::CanEmbedAll(bool embed) const {
    for (const TObjectEntry& e : FObjects)
        if (IsInternetUrl(e.Ref) && EmbedList.Contains(e.Ref) != embed) return true;
    return false;
}

std::string LookupIncludedEntry(const std::string& iniPath, const std::string& filePath) {
    const ProfileIni ini(cp1252::PathToQString(iniPath));
    const std::string name = LastPathPart(filePath);
    for (const TIncludedListName& list : {kIncludedObjects, kIncludedLinks}) {
        // The entries the file holds: a damaged count adds none to look at.
        bool damaged = false;
        for (const std::string& ref : ReadIncludedList(ini, list, damaged))
            if (!ref.empty() && SameNoCase(SafeFileName(ref), name)) return ref;
    }
    return {};
}
