#pragma once
// The send engine: the preparation of a real or test send (PrepareAndSend)
// and the session itself (RunSendSession): the recipients one by one, or
// grouped by up to 100 when nothing is personalised, pauses, the stop count,
// the journal, "Recipients/Received.txt" and the history lines, and the relay
// mode when the server is the relay service.
//
// It reaches the campaign only through TSendHost, which the main window
// implements (tests implement it over a folder). "Received.txt" is the only
// record of what went out between two saves: every line is written and
// flushed before the next message is sent, so that after a crash the sent
// marking finds exactly what the server accepted. After every line the file
// the session holds open must still be the one the campaign folder names: a
// folder removed, moved or unmounted under the send leaves writes that
// succeed into a file nobody reads, so the lines that went there are marked
// in the list and the user is asked, as for a disk that refuses them.
#include "sending/send_state.h"
#include "sending/smtp_client.h"
#include "foundation/util.h"
#include "platform/file_identity.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TCustomDataList;
class TMsgSource;
class TMsgBuilder;

// The campaign's sending settings in force for one send.
struct TSendSettings {
    TSmtpSetup Smtp;
    std::string TestAddresses;  // ";" between addresses
    bool LogUse = false;        // the journal
    bool QuickSend = false;     // grouped sending
    int PauseCount = 0;
    int PauseKind = 5;
    int MaxCount = 0;           // stop count, 0: every unsent row
    uint8_t SetupFlags = 0;     // bits 4, 5, 6: drop duplicates, invalid, blacklisted
    uint8_t CheckListBits = 0;
    bool TrackingActive = false;
    uint8_t TrackingOptions = 0;  // bit 1: remove the results of test addresses
    std::string StartSendCmp;
    int SendCount = 0;
    int FilteredCount = 0;
    int SessionCount = 0;
    bool NotPersoDynMsgID = false;
    std::string TranscriptFile;  // the SMTP settings' "Logfile"
    // The usage report's address (a setting, empty: no report is sent).
    std::string UsageReportAddress;
};

enum : uint8_t { sfDropDuplicatesBit = 16, sfDropInvalidBit = 32, sfDropBlacklistedBit = 64 };
// Progress fields.
enum : int { pfAddress = 1, pfProcessed = 2, pfToDo = 3, pfFiltered = 4, pfSent = 5, pfFailed = 6,
             pfFilteredTotal = 7, pfSentTotal = 8 };

// The test addresses, trimmed, at most 20; the sender when there are none.
std::vector<std::string> TestAddressList(const TSendSettings& s);

class TSendHost {
public:
    virtual ~TSendHost() = default;

    virtual TSendSettings& Settings() = 0;
    virtual TMsgSource& Message() = 0;
    virtual TCustomDataList& Recipients() = 0;
    virtual QString CampaignFolder() const = 0;  // with its trailing "/"
    virtual QString RecipientFileName() const = 0;
    virtual QString DataFolder() const = 0;      // "TestSession.log"
    virtual bool HasStateFlag(int bit) const = 0;
    virtual void SetStateFlag(int bit, bool on) = 0;

    // Editors and sending pages written back into the campaign.
    virtual void SyncEditors() {}
    virtual bool HasMergeFields(bool withHtml) = 0;
    virtual std::string ReadHeaderSubject() = 0;
    // The message's links, as the outgoing rewrite collected them.
    virtual std::vector<std::string> MessageLinks() { return {}; }
    // The pre-send check list: true to send.
    virtual bool RunCheckList(bool htmlHasContent) { return true; }
    // Characters the campaign's charset cannot hold are named before the
    // send (by the check list, or here): true to send.
    virtual bool ConfirmCharset() { return true; }
    virtual void RemoveTestResults() {}
    virtual bool SaveCampaign() = 0;
    virtual void SetCampaignModified() {}
    virtual void RefreshCounts() {}

    // Blacklists (the lookup copies around one preparation).
    virtual void OpenBlacklistLookup() {}
    virtual void CloseBlacklistLookup() {}
    virtual bool IsBlacklisted(std::string_view address) { return false; }

    // History: a line under the session's entry; none opens the entry.
    virtual void AddHistoryLine(const std::optional<std::string>& text) = 0;
    virtual void ResetHistoryPosition() {}
    virtual void SaveHistory() {}
    // Sent marking from "Received.txt", and from the relay's list.
    virtual void MarkSentFromReceived(const QString& receivedFile) {}
    virtual void MarkSentFromList(const std::string& list) {}
    // Mailed rows marked in the list alone: the lines "Received.txt" could
    // not take, or took when it was no longer the campaign's file (its
    // folder removed, moved or unmounted; `mayBeAt`: where they were written
    // in it, should it come back), to be written as soon as the campaign's
    // record can take them.
    virtual void KeepUnrecordedSent(const std::vector<std::string>& lines, int64_t mayBeAt = -1) {}

    // The user: a message box (MsgDialog's buttons and results), an error box.
    virtual int Message(const std::string& text, const std::string& caption, int buttons, int icon) { return 1; }
    virtual void ShowError(const std::string& text) {}
    virtual void ShowStatus(const std::string& text) {}
    virtual void ShowProgress(int field, const std::string& text) {}
    virtual void ShowProgressBar(int position, int max) {}
    virtual void Beep() {}
    // The usage report's request; the answer is ignored.
    virtual void RequestUrl(const std::string& url) {}
    // Lets the event loop run; `wait` lets it wait a little for events.
    virtual void ProcessMessages(bool wait);
    virtual bool Terminating() const { return false; }
    // Whether the session can pause and be stopped (a relay job can do
    // neither): the pause, resume and stop commands follow; set again when
    // the next session starts.
    virtual void AllowSessionCommands(bool pause, bool stop) {}
};

struct TSendCounters {
    int Processed = 0, ToDo = 0, Filtered = 0, Sent = 0, Failed = 0;
    int NoMail = 0, Handled = 0, SentSincePause = 0;
};

// What the status line says when a session ends: the send is over, with
// the session's sent, failed, filtered and address-less counts.
std::string EndOfSessionText(const TSendCounters& counters);

class TSendSession {
public:
    explicit TSendSession(TSendHost& host);
    ~TSendSession();

    bool PrepareAndSend(bool test);
    void RunSendSession(int maxCount, bool test, const QString& journalPath);

    bool CheckTrackedLinkLengths();
    // What a real send started now does with each row of the list, by the
    // rules of its preparation (`setupFlags`: drop duplicates, invalid or
    // blacklisted addresses) and of its loop; `digests`, when given,
    // receives each row's address digest. Blacklist answers need the lookup
    // open.
    enum TRowFate : uint8_t { rfMail, rfDropped, rfSentAlready, rfNoAddress, rfFiltered };
    std::vector<uint8_t> RowFates(uint8_t setupFlags, std::vector<std::string>* digests = nullptr);
    // The addresses a send started now with `s` mails: the test addresses of
    // a test send, or the rows RowFates gives to mail, at most the stop
    // count. The check list announces this figure.
    int CountAddressesToMail(bool test, const TSendSettings& s);
    bool MatchTestAddress(std::string_view address);
    bool OnlyTestsSent(int& count, bool testsOnly);
    int CountSentRows();
    bool IsRowSent(int row);
    void MarkRowSent(int row, bool skipped = false);
    static bool IsSentText(std::string_view text);
    static std::string FormatNowStamp(const QDateTime& now);
    static int PauseSeconds(int kind);
    // The relay list's first line.
    std::string MakeRelayListHeader();

    const TSendCounters& Counters() const { return C; }
    // The session's SMTP client while it runs (none before and after).
    const TSPAM* Client() const { return FClient.get(); }
    bool RelayMode() const { return FRelay; }
    // The relay service's job address: the only envelope recipient of a job.
    std::string RelayJobAddress = "jobs@relay.kestrap.net";
    // Fixed sample address of the link-length check (18 characters).
    static constexpr std::string_view kSampleAddress = "sample@exemple.net";

    // Seen by tests and the benchmark: each group as sent, each step of the
    // loop ("taken", "sent", "recorded"), the time spent per stage.
    std::function<void(const TSmtpAddressList& group)> OnGroupSent;
    std::function<void(const char* step)> OnStep;
    std::function<void(TSPAM& client)> OnClientCreated;
    double BuildSeconds = 0, SendSeconds = 0, WriteSeconds = 0;

private:
    // The next recipient's fields (SplitRecipientLine), its line and its address.
    bool NextRecipient(std::vector<std::string>& fields, std::string& line, std::string& address);
    // The row NextRecipient would give next and its fields, without taking
    // it (-1: none, and always in a test session).
    int PeekRecipient(std::vector<std::string>& fields, std::string& address);
    void ToCharset(std::vector<std::string>& fields, std::string& address);
    void PrepareNextMessage(TMsgBuilder& builder, const std::string& subject);
    void CleanRecipients();
    // One line of "Received.txt" for the row just handled. False when it
    // could not be written and the user gave it up: the session then stops
    // after the message in flight and the row is marked in the list instead.
    // A failed attempt that the client tries again, said on the status line
    // and in the history; the text said.
    std::string TellRetry(int attempt, const std::string& message);
    // The client's retry and progress handlers live as long as one send.
    struct TUnhookClient {
        TSPAM& Client;
        ~TUnhookClient()
        {
            Client.OnRetry = nullptr;
            Client.OnProgress = nullptr;
        }
    };
    bool AppendReceived(std::string_view address, int row);
    void KeepSentInMemory(int row, bool skipped);
    // Opens "Received.txt" for the session's lines.
    bool OpenRecord();
    // The session's lines went to a file that is no longer the campaign's:
    // their rows are marked in the list and the lines kept for the record.
    void HoldLostRecord();
    // After that: true once the folder is back and the record open again,
    // false when the user stops the send.
    bool AskRecordBack();
    // No line can be recorded any more: the session stops after the message in flight.
    void StopRecording(const std::string& reason);
    bool CampaignFolderThere() const;
    std::string ShownFolder() const;
    // The question when the campaign folder went, and the reason the send stopped.
    std::string FolderGoneText() const;
    std::string FolderGoneReason() const;
    // The retry question after a failed write, naming the file.
    static std::string WriteErrorText(const QString& file);
    void WriteJournalLine(const std::string& address, const std::string& subject, const std::string& status);
    void CloseFiles();
    void Show(int field, int value);
    // "To do": the messages the session may still send, never more than the
    // rows it has not taken yet (skipped rows are done too).
    void ShowToDo();
    void SmtpLoop(TMsgBuilder& builder, const std::string& subject);
    void RelayBranch(TMsgBuilder& builder, const std::string& subject);
    void SendGroup(TMsgBuilder& builder, const std::string& subject, const std::string& bcc);
    void WaitWhilePaused();
    void AddResults();
    int EmailColumn();

    TSendHost& H;
    TSendCounters C;
    int FMax = 0;
    int FRows = 0;  // the rows the session may take
    bool FJournalGivenUp = false;  // the user chose to send without the journal
    bool FReceivedGivenUp = false;  // "Received.txt" could not be written: the session stops
    int FRefused = 0;               // addresses the server refused at RCPT in the session
    int FRowPos = 0;
    bool FTest = false;
    bool FRelay = false;
    bool FPersonalised = false;
    bool FFirstSent = false;
    std::string FLastAddress;
    std::string FLastSent;   // the last address a message reached
    std::string FFailure;    // what stopped the session, for the user; empty when nothing did
    QString FJournal, FReceived;
    std::unique_ptr<TSPAM> FClient;
    TSmtpAddressList FGroup;
    std::vector<std::string> FGroupFields;  // the fields of the group's last recipient
    // While a personalised message awaits the server's verdict, the next
    // recipient's message is assembled: its row and fields, and the subject
    // of the message in flight for the journal.
    std::vector<std::string> FNextFields;
    std::string FNextAddress;
    int FNextRow = -1;
    std::string FSentSubject;
    bool FSentSubjectReady = false;
    std::vector<int> FGroupRows;            // row of each group address (-1 test)
    std::vector<std::string> FTests;        // test session: the addresses
    class QTimer* FPauseTimer = nullptr;
    std::unique_ptr<class QFile> FReceivedFile;
    // What the session wrote to the file it holds open: that file, where its
    // lines start, the lines, and their rows (~row for a filtered address).
    file_identity::TFileIdentity FRecordId;
    int64_t FRecordStart = 0;
    std::string FRecordText;
    std::vector<int> FRecordRows;
    TLogLineWriter FJournalLog;
    // The journal line being made and the "Received.txt" line.
    std::string FJournalLine, FReceivedLine;
};

// "Report.html" of a history tree: every text escaped.
struct TReportNode {
    std::string Text;
    std::vector<TReportNode> Children;
};
std::string HistoryReportHtml(const std::vector<TReportNode>& roots, std::string_view campaignName);
// The usage report's address: `base` + "?" + the encoded query.
std::string UsageReportUrl(std::string_view base, std::string_view versionTag, int sent);
// The blind copy's address of the header lines ("Bcc=Name <address>"); empty when none.
std::string BlindCopyAddress(const std::vector<std::string>& headerLines);
