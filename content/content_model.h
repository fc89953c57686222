#pragma once
// The message of the open campaign: where its HTML came from, the stored HTML
// body, the text part, the charset, the global variables, and the store of
// every file the HTML references (the objects list, the embed list and the
// two lists of the latest scan). The main window owns one; the editors, the
// header page, the campaign store and the message builder read and write the
// message through it. Everything runs on the UI thread.
//
// The model talks to the user and the disk only through TContentServices,
// and to the network only through TContentFetcher, so tests drive it whole.
#include "content/content_fetch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the model asks of the window around it.
class TContentServices {
public:
    virtual ~TContentServices() = default;
    // Writers that ask "qsWriteToDiskError" until done or refused.
    virtual bool SaveBytes(const std::string& data, const std::string& path);
    virtual bool CopyFile(const std::string& source, const std::string& target);
    // Yes/No question; true for Yes.
    virtual bool AskYesNo(std::string_view text, std::string_view caption) { return true; }
    // The input dialog in file-name mode; false on Cancel.
    virtual bool AskFileName(std::string_view text, std::string& value) { return false; }
    // The user is told which files from outside the page's folder came in.
    virtual void TellOutsideFiles(const std::vector<std::string>& files) {}
    virtual void CampaignModified() {}
    virtual void ContentChanged() {}
    // The message was emptied (a clear, or a page imported in its place):
    // what was counted for the old message's links is forgotten.
    virtual void MessageCleared() {}
};

// A sorted list of references without duplicates, compared without regard
// to case.
class TRefList {
public:
    bool Add(std::string_view ref);  // false when already listed
    bool Remove(std::string_view ref);
    int IndexOf(std::string_view ref) const;
    bool Contains(std::string_view ref) const { return IndexOf(ref) >= 0; }
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& operator[](int i) const { return FItems[static_cast<std::size_t>(i)]; }
    const std::vector<std::string>& Items() const { return FItems; }

private:
    std::vector<std::string> FItems;
};

struct TObjectEntry {
    std::string Ref;
    std::optional<std::string> Stream;  // only for objects kept without a campaign folder
};

class TContentModel {
public:
    TContentModel(TContentServices& services, TContentFetcher& fetcher);

    // ---- where the HTML came from
    void SetCampaignFolder(std::string folder);  // "" or ending with "/"
    const std::string& CampaignFolder() const { return FFolder; }
    void SetSourceUrl(std::string_view ref);
    const std::string& SourceUrl() const { return FSourceUrl; }
    void SetBasePath(std::string_view ref);
    const std::string& BasePath() const { return FBase; }
    bool BaseIsLocal() const;
    // The HTML came from the web: its local references are never resolved,
    // copied nor embedded.
    bool SourceIsWeb() const;

    std::string ResolveObjectRef(std::string_view ref) const;
    std::string NormalizeObjectRef(std::string_view ref) const;

    // ---- the message
    const std::string& GetHtmlBody() const { return FBody; }
    void SetHtmlBody(std::string_view text);
    std::vector<std::string> TextLines;
    // The text part as campaign files keep it: its lines joined by CR LF.
    std::string TextPart() const;
    void SetTextPart(std::string_view text);
    std::string Charset = "ISO-8859-1";
    std::string DefaultCharset = "ISO-8859-1";
    std::uint32_t PageColour = 0xFFFFFF;
    std::string PageBackground;
    std::vector<std::string> GlobalVars;  // "name=value"
    std::string GetGlobalVar(std::string_view name);
    // Anything to send in the HTML part: text, a background, a picture or a link.
    bool HtmlHasContent() const;
    void ClearMessage();
    void ContentChanged() { FServices.ContentChanged(); }
    // Fetches a local file or an Internet address; false when it failed.
    bool FetchReference(std::string_view ref, std::string& data, bool bypassCache = false);
    // Replaces the HTML by the document at a path or address. The message is
    // cleared only once the document was fetched; false leaves it as it was.
    bool LoadContentFrom(std::string_view ref);
    // A page's bytes as program text: read in the charset its byte-order
    // mark, its META declaration or else its being valid UTF-8 gives
    // (Windows-1252 otherwise); characters the program's text cannot hold
    // become numeric references, and the declaration names the new charset.
    static std::string DecodePage(std::string_view bytes);
    // LoadContentFrom, then the text part from the HTML when `makeText`.
    bool ImportContent(std::string_view ref, bool makeText);
    // The text part from the visible text of the HTML, runs of empty lines
    // shrunk to one and no empty first line; `documentText` is the page's
    // text when a browser gave it, else it is taken from the HTML.
    void MakeTextFromHtml(const std::string* documentText = nullptr);
    // The text a reader sees of an HTML page: words apart as a browser shows
    // them, a line per block, a blank line per paragraph. The one conversion
    // of the program ("Convert HTML to text", an import, the text part a
    // send makes when the user wrote none).
    static std::string HtmlToText(std::string_view html);
    // `text` cut into lines: trailing blanks dropped, runs of empty lines
    // shrunk to one, none first or last.
    static std::vector<std::string> TextLinesOf(std::string_view text);

    // ---- the object store
    const std::vector<TObjectEntry>& Objects() const { return FObjects; }
    TRefList EmbedList;
    TRefList ObjectScan;
    TRefList LinkScan;
    std::vector<std::string> DownloadQueue;
    int IndexOfObject(std::string_view ref) const;
    bool AddObject(std::string_view ref, std::optional<std::string> stream = std::nullopt);
    void DeleteObject(int index);
    void ClearObjects();
    const std::string* GetObjectStream(std::string_view ref) const;
    // The file holding an object's data: the cache copy of an Internet
    // object, the local file of another one; "" without a campaign folder.
    std::string ObjectDataFile(std::string_view ref) const;
    // The cache file of an Internet object, fetched into "Html/Cache/" when
    // it is not there yet; "" when it cannot be had.
    std::string CachedObjectFile(std::string_view url);
    // The reference a file of "Html/Cache/" was fetched from, an object's
    // before a link's; "" when none is kept under that name.
    std::string RefOfCacheFile(std::string_view name) const;
    // An address the editor shows for a cache file ("file://" or a path)
    // back to the reference it was fetched from; any other address as it is.
    std::string UrlFromCacheFile(std::string_view address) const;
    // Scans the stored body (references resolved, the body rewritten) and
    // brings the objects list in line with it.
    void ParseHtmlObjects();
    // Set while a campaign loads: a reference into another campaign's
    // "Html/Included/" folder is moved into this campaign's (a campaign
    // copied or moved keeps its pictures).
    bool Loading = false;
    void SyncObjectsFromScan();
    std::string AddObjectReference(std::string_view ref);
    void DownloadToCache(std::vector<std::string>& queue, bool bypassCache = false);
    // Kinds 0 recipients file, 1 attachments, 2 an object, 4 HTML of another
    // campaign, 5 HTML of an imported local page.
    std::string ImportIntoCampaign(const std::string& source, int kind, const std::string* data = nullptr);
    void PurgeUnusedObjectFiles();
    // The files of the message's local objects that are not on disk (their
    // paths, as a send reads them): pictures a send would leave out.
    std::vector<std::string> MissingObjectFiles() const;
    bool ToggleObjectEmbed(int index);
    void EmbedAll(bool embed);
    // Whether EmbedAll(embed) would change anything: an Internet object out of
    // (or in) the embed list.
    bool CanEmbedAll(bool embed) const;
    void RefreshCache();

    // ---- reference rewriting (content_rewrite.cpp)
    enum : int { rmEdit = 0, rmStore = 1, rmPaste = 2, rmCampaign = 3, rmSaveAs = 4, rmImport = 5, rmTemplate = 6 };
    std::string TargetFolder;  // modes 4 and 6
    std::string Rewrite(std::string_view html, int mode);
    std::string HtmlToEditForm(std::string_view html) { return Rewrite(html, rmEdit); }
    std::string HtmlToStoreForm(std::string_view html) { return Rewrite(html, rmStore); }
    std::string IncludeSourceFiles(std::string_view html);
    // HTML typed or pasted by the user, made ready to insert: references
    // brought into the campaign (paste rewriting) and remote pictures
    // downloaded into the cache.
    std::string PrepareInsertedHtml(std::string_view html);
    // The same for a fragment pasted from the page at `sourceUrl`: its
    // references are relative to that page for this pass.
    std::string PreparePastedHtml(std::string_view html, std::string_view sourceUrl);
    // Files from outside the page's folder that the latest pass copied in.
    std::vector<std::string> OutsideFiles;

    // The global variables, attachments and their sizes (-1 while unknown).
    struct TAttachment {
        std::string Path;
        std::int64_t Size = -1;
    };
    std::vector<TAttachment> Attachments;

    TContentServices& Services() { return FServices; }

private:
    friend class TRewritePass;
    void ScanReference(int tag, std::string& value, bool isLink, bool inNoScript);

    TContentServices& FServices;
    TContentFetcher& FFetcher;
    std::string FFolder;
    std::string FSourceUrl;
    std::string FBase;
    std::string FBody;
    std::vector<TObjectEntry> FObjects;
};

// Reads the objects and links of a campaign's "Html/Included.ini" and
// answers the reference a cache file came from, "" when unknown.
std::string LookupIncludedEntry(const std::string& iniPath, const std::string& filePath);
