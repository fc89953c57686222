// The tracked-links table of the open campaign as the message views reach
// it: aligned with the edited document's links, and the followed and
// unsubscribe link of the hyperlink dialog.
#include "app/shell/message/main_content.h"

#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "content/sources/source_parsers.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "tracking/tracked_links.h"

namespace {
// Calls naming a single link convert its address to Windows-1252 bytes here, then pass it through
// NormalizeLinkAddress, so looking up, tracking and untracking the same link use the same key. The
// table lives in the campaign store's data: while FStore is null, changes do nothing and lookups
// find nothing. Of the methods here, only SetTrackingActive marks the campaign modified itself.
std::string Text(const QString& s) { return cp1252::FromQString(s); }
}  // namespace

std::vector<std::string> TMainContent::DocumentLinks()
{
    QStringList hrefs;
    // Kept apart from the list being empty: a ready editor that answers with no links means the
    // message has none, and the stored body must not be consulted then.
    bool read = false;
    if (FViews && FViews->Editor() && FViews->Editor()->Ready()) {
        bool ok = false;
        const QVariant answer = FViews->Editor()->Call(QStringLiteral("K.links()"), &ok);
        if (ok && answer.canConvert<QStringList>()) {
            hrefs = answer.toStringList();
            read = true;
        }
    }
    // While the editor loads, its document is not the message yet: the
    // stored body says which links the message has.
    if (!read)
        hrefs = HtmlLinks(HtmlBody());
    std::vector<std::string> links;
    links.reserve(size_t(hrefs.size()));
    // Empty and repeated addresses are kept, so the result matches the links one for one, in
    // order.
    for (const QString& href : hrefs)
        links.push_back(Text(UrlFromCacheFile(href.trimmed())));
    return links;
}

void TMainContent::SyncMessageLinks()
{
    if (!FStore)
        return;
    FStore->Data().Lists.Tracked.SyncMessageLinks(DocumentLinks());
    if (OnLinksSynced)
        OnLinksSynced();
}

void TMainContent::PruneTrackedLinks()
{
    if (!FStore)
        return;
    // The document's own links: the scan of the stored body may not have
    // seen a fragment just pasted.
    std::vector<std::string> links;
    for (const std::string& href : DocumentLinks())
        links.push_back(NormalizeLinkAddress(href));
    FStore->Data().Lists.Tracked.PruneTrackedLinks(links);
}

void TMainContent::SetTrackingActive()
{
    if (!FStore || FStore->Data().Prefs.Settings.TrackingActive)
        return;
    // Set before the callback, so a handler that reads the setting sees tracking on, and a nested
    // call returns at once.
    FStore->Data().Prefs.Settings.TrackingActive = true;
    FStore->SetCampaignModified(true);
    if (OnTrackingActivated)
        OnTrackingActivated();
}

QString TMainContent::UnsubscribeLinkCaption() const
{
    // Kind 0 means no caption here, although UnsubscribeKindText has a text for it; kind 1 puts
    // the "qsDirectConfirm" text between the parentheses.
    if (UnsubscribeKind() <= 0)
        return QString();
    return TranslateQ("qsHitUnsubscribe") + QStringLiteral(" (") + UnsubscribeKindText() + QLatin1Char(')');
}

int TMainContent::UnsubscribeKind() const
{
    return FStore ? FStore->Data().Prefs.Settings.UnsubscribeKind : 0;
}

QString TMainContent::UnsubscribeKindText() const
{
    static const char* const kKinds[3] = {"qsDirect", "qsDirectConfirm", "qsIndirectValidConfirm"};
    const int kind = UnsubscribeKind();
    // The setting is checked before it indexes the table: 2 gives "qsIndirectValidConfirm", while
    // -1 or 3 gives an empty string.
    return kind >= 0 && kind < 3 ? TranslateQ(kKinds[kind]) : QString();
}

bool TMainContent::FindTrackedLink(const QString& url, bool* unsubscribe)
{
    if (!FStore)
        return false;
    int32_t id = 0;
    bool usb = false;
    const bool found = FStore->Data().Lists.Tracked.FindTrackedLink(NormalizeLinkAddress(Text(url)), id, usb);
    // The pointer may be null. A link that is not found reports false, whatever the lookup left in
    // usb.
    if (unsubscribe)
        *unsubscribe = found && usb;
    return found;
}

void TMainContent::TrackLink(const QString& url, bool unsubscribe)
{
    if (FStore)
        FStore->Data().Lists.Tracked.TrackLink(NormalizeLinkAddress(Text(url)), unsubscribe);
}

void TMainContent::UntrackLink(const QString& url)
{
    if (FStore)
        FStore->Data().Lists.Tracked.UntrackLink(NormalizeLinkAddress(Text(url)));
}

void TMainContent::ReplaceTrackedLink(const QString& oldUrl, const QString& newUrl, bool unsubscribe)
{
    // Both addresses are normalized, so the old one matches its entry and later lookups find the
    // new one.
    if (FStore)
        FStore->Data().Lists.Tracked.ReplaceTrackedLink(NormalizeLinkAddress(Text(oldUrl)),
                                                        NormalizeLinkAddress(Text(newUrl)), unsubscribe);
}

void TMainContent::SetLinkUnsubscribe(const QString& url, bool unsubscribe)
{
    if (FStore)
        FStore->Data().Lists.Tracked.SetLinkUnsubscribe(NormalizeLinkAddress(Text(url)), unsubscribe);
}
