#pragma once
// TMainSendHost: the sending stage over the main window's open campaign. It
// answers the sending pages (TSendPagesHost) and the send engine (TSendHost)
// from the campaign store's data, the recipient list the grid shows and the
// window's state bits, and carries the engine's counters to the progress page.
#include "sending/check_list.h"
#include "sending/send_pages.h"
#include "sending/send_session.h"

#include <functional>
#include <map>
#include <memory>
#include <tuple>

class TMsgSource;
class TContentMsgSource;
class TConvertedMsgSource;

class TCustomDataList;
// The recipient the previews and the spam check build for: the row
// `current` of the list (the first when -1 or past the end). Answers its
// address as stored (empty without rows or e-mail column); `fields` are the
// fields of the first row holding that address (trimmed, in any case), else
// empty fields with the address in its column. The list's own routines split
// the line and place the address.
std::string PreviewRecipient(const TCustomDataList& list, int current, std::vector<std::string>& fields);

class TMainForm;
class TBlacklists;
class TSpamLibrary;
class QAction;
class QTimer;
class QProgressBar;
class QTreeWidget;
class QMenu;
class TPageHost;
struct TShellSettings;

// The tracking service's addresses once the campaign is known to it: the
// click address, the unsubscribe-confirmation address, the base of its pages
// and the campaign key. The tracking client registers where they come from;
// without them (or with an empty click address) a send goes out with plain
// links, since a tracked link without the service's address leads nowhere.
struct TServiceAddresses {
    std::string HitURL, UsbURL, WwwRoot, Key;
    bool Refused = false;  // the service answered and would not take the campaign
};
using TServiceAddressSource = std::function<TServiceAddresses()>;
void SetServiceAddressSource(TServiceAddressSource source);
TServiceAddresses ServiceAddresses();

// The sending settings the page shows, named alike in the campaign's
// settings and on the page: one list serves both directions.
template <class To, class From>
void CopySendSettings(To& to, const From& from)
{
    to.Smtp = from.Smtp;
    to.TestAddresses = from.TestAddresses;
    to.LogUse = from.LogUse;
    to.QuickSend = from.QuickSend;
    to.PauseCount = from.PauseCount;
    to.PauseKind = from.PauseKind;
    to.MaxCount = from.MaxCount;
    to.SetupFlags = from.SetupFlags;
    to.CheckListBits = from.CheckListBits;
    to.TrackingActive = from.TrackingActive;
    to.TrackingOptions = from.TrackingOptions;
    to.UnsubscribeKind = from.UnsubscribeKind;
    to.UnsubscribeTheme = from.UnsubscribeTheme;
    to.SendCount = from.SendCount;
    to.FilteredCount = from.FilteredCount;
    to.SessionCount = from.SessionCount;
}

class TMainSendHost : public TSendPagesHost {
public:
    explicit TMainSendHost(TMainForm& form);
    ~TMainSendHost() override;

    // The sending pages' logic over the window's send pages, owned here.
    void CreatePages(TPageHost* send, TPageHost* send2, TPageHost* suivi);
    TSendPages& Pages() { return *FPages; }
    // The spam-scoring library of the program folder, when there is one.
    void LoadSpamLibrary();
    void UnloadSpamLibrary();
    // True when `folder` is another campaign than the pages last showed (it
    // becomes the one they show).
    bool TakeCampaignFolder(const QString& folder);
    TSendHost& Engine();
    // The open campaign's settings into the pages (after an open or a new campaign).
    void Refresh();
    // The user's blacklists (the recipients stage owns them); none: nothing is filtered.
    TBlacklists* Blacklists = nullptr;
    // After the engine changed the recipient list (the counts of the status bar).
    std::function<void()> OnRecipientsChanged;
    // The last session's counters (all zero before the first send).
    const TSendCounters& LastCounters() const { return FCounters; }
    // The session that runs now, if one does.
    const TSendSession* RunningSession() const { return FRunning; }
    // The open campaign's message as every build reads it (send, test,
    // previews, spam check, check list): the content's complete source in
    // the campaign's charset, with the send's tracking and encoding options.
    TMsgSource& MessageSource()
    {
        FillMessage();
        return Source();
    }
    // Once the window is built: the pages' load hooks and the sending menus
    // (check list, unsubscribe kinds and themes, history report, spam check).
    void Install();
    // The registry's send settings into the campaign record (before the first
    // campaign), and the campaign's back into the registry's (at exit).
    void ApplySendDefaults(const TShellSettings& s);
    void CollectSendDefaults(TShellSettings& s);

    // ---- Check list and spam verdict ----
    // The campaign's facts for the check list of a test or real send.
    TCheckFacts CheckFacts(bool test);
    // True to send; with `readOnly` the window only shows the list.
    bool RunCheckListWindow(bool test, bool readOnly);
    // The characters the campaign's charset cannot hold, by place.
    std::vector<TCheckFacts::TCharsetLoss> CharsetLosses();
    // The campaign goes out in UTF-8 from now on.
    void UseUtf8();
    // Before a send whose check list will not name them: the characters the
    // charset cannot hold, and the offer to switch to UTF-8. False: no send.
    bool ConfirmCharset();
    void SetCheckList(uint8_t bits);
    // The verdict of the spam-scoring library on the current row's message.
    int SpamVerdictOfMessage();
    void ShowSpamVerdict();
    // The current row's message scored by the library, as a translated text
    // with the score.
    QString SpamScanOfMessage();
    // The message the current row would receive (empty without a campaign message).
    std::string PreviewMessage(bool includeHtml, std::string& address);
    // The same message built from what the content holds now, for its size:
    // the builder shows the size and its colour in the main window, and the
    // size is returned. The one measure of the message: the status bar and
    // the check list both show what it gives.
    int64_t ShowMessageSize();

    // ---- History and journal ----
    void AddHistoryLine(const std::optional<std::string>& text);
    void ResetHistoryPosition() { FDayNode = FSessionNode = -1; }
    void ShowHistoryReport() override;
    // The history tree under the progress page, shown again from the campaign's.
    void ShowHistory();
    // Its pop-up's command: the selected entry and what it holds go.
    void DeleteHistoryEntry();
    QTreeWidget* HistoryView() const { return FHistoryView; }
    void EditJournal() override;
    // A session starts (the progress tab shown, pause and stop usable) or ends.
    void SendingChanged(bool sending);
    // What the running session lets the user do (a relay job can neither
    // pause nor stop): the pause, resume and stop commands follow.
    void AllowSessionCommands(bool pause, bool stop);
    // Writes the progress fields still waiting for the page.
    void FlushProgress();
    // The progress page's session figures as before any session (another
    // campaign is taken up); figures still waiting for the page are dropped.
    void ClearSessionProgress();
    void EraseJournal() override;
    QProgressBar* ProgressBar() const { return FProgressBar; }

    // ---- TSendPagesHost ----
    TSendPageSettings& Settings() override;
    void SetCampaignModified() override;
    std::string Language() const override;
    int RowCount() override;
    int SentRowCount() override;
    std::string DefaultAccountEmail() override;
    void PrepareAndSend(bool test) override;
    void ClearSentFlags() override;
    void ResetTrackingResults() override;
    // Before a real send: the test addresses' sent flags, hits and results
    // lines are removed, so that the campaign's figures count real readers.
    void RemoveTestResults();
    bool HasStateFlag(int bit) const override;
    void SetStateFlag(int bit, bool on) override;
    void SetTrackingActive(bool on) override;
    // A new campaign's tracking: on unless the user said for good that it
    // is not wanted ("NoMoreTrackingAsk"), openings watched.
    void ApplyTrackingChoice();
    void SetTrackingOptions(uint8_t options) override;
    void SetUnsubscribeKind(int kind) override;
    void SetUnsubscribeTheme(int theme) override;
    std::vector<std::string> UnsubscribeThemes() override;
    std::string PageBaseAddress() override;
    void OpenUrl(const std::string& url) override;
    void SmtpSettingsDialog() override;
    void CheckListNow() override { RunCheckListWindow(false, true); }
    void CheckListChanged() override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    void Beep() override;
    void ShowStatus(const QString& text) override;
    // The pages' tool tips show in the main window's hint window.
    void ToolTip(int action, const QString& text) override;

private:
    class TEngineHost;
    friend class TEngineHost;
    void StoreToPage();
    void PageToStore();
    void FillMessage();
    TMsgSource& Source();
    void FillTracking(TContentMsgSource& source);
    // The message the current row (else the first) receives, as the send
    // builds it: tracked links and merge fields expanded for that row.
    std::string BuildAsSent(bool includeHtml, std::string& address, bool reportSize = false);
    // The campaign's totals as the running send counts them: the first-send
    // stamp, sent, filtered and sessions; stored into the campaign before
    // each save the send makes.
    using TSessionTotals = std::tuple<std::string, int, int, int>;
    TSessionTotals SessionTotals() const;
    void StoreSessionTotals();
    void BuildTrackingMenus(QMenu* menu, std::vector<std::pair<QAction*, const char*>>& keys);
    void BuildHistoryView(std::vector<std::pair<QAction*, const char*>>& keys);
    void FillUnsubscribeMenus();
    // The sending page's settings tab, and the page itself when asked.
    void ShowSendSettings(bool showPage);
    void UpdateMenuChecks();
    void ShowPlace(const QString& place);
    QString JournalFile() const;

    TMainForm& F;
    std::unique_ptr<TSendPages> FPages;
    std::unique_ptr<TSpamLibrary> FSpamLibrary;
    QString FSendFolder = QStringLiteral("\n");  // the campaign the pages last showed
    TSendPageSettings FPage;
    TSendSettings FSend;
    std::unique_ptr<TConvertedMsgSource> FSource;
    TContentMsgSource* FSourceOf = nullptr;  // the content's source FSource reads
    TSendCounters FCounters;
    const TSendSession* FRunning = nullptr;
    TSessionTotals FSavedTotals;  // as the last save of the send wrote them
    std::unique_ptr<TEngineHost> FEngine;
    std::string FDefaultSender;  // the registry's SMTP sender, last default of the test addresses
    std::map<int, QString> FProgress;      // progress fields not yet written to the page
    QTimer* FProgressTimer = nullptr;
    QProgressBar* FProgressBar = nullptr;
    QTreeWidget* FHistoryView = nullptr;  // the status bar's, shown while a session runs
    bool FTrackLinks = false;  // the message's links are tracked in this send
    bool FTrackOpens = false;  // the openings picture goes with it
    int FDayNode = -1, FSessionNode = -1;  // the history entries of the running session
    std::vector<QAction*> FCheckItems;     // the six check-list entries, by bit
    QAction* FCheckAll = nullptr;
    QAction* FCheckNone = nullptr;
    std::vector<QAction*> FSessionItems;    // pause, resume, stop
    bool FPauseAllowed = true;              // the running session can pause
    bool FStopAllowed = true;               // and be stopped
    QMenu* FKindMenu = nullptr;
    QMenu* FThemeMenu = nullptr;
};
