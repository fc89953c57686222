#pragma once
// TMainContent: what the campaign store and the message views need of the
// main window. The message body and the text part live in the store's
// campaign data; the views copy them on load and write them back before a
// save. The recipient list is the one the recipients grid shows.
#include "app/campaigns/campaign_recipients.h"
#include "app/campaigns/campaign_store.h"
#include "content/editor/editor_content.h"

#include <functional>

class TEditorViews;

class TMainContent : public TRecipientContent, public TEditorContent {
public:
    explicit TMainContent(TRecipientList& recipients) : TRecipientContent(recipients) {}

    // Set once the window's store and views exist.
    void Attach(TCampaignStore* store, TEditorViews* views);
    // Called after the recipient list was replaced (the grid rebuilds), and
    // just before a load (the list learns the tracked links' identifiers).
    std::function<void()> OnRecipientsLoaded;
    std::function<void()> OnBeforeRecipientsLoad;

    // ---- TCampaignContent ----
    void BeforeSave(TCampaignData& data) override;
    void AfterReset(TCampaignData& data) override { ShowData(data); }
    void AfterLoad(TCampaignData& data) override { ShowData(data); }
    bool LoadRecipientFile(const QString& file) override;

    // ---- TEditorContent ----
    QString HtmlBody() const override;
    void SetHtmlBody(const QString& html) override;
    QString CampaignFolder() const override;
    void SetCampaignModified() override;
    bool TrackingActive() const override;

    // The text part as stored (CR LF between lines) and as a memo shows it.
    // Stored bytes that are not UTF-8 are Windows-1252 and are written back so.
    static std::string TextPartFromMemo(const QString& text);
    static QString TextPartToMemo(const std::string& stored);

private:
    void ShowData(TCampaignData& data);

    TCampaignStore* FStore = nullptr;
    TEditorViews* FViews = nullptr;
    bool FShowing = false;
};
