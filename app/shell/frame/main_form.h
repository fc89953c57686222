#pragma once
// TMainForm: the program's one main window and its life cycle: creation, the
// readiness of the editor, the four start pages and the first tracking
// answer, the post-load initialisation with the command line, the hand-over
// from a later start, and the close with the settings saved.
//
// The window implements the shell services that the other subsystems reach
// (foundation/shell_services.h) and registers them while it lives. The pages
// that later parts of the program fill are frames here.
#include "app/campaigns/campaign_forms.h"
#include "app/campaigns/campaign_store.h"
#include "app/shell/core/command_line.h"
#include "app/shell/core/main_frame.h"
#include "app/shell/core/settings.h"
#include "app/shell/core/startup.h"
#include "app/shell/message/main_content.h"
#include "app/shell/recipients/main_recipients_page.h"
#include "app/shell/tracking/main_tracking_host.h"
#include "foundation/busy_cursor.h"
#include "foundation/shell_services.h"
#include "foundation/trad_form.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QTimer;
class QMenu;
class QTabWidget;
class TPageHost;
class TCol;
struct TTrackedLink;
class TEditorViews;
class TMainSendHost;
class TMainRecipientSources;

// Process-wide values of the run, set by the program's main routine.
struct TProgramRun {
    QStringList Params;          // command-line parameters, program name excluded
    QString PendingInstallerPath;
    QString PendingRestartPath;  // set by a change of interface language
};
TProgramRun& ProgramRun();

class TMainForm : public QMainWindow, public TTradForm, public ShellServices, public CampaignContext {
    Q_OBJECT
public:
    enum StartPage { pgHeader = 0, pgSend = 1, pgSend2 = 2, pgSuivi = 3 };
    // The notebook's pages.
    enum MainPage { mpMessages = 0, mpRecipients = 1, mpFilters = 2, mpSend = 3, mpResults = 4, mpImages = 5 };

    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Called once the start-up is done (the post-load initialisation ran): the
    // splash program ends then.
    std::function<void()> OnStartupDone;

    TStartupMachine& Startup() { return FStartup; }
    TPageHost* StartPage(int index) const { return FPages[size_t(index)]; }
    const TShellSettings& Settings() const { return FSettings; }
    const TOptionsIni& Options() const { return FOptions; }
    bool CloseQueryInstalled() const { return FCloseQuery; }

    // Once the window exists: the pending installer, then the first tracking
    // request. False when an installer is pending (the window then closes).
    bool CheckPendingInstaller();
    void SendFirstTrackingRequest();
    // A hand-over from a later start of the program: the window comes to the
    // front, the text is handled, then the beep says it was received.
    void HandOver(const QByteArray& text);
    // The hand-over's beep (the system's by default).
    std::function<void()> OnHandOverBeep;
    bool QuerySaveCampaign();
    // ---- Frame: pages, edit commands, help, options ----
    QTabWidget* Notebook() const { return FNotebook; }
    // The sub-tab control of a page (null for the pictures page).
    QTabWidget* SubPages(int page) const;
    TEditorViews* EditorViews() const { return FContent.Views(); }
    // The page switcher: run on every change of page or sub-tab.
    void PageChanged();
    // The click on a page button (tag 100 to 104).
    void PageButtonClicked(int tag);
    // The progress tab of the sending page, shown when a send starts (the
    // tab guard refuses only the user's changes).
    void ShowSendProgressPage();
    // The Edit menu's entries follow the focused control.
    void UpdateEditCommands();
    // 0 undo, 1 cut, 2 copy, 3 paste, 4 insert `text`, 5 delete, 6 select all.
    void ExecEditCommand(QObject* target, int command, const QString& text = {});
    QObject* EditTarget() const { return FEditTarget; }
    // The HTML body as it was before the last command of the editor's
    // pop-up menu comes back, and the message's objects and links are
    // scanned again; false when no copy was kept.
    bool UndoHtmlEdit();
    // The menu dispatcher, by the entry's tag.
    void MenuItemClick(int tag);
    void ShowHelpChapter(int chapter);
    // The help-key index of what the window shows now.
    int CurrentHelpIndex() const;
    void ShowDisplayOptions(int tab);
    void ShowAbout();
    void ShowDevTools();
    // The update check of the Help menu; the update window when one is available.
    void CheckForUpdates();
    // False when an installer is ready (the window then closes).
    bool ShowUpdateWindow(int kind);
    // The menu style sheet of "Xp Style" (0 default, 1 office, 2 stripes).
    void ApplyMenuStyle(int style);
    // The run-time language switch (Alt+F5 / Alt+F6 when allowed).
    void SwitchInterfaceLanguage(const std::string& code);
    // The same from a key: run from the event loop.
    void SwitchInterfaceLanguageLater(const std::string& code);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The recipients and filters pages: the grid, its list and their hosts.
    TMainRecipientsPage& RecipientsPage() { return FRecipientsPage; }
    // The tracking service's client, the results and the service files.
    TMainTrackingHost& TrackingHost() { return FTrackingHost; }
    // Developer tools (main_form_devtools.cpp): every recipient marked sent
    // or not; the spam verdict of the selected recipient's message.
    void MarkAllSent(bool sent);
    QString ScanSelectedMessage();

    // What the first parameter asked for, once applied.
    const TCommandDecision& AppliedCommand() const { return FApplied; }

    // The campaign store behind the campaign context and the campaign menu.
    TCampaignStore& Store() { return *FStore; }
    TRecentMenu* RecentMenu() const { return FRecentMenu; }
    // The sending stage: the host over the open campaign and the pages' logic.
    TMainSendHost& SendHost() { return *FSendHost; }
    // Loads a recipient file into the grid (empty: only clears it).
    bool LoadRecipientFile(const QString& file) { return FContent.LoadRecipientFile(file); }
    // The message views written into the store's data (before a send).
    void SyncContentToStore() { FContent.BeforeSave(FStore->Data()); }
    // The open campaign's message: content model, header page and panels.
    TMainContent& Content() { return FContent; }
    // A bit (0 to 7) of the campaign's flag byte; false for any other bit.
    bool HasSetupFlag(int bit) const;
    // The click on the auto-save entry: auto-save turns over, bit 2 is set,
    // the other bits are kept.
    void SetupFlagClick();

    // ---- CampaignContext ----
    QString CampaignFolder() const override { return FStore->Folder(); }
    bool IsModified() const override { return FStore->Modified(); }
    void SetCampaignModified(bool modified) override { FStore->SetCampaignModified(modified); }
    void SetCampaignKey(const std::string& name) override;
    std::string CampaignKey() const override { return FCampaignKey; }
    std::string TrackingId() const override;
    std::string SendStartStamp() const override { return FStore->Data().Prefs.Settings.StartSendCmp; }
    bool TrackingActive() const override { return FStore->Data().Prefs.Settings.TrackingActive; }
    int TrackingOptions() const override { return FStore->Data().Prefs.Settings.TrackingOptions; }
    int UnsubscribeKind() const override { return FStore->Data().Prefs.Settings.UnsubscribeKind; }
    int UnsubscribeTheme() const override { return FStore->Data().Prefs.Settings.UnsubscribeTheme; }
    std::vector<std::string> UnsubscribeThemes() const override { return FTrackingHost.Themes(); }
    bool NoMoreTrackingAsk() const override { return FSettings.NoMoreTrackingAsk; }
    void SetNoMoreTrackingAsk(bool on) { FSettings.NoMoreTrackingAsk = on; }
    void ResetTrackingState(bool keepColumns) override;
    // The tracked-links entry of a link-hit column of the recipient grid;
    // null for any other column.
    const TTrackedLink* FindLinkOfColumn(const TCol* col);
    bool CreateCampaign(const QString& folder) override;
    bool OpenCampaign(const QString& folder) override;
    bool SaveCampaign() override;
    // The Save command: with no campaign open, the message in the window
    // becomes a new campaign, whose name is asked, and is saved. Asked while
    // the window starts, it saves the campaign the start-up opens, once open.
    bool SaveCampaignCommand();
    // The saves of a send (before it, and of its sent marks): the only ones
    // while it runs.
    bool SaveCampaignForSend();
    bool DeleteCampaignFolder(const QString& folder) override;

    // ---- ShellServices ----
    CampaignContext& Campaign() override { return *this; }
    bool HasStateFlag(int bit) const override { return FBits.Has(bit); }
    void SetStateFlag(int bit, bool on) override;
    bool ExecOpenDialog(int kind, const QString& initialPath, bool multiSelect, QStringList& chosen) override;
    QString ExecSaveDialog(int kind, const QString& initialName) override;
    bool SaveStreamToFile(const QByteArray& bytes, const QString& path) override;
    bool SaveStringsToFile(const std::vector<std::string>& lines, const QString& path) override;
    bool CopyFileWithRetry(const QString& source, const QString& target) override;
    void ShowHelpTopic(const std::string& key) override;
    // The action line speaks of the open campaign: what is said there goes
    // when another campaign is opened (a send's totals stay while the user
    // moves between pages).
    void ShowStatus(const QString& text) override;
    // A message about the page and tab shown (the results map's towns): it
    // goes when that page or tab is left, or when the campaign goes.
    void ShowPageStatus(const QString& text);
    // What the action line says now.
    QString StatusText() const;
    // A status the user must have time to read ("Campaign saved at ..."):
    // it stays on the action line until the next status replaces it.
    void ShowNotice(const QString& text);
    // The message size of the last build, in its own panel (the first of
    // the status bar) and its colour: green, orange or red as the size grows.
    void ShowSizeStatus(const QString& text, std::uint32_t colour);
    // The size in bytes of the message last built (the one the size panel shows).
    int MessageSize() const { return FMessageSize; }
    // While the check list shows its figure, the status bar keeps the same:
    // another build of the same message may differ by a few bytes (its
    // boundaries are drawn at random) and round the other way.
    void HoldSizeStatus(bool hold) { FSizeHeld = hold; }
    bool SizeStatusHeld() const { return FSizeHeld; }
    QWidget* MainWindow() override { return this; }
    void ShowMainPage(const QString& pageName) override;
    int BrowserSelectionLength(QObject* browser) override;
    void HandleHeaderToolTip(int action, const QString& text) override;
    bool RenameFiles(const QString& source, const QString& target) override;
    void ResetHeaderUseFlags() override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TMainRecipientSources;
    friend class TMainTrackingHost;
    friend class TMainRecipientsPage;
    void BuildWindow();
    // The message's pages (header, objects, attachments) and what follows a rebuild.
    void WireContentPages();
    void ShowCampaignTotals();
    void TranslateTexts();
    // The language switch's steps that belong to this window (main_language.cpp).
    void WireLanguageHooks();
    void UnwireLanguageHooks();
    void FormCreate();
    void EditorCreate();
    void LoadPanelPages();
    void PostLoadInit();
    void ApplyCommandLine();
    void AskOpenLastCampaign();
    void ListHandOver(const QString& listSwitch, const QString& file);
    void BuildCampaignMenu();
    void BuildMenus();
    void BuildPages();
    void BuildToolBars();
    void TranslateMenus();
    QAction* AddEntry(QMenu* menu, const char* name, const char* key, int tag, bool available);
    void SetMenuEnabled(const char* name, bool enabled);
    // Locks what a running send or an opening refuses (see FCommandLock).
    void LockCommands();
    bool GuardTabChange(QTabWidget* tabs, int bit);
    // The page buttons and tabs a send or a link check refuses look disabled.
    void ShowLockedControls();
    void ShowPageHint(const QString& text);
    void HidePageHint();
    bool PageKeyFiltered(QObject* watched, QKeyEvent* key, bool shortcutOverride);
    void CampaignStateChanged();
    void CampaignSaved(const QString& folder);
    // The product title, " : " and the campaign folder's name.
    void UpdateCaption();
    void FillCampaignEnvironment();
    void ReadBackCampaignEnvironment();
    // The start pages that failed, told once the window is up.
    void StartPagesFailed(const std::vector<int>& pages);
    // The start is not done: the initialisation has not run to its end, or
    // the campaign it opens waits for the user's answer.
    bool StartPending() const;
    // The commands given while the window started or a campaign opened.
    void RunHeldCommands();
    void CollectWindowSettings();
    // The menu entries' and page buttons' icons (main_icons.cpp).
    void ApplyIcons();

    TShellSettings FSettings;
    TOptionsIni FOptions;
    TStartupMachine FStartup;
    TCommandDecision FApplied;
    QString FListToolSwitch;
    std::string FCampaignKey;
    // Before the store and the content: the campaign's changes reach it
    // until they are gone; in the window itself, so that the service address
    // source, which holds the window, finds it as long as the window lives.
    TMainTrackingHost FTrackingHost;
    TWidgetCampaignQuestions FQuestions;
    // Before the content, which reads its list; in the window itself, so
    // that what the children call back while they go still finds it.
    TMainRecipientsPage FRecipientsPage;
    TMainContent FContent;
    std::unique_ptr<TCampaignStore> FStore;
    TRecentMenu* FRecentMenu = nullptr;
    bool FCloseQuery = false;
    bool FShown = false;
    // The hourglass from the window's making until the start-up is done waiting,
    // and while the update service is asked.
    std::optional<TBusyCursor> FStartupBusy;
    std::optional<TBusyCursor> FUpdateBusy;
    bool FSendSaving = false;
    // What the action line speaks of: the campaign folder (the one being
    // opened while it loads), and the page and tab for a page's message.
    struct TStatusScope {
        QString Folder;
        bool Opening = false;
        int Page = -1;
        QString Tab;
    } FStatusScope;
    void ClearStatusOfAnotherCampaign();
    // Commands given while the window started (a save, a hand-over) or a
    // campaign opened (a hand-over), in their order; a save is held once.
    std::vector<std::function<void()>> FHeldCommands;
    bool FSaveHeld = false;
    // What the settings files' reading has to tell, shown once the window is up.
    TSettingsNotes FSettingsNotes;

    QTabWidget* FNotebook = nullptr;  // nbMain
    std::array<QTabWidget*, 5> FSubPages{};  // MessagePc, DestPC, FiltresPC, SendPC, PCResults
    std::array<int, 6> FShownTab{};          // the tab each control last showed, for the guards
    QPointer<QObject> FEditTarget;
    std::vector<QAction*> FPageButtons;
    std::vector<QAction*> FLocalized;  // entries whose text is a dictionary key (property "lngKey")
    std::vector<QMenu*> FMenus;
    // Every entry of the menus a send locks, with their tool bar buttons and
    // shortcuts: a disabled group keeps them off whatever else enables them.
    // While a campaign opens, and while the window starts (which opens one),
    // the same entries are locked but the save (which waits for the campaign
    // to be whole) and the quit (which closes the window once it is), with
    // the menus themselves left open.
    QActionGroup* FCommandLock = nullptr;
    enum class TCommandLock { None, Opening, Sending };
    TCommandLock FLockedFor = TCommandLock::None;
    TMainStateBits FBits;
    QString FLastChosenFile;
    QString FHintText;
    QPoint FHintPos;
    bool FPageHintShown = false;
    QPointer<QTimer> FHintTimer;
    QPointer<QTimer> FHintHideTimer;
    class TUpdateClient* FUpdates = nullptr;
    QPointer<class TfShowDownload> FUpdateWindow;
    std::array<TPageHost*, 4> FPages{};
    std::array<bool, 4> FPageReady{};  // each start page's document complete since its last load
    QLabel* FStatusSize = nullptr;    // the message size, first panel
    int FMessageSize = 0;
    bool FSizeHeld = false;
    QLabel* FStatusAction = nullptr;  // PanelstAction
    QPointer<QTimer> FPromptTimer;
    std::unique_ptr<TMainSendHost> FSendHost;
};
