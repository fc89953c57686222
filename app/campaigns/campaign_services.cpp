#include "app/campaigns/campaign_services.h"

#include "app/campaigns/campaign_files.h"
#include "app/campaigns/campaign_store.h"
#include "foundation/html_tokenizer.h"
#include "foundation/url.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/special_folders.h"

#include <QFileInfo>

using namespace campaign_files;

std::string ReferenceFileName(std::string_view reference)
{
    std::string_view r = reference;
    if (r.size() >= 4 && SameTextAscii(r.substr(0, 4), "cid:"))
        r.remove_prefix(4);
    const size_t q = r.find_first_of("?#");
    if (IsInternetUrl(r) && q != std::string_view::npos)
        r = r.substr(0, q);
    const size_t cut = r.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? r : r.substr(cut + 1));
}

namespace {

// The name a remote object is kept under in "Html/Cache".
std::string SafeFileName(std::string_view url)
{
    std::string name = ReferenceFileName(url);
    for (char& c : name)
        if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        name = "object";
    return name;
}

// "javascript:", "data:", "cid:" and the like: not a file.
bool HasOtherScheme(std::string_view v)
{
    const size_t colon = v.find(':');
    if (colon == std::string_view::npos || colon < 2)
        return false;  // none, or a drive letter
    for (size_t i = 0; i < colon; ++i) {
        const char c = v[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return !SameTextAscii(v.substr(0, colon), "file");
}

}  // namespace

std::string TCampaignContent::ImportIntoCampaign(const QString& campaignFolder, const std::string& source, int kind,
                                                 const std::string* data)
{
    const QString folder = special_folders::WithSlash(campaignFolder);
    const QString src = special_folders::ToNative(cp1252::ToQString(source));
    switch (kind) {
    case ikRecipients: {
        if (source.empty() || !QFileInfo(src).isFile())
            return {};
        const QString target = PathIn(folder, kRecipients);
        return CopyFileOver(src, target) ? cp1252::FromQString(target) : std::string();
    }
    case ikAttachment: {
        if (IsInternetUrl(source) || !QFileInfo(src).isFile())
            return source;
        const QString target = PathIn(folder, kAttached) + QLatin1Char('/') + QFileInfo(src).fileName();
        return CopyFileOver(src, target) ? cp1252::FromQString(target) : source;
    }
    case ikObject: {
        const bool remote = IsInternetUrl(source);
        const QString target = PathIn(folder, remote ? kCacheFolder : kIncludedFolder) + QLatin1Char('/') +
                               cp1252::ToQString(remote ? SafeFileName(source) : ReferenceFileName(source));
        if (data)
            return WriteFileBytes(target, *data) ? cp1252::FromQString(target) : source;
        if (!remote && QFileInfo(src).isFile())
            return CopyFileOver(src, target) ? cp1252::FromQString(target) : source;
        return source;
    }
    case ikHtml:
        return RewriteHtmlReferences(source, folder);
    default:
        return source;
    }
}

void TCampaignContent::PurgeUnusedObjectFiles(const QString&, const TCampaignData&)
{
    // Only the content area knows every object the message refers to; without
    // it nothing is deleted.
}

std::string TCampaignContent::RewriteHtmlReferences(std::string_view html, const QString& targetFolder)
{
    if (html.empty())
        return {};
    const std::string prefix =
        cp1252::FromQString(special_folders::WithSlash(targetFolder)) + kIncludedFolder + "/";
    THTMLPARSER parser;
    parser.OnHtmlItem = [&](THTMLPARSER& p, THTMLITEM& item) {
        if (item.Kind != hiTag) {
            p.OutText += item.RawText;
            return;
        }
        bool changed = false;
        auto rewrite = [&](const char* attr) {
            if (!item.Params.Exists(attr))
                return;
            const std::string v = item.Params.GetValue(attr);
            if (v.empty() || v[0] == '#' || IsInternetUrl(v) || HasOtherScheme(v))
                return;
            item.Params.SetValue(attr, prefix + ReferenceFileName(v));
            changed = true;
        };
        for (const char* attr : {"background", "src", "href", "action"})
            rewrite(attr);
        if (item.TagId == tagPARAM)
            rewrite("value");
        if (changed) {
            // Keep the white space that came before the tag.
            const std::string& raw = item.RawText;
            const size_t lt = raw.find('<');
            const std::string lead = lt == std::string::npos ? std::string() : raw.substr(0, lt);
            item.Rebuild();
            p.OutText += lead + item.RawText;
        } else {
            p.OutText += item.RawText;
        }
    };
    parser.Parse(html);
    return parser.OutText;
}
