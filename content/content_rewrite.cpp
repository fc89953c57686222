// The one-pass rewriting of the references of an HTML text between its
// stored, edit, pasted, imported, saved-as and template forms.
#include "content/content_model.h"
#include "content/content_refs.h"
#include "foundation/html_tokenizer.h"
#include "foundation/url.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"
#include "sending/msg_source.h"

using cp1252::ToQString;
using cp1252::FromQString;

#include <QFileInfo>

// One object carries one pass over one text. Run hands the tags to Item, Item chooses the
// attributes that hold references, and Ref or SourceRef decides about each value: true means the
// value was replaced and must be written back, false leaves the attribute as it is. The pass also
// fills lists of the model, so the callers at the end clear OutsideFiles and DownloadQueue before
// Run and use them after it.
class TRewritePass {
public:
    TRewritePass(TContentModel& m, int mode) : M(m), Mode(mode) {}

    std::string Run(std::string_view html, bool sourcePass) {
        THTMLPARSER parser;
        parser.OnHtmlItem = [&](THTMLPARSER& p, THTMLITEM& item) {
            // Without a campaign folder there is nowhere to point a reference to, so the items
            // pass through with their raw text.
            if (item.Kind == hiTag && !M.FFolder.empty()) Item(item, sourcePass);
            p.OutText += item.RawText;
        };
        if (!parser.Parse(html)) return std::string(html);
        return parser.OutText;
    }

private:
    void Item(THTMLITEM& item, bool sourcePass) {
        bool changed = false;
        // `link` marks a reference that is followed rather than loaded (anchor, area, form
        // action). Pasting does not fetch such a target, and the modes that bring in local files
        // accept it only when its file exists.
        auto attr = [&](const char* name, bool link) {
            if (!item.Params.Exists(name)) return;
            std::string v = item.Params.GetValue(name);
            if (!(sourcePass ? SourceRef(v) : Ref(v, link))) return;
            item.Params.SetValue(name, v);
            changed = true;
        };
        switch (item.TagId) {
        case tagBODY: case tagTABLE: case tagTD: case tagTR: attr("background", false); break;
        case tagLINK: attr("src", false); attr("href", false); break;
        case tagA: case tagAREA: attr("href", true); break;
        case tagIMG: case tagINPUT: case tagSCRIPT: case tagEMBED: case tagBGSOUND: attr("src", false); break;
        case tagFORM: attr("action", true); break;
        case tagPARAM: {
            // A parameter's value is a reference only under these names; the value of, say,
            // "quality" is left alone.
            const std::string n = item.Params.GetValue("name");
            if (SameNoCase(n, "filename") || SameNoCase(n, "movie") || SameNoCase(n, "src")) attr("value", false);
            break;
        }
        default: return;
        }
        // The source pass rebuilds each tag listed above even when no value changed. In the other
        // passes an unchanged tag keeps its raw text byte for byte.
        if (changed || sourcePass) item.Rebuild();
    }

    static bool IsSwf(std::string_view v) { return SameNoCase(ExtractUrlExtension(v), "swf"); }
    static std::string Slashes(std::string v) {
        for (char& c : v)
            if (c == '\\') c = '/';
        return v;
    }
    std::string SourceFolder() const {
        const std::string& s = M.FSourceUrl;
        return IsLocalFilePath(s) ? FolderOf(RefToPath(s)) : FolderOf(s);
    }

    // Copies a local file into the included folder when it may travel in a
    // mail; answers the target ("" when the name is refused).
    std::string Include(const std::string& path, bool link, bool& copied) {
        copied = false;
        const std::string name = IncludedFileName(path);
        if (name.empty()) return {};
        const std::string target = IncludedFolder(M.FFolder) + name;
        // The target path is answered even when this test fails and nothing is copied, so a caller
        // has to check the existence or extension it needs before the call.
        if (FileExists(path) && IsObjectExtension(ExtractUrlExtension(path))) {
            // Guards against copying a file onto itself. A target that does not exist yet has an
            // empty canonical path, which differs from the source's, so a first copy goes ahead.
            if (!SameNoCase(cp1252::PathFromQString(QFileInfo(cp1252::PathToQString(path)).canonicalFilePath()),
                            cp1252::PathFromQString(QFileInfo(cp1252::PathToQString(target)).canonicalFilePath())))
                copied = M.FServices.CopyFile(path, target);
            const std::string folder = SourceFolder();
            // Pictures in the page's own sub-folders belong to the page.
            if (!folder.empty() && !IsUnderFolder(path, folder)) M.OutsideFiles.push_back(path);
        }
        return target;
    }

    bool Ref(std::string& v, bool link) {
        const std::string& C = M.FFolder;
        const bool usable = !v.empty() && v[0] != '#';
        // Depends on the numeric order of the modes: from rmPaste upwards a value that starts with
        // "{" is left as it stands.
        if (Mode >= TContentModel::rmPaste && !v.empty() && v[0] == '{') return false;
        switch (Mode) {
        case TContentModel::rmEdit:
            if (v.empty()) return false;
            if (IsInternetUrl(v) && !link) {
                const std::string name = SafeFileName(v);
                if (name.empty()) return false;
                v = CacheFolder(C) + name;
                if (IsSwf(v)) v = "file://" + v;
                return true;
            }
            if (IsSwf(v) && !ContainsNoCase(v, "file://")) {
                v = "file://" + v;
                return true;
            }
            return false;
        case TContentModel::rmStore: {
            const std::string s = Slashes(v);
            if (s.find(Slashes(CacheFolder(C))) != std::string::npos) {
                const std::string ref = M.RefOfCacheFile(LastPathPart(s));
                if (ref.empty()) return false;
                v = ref;
                return true;
            }
            if (s.find(Slashes(IncludedFolder(C))) != std::string::npos && IsSwf(s) && StartsNoCase(v, "file://")) {
                v.erase(0, 7);
                return true;
            }
            return false;
        }
        case TContentModel::rmPaste: return Paste(v, link);
        case TContentModel::rmCampaign:
        // Both modes build the same file name but in different folders. Only rmCampaign copies the
        // file here, and it keeps a file of that name that is already there; rmSaveAs just writes
        // the future path.
        case TContentModel::rmSaveAs: {
            if (!usable || IsInternetUrl(v) || IsCidUrl(v)) return false;
            const std::string path = RefToPath(v);
            if (link && !FileExists(path)) return false;
            const std::string name = IncludedFileName(v);
            if (name.empty()) return false;
            const std::string target = IncludedFolder(Mode == TContentModel::rmCampaign ? C : M.TargetFolder) + name;
            if (Mode == TContentModel::rmCampaign && FileExists(path) && !FileExists(target))
                M.FServices.CopyFile(path, target);
            v = target;
            return true;
        }
        case TContentModel::rmImport: {
            if (!usable || IsInternetUrl(v) || IsCidUrl(v) || StartsNoCase(v, "mailto:")) return false;
            std::string path = Slashes(RefToPath(v));
            const std::string folder = SourceFolder();
            // With the page in "/d/site/", "../a.gif" becomes "/d" + "/" + "a.gif". ParentFolder
            // answers without a trailing separator, so one is added here, while `folder` in the
            // next branches already ends with it.
            if (StartsNoCase(path, "../"))
                path = ParentFolder(folder) + "/" + path.substr(3);
            else if (StartsNoCase(path, "./"))
                path = folder + path.substr(2);
            else if (!IsLocalFilePath(path))
                path = folder + path;
            path = cp1252::PathFromQString(QFileInfo(cp1252::PathToQString(path)).absoluteFilePath());
            if (link && !FileExists(path)) return false;
            if (!IsObjectExtension(ExtractUrlExtension(path))) return false;
            bool copied = false;
            std::string target = Include(path, link, copied);
            if (target.empty()) return false;
            if (IsSwf(target) && !ContainsNoCase(target, "file://")) target = "file://" + target;
            v = target;
            return true;
        }
        case TContentModel::rmTemplate:
            if (!usable) return false;
            // A remote object can go into a template only from its cached copy; without one the
            // web address stays in the page.
            if (IsInternetUrl(v)) {
                const std::string name = SafeFileName(v);
                if (name.empty() || !FileExists(CacheFolder(C) + name)) return false;
            } else if (link && !FileExists(RefToPath(v))) {
                return false;
            }
            if (LastPathPart(v).empty()) return false;
            v = M.TargetFolder + SafeFileName(LastPathPart(v));
            return true;
        default: return false;
        }
    }

    bool Paste(std::string& v, bool link) {
        const std::string& C = M.FFolder;
        if (v.empty()) return false;
        bool changed = false;
        // A path from the site's root gets the source's host in front. "//host/..." is excluded
        // because it already names a host. From here on `changed` is what the early returns
        // answer, so the absolute form is kept even when nothing more is done to the value.
        if (v[0] == '/' && (v.size() < 2 || v[1] != '/') && IsInternetUrl(M.FSourceUrl)) {
            std::string root = UrlRoot(M.FSourceUrl);
            // The root of the site, not of the page's folder.
            const std::size_t hostEnd = root.find('/', root.find("//") == std::string::npos ? 0 : root.find("//") + 2);
            if (hostEnd != std::string::npos) root.erase(hostEnd);
            v = root + v;
            changed = true;
        }
        if (IsInternetUrl(v)) {
            if (link || StartsNoCase(v, "mailto:") || StartsNoCase(v, "javascript:")) {
                // Links and script addresses are noted for the link scan but not downloaded.
                M.LinkScan.Add(v);
                return changed;
            }
            const std::string name = SafeFileName(v);
            if (name.empty()) return changed;
            bool queued = false;
            // The same address, compared without case, is queued once however often the fragment
            // uses it.
            for (const std::string& q : M.DownloadQueue) queued = queued || SameNoCase(q, v);
            if (!queued) M.DownloadQueue.push_back(v);
            // The object is registered under its web address, so this must come before `v` is
            // overwritten with the cache path.
            M.AddObject(v);
            M.EmbedList.Add(v);
            v = CacheFolder(C) + name;
            return true;
        }
        if (IsCidUrl(v) || v[0] == '#') return changed;
        // Content pasted from a web page never resolves to a file here.
        if (M.SourceIsWeb() && !IsLocalFilePath(v)) return changed;
        std::string path;
        if (!IsLocalFilePath(v)) {
            const std::string folder = SourceFolder();
            std::string s = Slashes(v);
            if (StartsNoCase(s, "../")) s = ParentFolder(folder) + "/" + s.substr(3);
            else if (StartsNoCase(s, "./")) s = folder + s.substr(2);
            else if (!IsLocalFilePath(s)) s = (M.BaseIsLocal() ? M.FBase : folder) + s;
            path = Slashes(RefToPath(s));
        } else {
            if (M.SourceIsWeb()) return changed;
            path = Slashes(RefToPath(v));
            // A file that already lies under this campaign's folder needs no copy.
            if (path.find(Slashes(C)) == 0) return changed;
        }
        // Asked before the existence test below, because a cached object of another campaign can
        // be fetched again when its file is gone.
        if (!link && OtherCampaignCache(path, v)) return true;
        if (link && !FileExists(path)) return changed;
        if (!IsObjectExtension(ExtractUrlExtension(path))) return changed;
        bool copied = false;
        const std::string target = Include(path, link, copied);
        if (target.empty()) return changed;
        v = target;
        return true;
    }

    // Another campaign's cached copy of a remote object (a path through its
    // "Html/Cache/" folder): the copy joins this campaign's cache and the
    // object keeps the address it was fetched from, which that campaign's
    // "Html/Included.ini" tells. Without the copy a known address is fetched
    // again, as when it is pasted; an unknown one leaves an empty reference.
    bool OtherCampaignCache(const std::string& path, std::string& v) {
        // `at` is the index of the slash before "Html". For "/a/Html/Cache/x.gif" it is 2, and
        // taking at + 1 characters gives "/a/", the other campaign's folder with its separator.
        const std::size_t at = FindFolderPart(path, "/Html/Cache/");
        if (at == std::string::npos) return false;
        const QString otherFolder = cp1252::PathToQString(path.substr(0, at + 1));
        const QString ini = special_folders::FindNoCase(otherFolder, QStringLiteral("Html/Included.ini"));
        const std::string ref = LookupIncludedEntry(cp1252::PathFromQString(ini), path);
        const bool remote = !ref.empty() && IsInternetUrl(ref);
        // Named as this campaign names the cached copy of that address.
        const std::string name = remote ? SafeFileName(ref) : SafeFileName(LastPathPart(path));
        std::string target = name.empty() ? std::string() : CacheFolder(M.FFolder) + name;
        if (!target.empty() && FileExists(path) && !FileExists(target)) M.FServices.CopyFile(path, target);
        if (target.empty() || !FileExists(target)) {
            if (remote) {
                v = ref;
                // This recursion ends after one step: `ref` is an Internet address, and Paste
                // returns from its branch for those before it can call this method again.
                Paste(v, false);
                return true;
            }
            target.clear();
        }
        if (!ref.empty()) {
            if (!target.empty()) {
                M.AddObject(ref);
                M.EmbedList.Add(ref);
            } else {
                M.LinkScan.Add(ref);
            }
        }
        v = target;
        return true;
    }

    static std::size_t FindFolderPart(const std::string& path, std::string_view part) {
        for (std::size_t i = 0; i + part.size() <= path.size(); ++i)
            if (SameNoCase(std::string_view(path).substr(i, part.size()), part)) return i;
        return std::string::npos;
    }

    bool SourceRef(std::string& v) {
        if (!IsLocalFilePath(v)) return false;
        const std::string path = RefToPath(v);
        // A file directly in the included folder is already part of the campaign. Copying it again
        // would gain nothing.
        if (!FileExists(path) || Slashes(FolderOf(path)) == Slashes(IncludedFolder(M.FFolder))) return false;
        if (!IsObjectExtension(ExtractUrlExtension(path))) return false;
        bool copied = false;
        const std::string target = Include(path, false, copied);
        if (target.empty()) return false;
        v = target;
        return true;
    }

    TContentModel& M;
    // One of the model's rm modes, or -1 in the source pass, where Ref is not called.
    int Mode;
};

std::string TContentModel::Rewrite(std::string_view html, int mode) {
    // The list is emptied first and reported after the whole text, so the user gets one message
    // per pass instead of one per file.
    OutsideFiles.clear();
    std::string out = TRewritePass(*this, mode).Run(html, false);
    if (!OutsideFiles.empty()) FServices.TellOutsideFiles(OutsideFiles);
    return out;
}

std::string TContentModel::IncludeSourceFiles(std::string_view html) {
    OutsideFiles.clear();
    // Unlike Ref, the source pass looks at absolute local paths only; relative and web references
    // in the typed source stay as written.
    std::string out = TRewritePass(*this, -1).Run(html, true);
    if (!OutsideFiles.empty()) FServices.TellOutsideFiles(OutsideFiles);
    return out;
}

std::string TContentModel::PrepareInsertedHtml(std::string_view html) {
    // The rewritten text already names the cache files that DownloadToCache fetches afterwards, so
    // the queue must hold just this fragment's addresses.
    DownloadQueue.clear();
    std::string out = Rewrite(html, rmPaste);
    DownloadToCache(DownloadQueue);
    return out;
}

std::string TContentModel::PreparePastedHtml(std::string_view html, std::string_view sourceUrl) {
    if (sourceUrl.empty()) return PrepareInsertedHtml(html);
    // A copy, because SetSourceUrl replaces the member. The fragment's relative references are
    // resolved against its own page, then the message gets its former source back. An empty source
    // resolves against the current one.
    const std::string source = FSourceUrl;
    SetSourceUrl(sourceUrl);
    std::string out = PrepareInsertedHtml(html);
    SetSourceUrl(source);
    return out;
}
