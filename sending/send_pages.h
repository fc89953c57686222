#pragma once
// The sending stage of the main window: the send-parameters page
// ("SendPage"), the test-and-send page ("SendPage2") and the progress page
// ("SuiviNormal"), three pages of the page library shown in TPageHost views.
//
// TSendPages answers the pages' external calls, reads the pages into the
// campaign's settings and writes the settings back. It reaches the campaign
// and the send engine only through TSendPagesHost, which the main window
// implements (tests implement it over a fixture). The progress fields show
// what the engine reports through ShowSendProgress, never a count of their own.
#include "sending/smtp_client.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPageHost;

// The campaign settings the sending pages carry.
struct TSendPageSettings {
    TSmtpSetup Smtp;             // server and sender shown here, the rest in the SMTP dialog
    std::string TestAddresses;   // ";" between addresses
    bool LogUse = false;
    bool QuickSend = false;
    int PauseCount = 0;
    int PauseKind = 0;
    int MaxCount = 0;
    uint8_t SetupFlags = 0;      // bit 1 logo, bits 4-6 clean-up before a send
    uint8_t CheckListBits = 0;   // bits 0-5
    bool TrackingActive = false;
    uint8_t TrackingOptions = 0; // bit 0 openings, bit 1 drop the test results
    int UnsubscribeKind = 0;
    int UnsubscribeTheme = 0;
    int SendCount = 0;           // campaign totals
    int FilteredCount = 0;
    int SessionCount = 0;
};

// Progress fields and buttons of "SuiviNormal".
enum : int { spEmail = 1, spSessionCount, spSessionTodo, spSessionFiltered, spSessionSent, spSessionError,
             spProjectFiltered, spProjectSent, spProjectSessions, spAction };
enum : int { pbAbort = 0, pbPause = 1, pbResume = 2, pbHistory = 3, pbClearCounts = 4 };
// Method indexes of the two external objects.
enum : int { smComboChanged = 0, smBtnClick, smRadioClick, smCheckClick, smEditChanged, smGetValue, smGetChecked,
             smSetComboSelection, smWbToolTipInit, smWbToolTipClose, smSelectStart };
enum : int { suBtnClick = 0, suSelectStart = 1 };
inline constexpr int kMaxTestAddresses = 20;

class TSendPagesHost {
public:
    virtual ~TSendPagesHost() = default;
    virtual TSendPageSettings& Settings() = 0;
    virtual void SetCampaignModified() = 0;
    virtual std::string Language() const = 0;         // "fr", "us", ...
    // Recipient rows and how many are marked sent.
    virtual int RowCount() = 0;
    virtual int SentRowCount() = 0;
    virtual std::string DefaultAccountEmail() = 0;

    // The send engine: a test or real send, run to its end.
    virtual void PrepareAndSend(bool test) = 0;
    virtual void ClearSentFlags() = 0;
    virtual void ResetTrackingResults() = 0;
    // The main window's state bits (abort 1, paused 2).
    virtual bool HasStateFlag(int bit) const = 0;
    virtual void SetStateFlag(int bit, bool on) = 0;

    virtual void SetTrackingActive(bool on) = 0;
    virtual void SetTrackingOptions(uint8_t options) = 0;
    virtual void SetUnsubscribeKind(int kind) = 0;
    virtual void SetUnsubscribeTheme(int theme) = 0;
    // One line per theme: French name TAB other name.
    virtual std::vector<std::string> UnsubscribeThemes() = 0;
    // The tracking service's page address (ends with "/").
    virtual std::string PageBaseAddress() = 0;
    virtual void OpenUrl(const std::string& url) = 0;

    virtual void EditJournal() {}
    virtual void EraseJournal() {}
    virtual void ShowHistoryReport() {}
    virtual void SmtpSettingsDialog() = 0;
    // The check list in read-only form.
    virtual void CheckListNow() = 0;
    virtual void CheckListChanged() {}
    // Yes/No question; true for Yes.
    virtual bool Confirm(const std::string& text, const std::string& caption) = 0;
    virtual void Beep() = 0;
    virtual void ShowStatus(const QString& text) = 0;
    virtual void ToolTip(int action, const QString& text) {}
};

class TSendPages {
public:
    TSendPages(TPageHost* send, TPageHost* send2, TPageHost* suivi, TSendPagesHost& host);
    ~TSendPages();
    TSendPages(const TSendPages&) = delete;
    TSendPages& operator=(const TSendPages&) = delete;

    void ReadSendParameters();
    void RefreshSendPages();
    void UpdateSendButtons();
    void ShowCheckListBoxes();
    void ShowSendProgress(int field, const QString& text);
    void SetProgressButton(int button, bool enabled);
    void FillUnsubscribeLists();
    // The campaign totals on the progress page, written "%.5d" like the
    // send's counters: the pages' settings, or the figures given.
    void ShowTotals();
    void ShowTotals(int sent, int filtered, int sessions);
    // The session fields (address to failures) as the page shows them before
    // any session.
    void ClearSessionProgress();
    // While a send runs, every control of the two settings pages is off (and
    // shows it); afterwards those it turned off are on again.
    void LockForSend(bool locked);

    void AbortItemClick();
    void PauseItemClick();
    void ResumeItemClick();

    // The external calls of the pages (what the bridge hands over).
    QVariant SendExternal(TPageHost* page, int method, const QVariantList& args);
    QVariant SuiviExternal(int method, const QVariantList& args);

    // The campaign state key: "qsCampaignFinished", "qsCampaignNoDest",
    // "qsCampaignToFinish" or "qsCampaignToSend".
    static const char* StateKey(int rows, int sent);
    // A count typed on the page: not an integer gives 0, one past the counts
    // a campaign keeps is held to them.
    static int CountFromText(const QString& text);
    // The state element's new inner HTML: its icon tag kept.
    static QString StateHtml(const QString& oldHtml, const QString& text);

private:
    void Later(std::function<void()> work);
    void SetInnerHtml(TPageHost* page, const QString& id, const QString& html);
    void FillTestList();
    void SetCheckListBits(uint8_t bits);
    // The pages may go before their logic (the window's children): their
    // calls are unhooked here when this goes first.
    QPointer<TPageHost> FSend;
    QPointer<TPageHost> FSend2;
    QPointer<TPageHost> FSuivi;
    TSendPagesHost& H;
    std::unique_ptr<QObject> FLife;  // the context of the work deferred by Later
    QString FStateHtml = QStringLiteral("<span class=\"mark\"></span>");
};
