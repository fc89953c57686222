#pragma once
// TMainContent: the message of the open campaign in the main window. The
// content model holds the HTML body, the text part, the objects and the
// attachments, the header page model the header lines; the campaign store
// reads and fills both through the content hooks, the message views, the
// header page and the objects and attachments panels show and edit them.
#include "app/campaigns/campaign_content_model.h"
#include "app/campaigns/campaign_recipients.h"
#include "app/campaigns/campaign_store.h"
#include "content/content_fetch.h"
#include "content/content_header.h"
#include "content/content_model.h"
#include "content/content_services_ui.h"
#include "content/editor/editor_content.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QPlainTextEdit;
class ShellServices;
struct TShellSettings;
class QPoint;
class QString;
class QTabWidget;
class QWidget;
class TAttachmentsPanel;
class TContentMsgSource;
class TEditorViews;
class THeaderView;
class TMessageRebuilder;
class TMsgSource;
class TObjectsPanel;
class TPageHost;

// The content model's downloads in the running window: each Fetch shows the
// fetch window over the main window, made for the call (so it speaks the
// interface language of the moment), with the download time-out of the
// options.
class TWindowFetcher : public TContentFetcher {
public:
    QPointer<QWidget> Parent;
    std::function<int()> TimeoutMs;
    bool Fetch(std::vector<TFetchItem>& items, bool bypassCache) override;
    std::string LastError() const override { return FError; }
    void Forget() { FError.clear(); }

private:
    std::string FError;
};

class TMainContent : public TRecipientContent, public TEditorContent {
public:
    explicit TMainContent(TRecipientList& recipients);
    ~TMainContent() override;

    // The message views (editor, source, text) and the objects memo, made
    // with the window's notebook, which hosts them; `fieldItems` lists the
    // merge fields the views offer.
    void BuildViews(std::function<std::vector<std::pair<QString, QString>>()> fieldItems);
    // Set once the window's store and views exist.
    void Attach(TCampaignStore* store);
    TEditorViews* Views() const { return FViews; }
    QPlainTextEdit* ObjectsMemo() const { return FObjectsMemo; }
    // The views move into `tab`, one of the three view tabs, and show view `index`.
    void ShowViewsIn(QWidget* tab, int index);
    // The header page on `headerHost` and the objects and attachments panels
    // in their tabs of the message notebook ("tsObjects", "tsAttachements").
    void HostPages(QTabWidget* messageTabs, TPageHost* headerHost, QWidget* window);
    // The download time-out of the options ("TimeOut_Get"), in milliseconds.
    void SetFetchTimeout(std::function<int()> timeoutMs) { FFetcher.TimeoutMs = std::move(timeoutMs); }
    // Called after the recipient list was replaced (the grid rebuilds).
    std::function<void()> OnRecipientsLoaded;
    // Just before a load (the list learns the tracked links' identifiers).
    std::function<void()> OnBeforeRecipientsLoad;
    // After each rebuild of the message: the campaign totals are shown.
    std::function<void()> OnRebuilt;
    // The campaign was emptied for another one (a new campaign, an opening).
    std::function<void()> OnReset;
    // A text field of the header page took the focus: the edit commands follow.
    std::function<void()> OnHeaderEditItems;
    // The header tab's tool bar: undo, cut, copy and paste (tags 0 to 3 of
    // the edit commands), run by the window on its edit target.
    std::function<void(int tag)> OnHeaderEditCommand;
    // The header tab's undo, cut, copy, paste and field submenu: on while a
    // text field of the header page has the focus (cut and copy with a
    // selection, paste with text on the clipboard, the submenu as the
    // editor's own), off otherwise.
    void UpdateHeaderEditItems();
    // Builds the message as the send builds it; the rebuilds after a change
    // measure that message (none: the content's own source, built as it is).
    std::function<void()> BuildAsSent;
    // The size line of the last build and its colour (0xRRGGBB).
    std::function<void(int size, const QString& text, std::uint32_t colour)> OnSizeStatus;
    // Before the message is written into the store's data (a save, a send).
    std::function<void()> OnBeforeSave;
    // After the tracked links were aligned with the edited document.
    std::function<void()> OnLinksSynced;
    // Tracking was switched on from the message (a link was tracked).
    std::function<void()> OnTrackingActivated;
    // The campaign's tracking state is forgotten (a new or copied campaign,
    // an import into it, a cleared message).
    std::function<void(bool keepColumns)> OnResetTrackingState;
    // The addresses (href) of the edited document's links, in document order;
    // the stored body's when the editor cannot answer (still loading).
    std::vector<std::string> DocumentLinks();

    TContentModel& Model() { return FModel; }
    THeaderPage& Header() { return FHeader; }
    THeaderView* HeaderView() const { return FHeaderView; }
    TObjectsPanel* ObjectsPanel() const { return FObjects; }
    TAttachmentsPanel* AttachmentsPanel() const { return FAttachments; }
    TContentMsgSource* MessageSource() const { return FSource.get(); }
    // The panels show the model again (after a scan, an import, a load).
    void RefreshPanels();
    // Builds the message once now (the size and the totals shown after).
    void RebuildMessage();
    // The charset chosen on the header page becomes the campaign's.
    void SyncCampaignCharset();
    // The campaign's charset becomes `charset`, chosen on the header page too.
    void SetCampaignCharset(const std::string& charset);

    // ---- The message menu (main_content_commands.cpp) ----
    // Its entries enabled and connected to the commands below.
    void WireMessageMenu(QWidget* window);
    // Import a page (after asking before replacing the HTML): from this
    // computer or the web; the text part made from it when the user wants.
    bool ImportHtml(QWidget* parent);
    bool ImportContentFrom(const QString& reference, bool ask);
    // The text part made from the HTML (asked before replacing a text).
    bool HtmlToText();
    // The message the selected recipient would receive, as the send builds
    // it (the previews write it to a file).
    std::function<std::string(bool includeHtml, std::string& address)> BuildPreview;
    // In place of the source dialog (101 local page, 102 web page, 103 the
    // gallery, 0 none).
    // The text part written to a file the user names.
    bool ExportText();
    std::function<int()> ChooseContentSource;
    // The last file imported as the text part (the import dialog starts there).
    QString TextImportFile;
    // The header page's remembered lists and addresses, and the last text
    // file imported: from the settings at start, back at the close.
    void ApplyHeaderSettings(const TShellSettings& settings);
    void CollectHeaderSettings(TShellSettings& settings);
    // The HTML editing menu filled from the editor's pop-up menu.
    void BuildHtmlEditorMenu(QMenu* menu);
    // The message logo of the application-data folder, named after the kind
    // of picture the logo address gives; a logo set before (downloaded) is
    // the newer one and is written there through `shell`.
    void SetLogo(const QByteArray& logo) { FLogo = logo; }
    void LoadMessageLogo(ShellServices& shell);
    const QString& LogoPath() const { return FLogoPath; }
    // The logo a message carries: the one downloaded into the application-data
    // folder, else the one shipped in "Datas".
    QByteArray LogoPicture() const;

    // ---- TCampaignContent ----
    void BeforeSave(TCampaignData& data) override;
    void AfterReset(TCampaignData& data) override
    {
        if (OnReset)
            OnReset();
        AfterLoad(data);
    }
    void AfterLoad(TCampaignData& data) override;
    void RefocusActiveControl() override;
    bool LoadRecipientFile(const QString& file) override;
    bool ImportRecipientFile(const QString& source, const QString& file) override;
    void ResetTrackingState(bool keepColumns) override {
        if (OnResetTrackingState) OnResetTrackingState(keepColumns);
    }
    // The user's blacklists, written by every campaign save.
    std::function<void()> OnSaveBlacklists;
    void SaveBlacklists() override {
        if (OnSaveBlacklists) OnSaveBlacklists();
    }
    // A new campaign's tracking, as the window decides it.
    std::function<void()> OnApplyTrackingChoice;
    void ApplyTrackingChoice(TCampaignData& data) override {
        if (OnApplyTrackingChoice)
            OnApplyTrackingChoice();
        else
            TRecipientContent::ApplyTrackingChoice(data);
    }
    void PurgeUnusedObjectFiles(const QString& campaignFolder, const TCampaignData& data) override {
        FHooks.PurgeUnusedObjectFiles(campaignFolder, data);
    }
    std::vector<std::string> MissingObjectFiles() override { return FHooks.MissingObjectFiles(); }
    std::string RewriteHtmlReferences(std::string_view html, const QString& targetFolder) override {
        return FHooks.RewriteHtmlReferences(html, targetFolder);
    }
    std::string ImportIntoCampaign(const QString& campaignFolder, const std::string& source, int kind,
                                   const std::string* data) override {
        return FHooks.ImportIntoCampaign(campaignFolder, source, kind, data);
    }

    // ---- TEditorContent ----
    QString HtmlBody() const override;
    void SetHtmlBody(const QString& html) override;
    QString HtmlToEditForm(const QString& html) override;
    QString HtmlToStoreForm(const QString& html) override;
    QString IncludeSourceFiles(const QString& html) override;
    QString RewritePastedFragment(const QString& html, const QString& sourceUrl) override;
    QString PrepareInsertedHtml(const QString& html) override;
    QString AddObjectReference(const QString& address) override;
    QString UrlFromCacheFile(const QString& ref) override;
    QString CachedObjectFile(const QString& url) override;
    QString CampaignFolder() const override;
    void ClearMessage() override;
    void ContentChanged() override;
    void SetCampaignModified() override;
    void ParseHtmlObjects() override;
    bool TrackingActive() const override;
    // The tracked-links table of the open campaign (main_content_links.cpp).
    void SyncMessageLinks() override;
    void PruneTrackedLinks() override;
    void SetTrackingActive() override;
    int UnsubscribeKind() const override;
    QString UnsubscribeKindText() const override;
    // "Unsubscribe (kind)", the caption an unsubscribe link is shown with;
    // "" without an unsubscribe kind.
    QString UnsubscribeLinkCaption() const;
    bool FindTrackedLink(const QString& url, bool* unsubscribe) override;
    void TrackLink(const QString& url, bool unsubscribe) override;
    void UntrackLink(const QString& url) override;
    void ReplaceTrackedLink(const QString& oldUrl, const QString& newUrl, bool unsubscribe) override;
    void SetLinkUnsubscribe(const QString& url, bool unsubscribe) override;

    // The text part as stored (CR LF between lines) and as a memo shows it.
    // Stored bytes that are not UTF-8 are Windows-1252 and are written back so.
    static std::string TextPartFromMemo(const QString& text);
    static QString TextPartToMemo(const std::string& stored);
    // The HTML as campaign files keep it: Windows-1252, a character it cannot
    // hold written as a character reference.
    static std::string HtmlToCampaign(const QString& html);

private:
    class TServices : public TShellContentServices {
    public:
        explicit TServices(TMainContent& owner) : TShellContentServices(nullptr), FOwner(owner) {}
        void CampaignModified() override { FOwner.SetCampaignModified(); }
        void ContentChanged() override { FOwner.ContentChanged(); }
        // Hits already recorded stay counted under their links, whatever the
        // message becomes; only the service's addresses are asked again.
        void MessageCleared() override { FOwner.ResetTrackingState(true); }

    private:
        TMainContent& FOwner;
    };

    void ShowData(TCampaignData& data);
    void MakeMessageSource(const THeaderDom* page);
    void SyncFromViews();
    // The text view's part, when typed since, becomes the model's.
    void TakeTextPart();
    void ShowPreview(bool withHtml, const char* fileName, QWidget* parent);
    void HeaderPageReady();
    THeaderDom* HeaderPageIfReady() const;
    std::vector<std::string> FieldCaptions() const;
    void ShowMessageTab(const char* name);
    void ShowModelText();
    void FillHeaderContextMenu(TPageHost* host, QMenu* menu);
    void AddHeaderToolBar(TPageHost* host);
    void FillHeaderFieldMenu(QMenu* menu, bool enabled);
    void InsertHeaderField(TPageHost* host, const QString& token);

    TRecipientList& FList;
    TServices FServices;
    TWindowFetcher FFetcher;
    TContentModel FModel;
    THeaderPage FHeader;
    TContentCampaignHooks FHooks;
    std::unique_ptr<TContentMsgSource> FSource;
    std::unique_ptr<TMessageRebuilder> FRebuilder;
    TCampaignStore* FStore = nullptr;
    // Children of the notebook's pages: they outlive this content.
    TEditorViews* FViews = nullptr;
    QPlainTextEdit* FObjectsMemo = nullptr;
    QTabWidget* FMessageTabs = nullptr;
    THeaderView* FHeaderView = nullptr;
    QPointer<QWidget> FHeaderBar;
    TObjectsPanel* FObjects = nullptr;
    TAttachmentsPanel* FAttachments = nullptr;
    bool FShowing = false;
    // The control of the main window that last had the focus (the editor
    // itself, not the page widget its focus goes to).
    QPointer<QWidget> FActiveControl;
    QPointer<QMenu> FHtmlPopup;
    QByteArray FLogo;
    QString FLogoPath;
};
