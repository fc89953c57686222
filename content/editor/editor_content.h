#pragma once
// What the editor needs of the message's content model, the object store and
// the tracked links. The content model implements it; every call has a
// harmless default so that a view works alone.
#include <QString>
#include <QStringList>

class TEditorContent {
public:
    virtual ~TEditorContent() = default;

    // The stored HTML body, the single truth the views copy.
    virtual QString HtmlBody() const = 0;
    virtual void SetHtmlBody(const QString& html) = 0;
    // Stored form to edit form (objects point at their cached copies) and back.
    virtual QString HtmlToEditForm(const QString& html) { return html; }
    virtual QString HtmlToStoreForm(const QString& html) { return html; }
    // The source pass: copies the local files the source refers to into the
    // campaign and gives the rewritten source.
    virtual QString IncludeSourceFiles(const QString& html) { return html; }
    // A pasted fragment rewritten in paste mode against `sourceUrl` (local
    // files copied, Internet objects fetched into the cache).
    virtual QString RewritePastedFragment(const QString& html, const QString& sourceUrl) { return html; }
    // HTML the user typed (insert or replace text), made ready to insert:
    // references brought into the campaign, remote pictures downloaded.
    virtual QString PrepareInsertedHtml(const QString& html) { return html; }
    // An address the user gave, as a campaign reference (empty: refused).
    virtual QString AddObjectReference(const QString& address) { return address; }
    // The campaign's cached copy of a web picture, fetched when missing
    // (empty when there is none).
    virtual QString CachedObjectFile(const QString& url) { return QString(); }
    // The original address of a cache reference.
    virtual QString UrlFromCacheFile(const QString& ref) { return ref; }
    virtual QString CampaignFolder() const { return QString(); }
    virtual void ClearMessage() { SetHtmlBody(QString()); }

    // Notifications.
    virtual void ContentChanged() {}
    virtual void SetCampaignModified() {}
    virtual void ParseHtmlObjects() {}
    virtual void SyncMessageLinks() {}
    virtual void PruneTrackedLinks() {}

    // Tracked links.
    virtual bool TrackingActive() const { return false; }
    virtual void SetTrackingActive() {}
    virtual int UnsubscribeKind() const { return 0; }
    virtual QString UnsubscribeKindText() const { return QString(); }
    // True when `url` is tracked; `unsubscribe` tells whether it is the
    // unsubscribe link.
    virtual bool FindTrackedLink(const QString& url, bool* unsubscribe) { return false; }
    virtual void TrackLink(const QString& url, bool unsubscribe) {}
    virtual void UntrackLink(const QString& url) {}
    virtual void ReplaceTrackedLink(const QString& oldUrl, const QString& newUrl, bool unsubscribe) {}
    virtual void SetLinkUnsubscribe(const QString& url, bool unsubscribe) {}
};
