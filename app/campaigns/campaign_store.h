#pragma once
// TCampaignStore: the current campaign and its folder on disk. It creates,
// opens, saves, copies, derives and deletes campaign folders, proposes the
// names of new ones, keeps the recent list, imports version-1 projects and
// writes every campaign file through one retry question.
//
// It asks the user only through TCampaignQuestions, reaches the message
// content and the recipient list only through TCampaignContent and takes its
// folders and settings from TCampaignEnvironment, so it runs without windows.
// Every file is replaced atomically; a failed write keeps the old file.
#include "app/campaigns/campaign_history.h"
#include "app/campaigns/campaign_services.h"
#include "app/campaigns/campaign_settings.h"
#include "app/campaigns/recent_campaigns.h"
#include "recipients/received_record.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class TCustomDataList;
namespace campaign_files {
class TCampaignSaveSet;
}
#include <map>
#include <memory>
#include <string>
#include <vector>

// The in-memory campaign: what its files hold.
struct TCampaignData {
    TCampaignPrefs Prefs;
    THeaderValues Header;
    std::vector<std::string> HeaderLines;  // "Name=value", as the message header keeps them
    TIncludedLists Lists;
    std::map<std::string, std::string> ObjectData;  // kept object streams by reference
    std::string HtmlBody;
    std::string TextPart;  // the text part's lines joined with CR LF
    // The message file or the text file could not be read: it stays on disk
    // as it is (and the pictures it names with it) while the part is empty.
    bool KeepHtmlFile = false;
    bool KeepTextFile = false;
    // The message file was found cut short (stopping where no whole file
    // can), and no save has written the message whole since; or it was
    // found emptied, and no save has written a message that names a file
    // since. Either way the pictures it named are not cleaned.
    bool HtmlCut = false;
    bool HtmlEmptied = false;
    std::string BasePath;
    THistoryTree History;
    std::string ProjectFile;  // the imported version-1 project
    std::string RecipientFile;
    std::string ReceivedFile;
};

class TCampaignStore {
public:
    TCampaignStore(TCampaignEnvironment env, TCampaignQuestions& questions, TCampaignContent& content);
    // The window side of the campaign: the message views and the recipient list.
    TCampaignContent& Content() { return FContent; }

    TCampaignEnvironment& Environment() { return FEnv; }
    TCampaignData& Data() { return FData; }
    const TCampaignData& Data() const { return FData; }
    const QString& Folder() const { return FFolder; }  // "" while none is open; else ends with "/"
    bool Modified() const { return FModified; }
    // Clearing the flag clears the recipient list's own flag too.
    void SetCampaignModified(bool value);
    bool Loading() const { return FLoading; }
    // How many campaigns were opened or made: the same folder opened again counts.
    int Openings() const { return FOpenings; }
    bool Saving() const { return FSaving; }
    TRecentCampaigns& Recent() { return FRecent; }
    // The recent list is read once after start-up and written once at exit.
    void LoadRecentCampaigns() { FRecent.Load(RecentFile()); }
    bool SaveRecentCampaigns() const { return FRecent.Save(RecentFile()); }
    QString RecentFile() const;
    QString OptionsFile() const;

    // The save question before the campaign is replaced: saved without asking
    // when auto-save is on; false on Cancel.
    bool QuerySaveCampaign();

    // Rows a send mailed whose mark lives only in the list in memory: the
    // disk refused "Recipients/Received.txt", or the file the send wrote to
    // stopped being the campaign's (its folder removed, moved or unmounted;
    // `mayBeAt` is where the send had written them in it), and no save holds
    // them yet. They are appended to that file as soon as it can take them
    // (tried every few seconds, and whenever the campaign is left; a
    // campaign folder that is gone is not made again for them) unless it
    // holds them already, and forgotten once a save of the campaign holds
    // the marks. Lines as the send writes them to that file. While any is
    // left, the campaign is not left (the window not closed, another
    // campaign not opened) unless the user, told how many recipients would
    // be mailed again, chooses to go on without them.
    void KeepUnrecordedSent(const std::vector<std::string>& lines, int64_t mayBeAt = -1);
    int UnrecordedSentCount() const { return FRecord.UnrecordedCount(); }
    // One try at writing them; true once nothing is left to write.
    bool FlushUnrecordedSent();
    static constexpr int kUnrecordedRetryMs = 3000;
    // The sent marking of "Recipients/Received.txt" after a send: its lines
    // that the list does not hold yet mark their rows. The caller then saves
    // the campaign, which takes the lines held out of the file. False (and
    // `note` says why) when the file cannot be read.
    bool ApplyReceived(std::string& note);

    void ResetCampaign();
    // The full folder path (no trailing "/") or empty when the user gave up.
    QString AskCampaignName(bool importMode, bool forced, bool saveAsMode);
    bool CreateCampaign(const QString& folder, bool reset, bool forced);
    // An invalid or empty folder lets the user choose one.
    bool OpenCampaign(const QString& folder);
    // Entries of the file lists (embedded objects, objects, attachments) that
    // lie in the included files or attachments of another campaign (a
    // campaign moved, or written on Windows) are pointed at the same file
    // name in this one. True when any entry changed. Run by the opening.
    bool FixCampaignFilePaths();
    // Into `folder`, or the current folder when empty. True when every file was written.
    // Asked while a campaign is being opened or made, or while a save
    // writes, it waits: the campaign in memory is not whole meanwhile. It
    // runs once that is over (false until then).
    bool SaveCampaign(const QString& folder = QString());
    bool SaveAsked() const { return FSaveAsked; }

    // The commands of the campaign menu.
    void NewCampaign();
    bool NewCampaignFromModel(const QString& model);
    bool SaveCampaignAs();
    bool NewCampaignFromMarked();
    void DestroyCampaign();

    // A command-line parameter: an existing folder opens as a campaign
    // (whatever its dots), a ".mlg" file is imported, anything else is
    // accepted and nothing opens. Relative paths are taken from `base`.
    void OpenCommandLinePath(const QString& path, const QString& base);

    // Version-1 projects.
    bool ImportVersion1Project(QString file, bool forced);
    bool ReadVersion1Project(const QString& file, bool intoCampaign);

    bool SaveHistory();
    // Points the attachment, embed and object lists at another campaign folder.
    void RelocateFileLists(const QString& folder);
    std::string NewCampaignId() const;
    // The open campaign's credential at the tracking service, made and written
    // to its settings file when it has none; empty when it cannot be kept.
    const std::string& TrackingSecret();
    // The tracking service keeps the open campaign under another identifier
    // than the one it asked for: the campaign takes it, in its settings file
    // at once (its secret is bound to it there).
    bool AdoptTrackingId(const std::string& id);

    // The file writers of the whole program: each creates the target's
    // folders, writes, and on failure asks "qsWriteToDiskError" (Yes tries
    // again, No gives up with false).
    bool SaveStreamToFile(std::string_view bytes, const QString& file);
    bool SaveDataListToFile(TCustomDataList& list, const QString& file);
    bool SaveStringsToFile(const std::vector<std::string>& lines, const QString& file);
    bool CopyFileWithRetry(const QString& source, const QString& target);

    // Called when the folder, the modified flag or the loading and saving
    // states change (the window caption, the menus).
    std::function<void()> OnStateChange;
    // Called after every save that wrote the whole campaign, with its folder.
    std::function<void(const QString& folder)> OnSaved;

private:
    // CreateCampaign once the save question was asked and the folder named.
    // `fill` runs once the folder is the campaign's, before the window shows it.
    bool MakeCampaign(const QString& folder, bool reset, const std::function<void()>& fill = nullptr);
    // `name` is read after each failed write, so a write may name the file that stopped it.
    bool WriteWithRetry(const std::function<bool()>& write, const std::string& name, bool& givenUp);
    bool AskRetry(const std::string& detail);
    // Before the campaign is left: true when no mark lives in memory alone
    // (written now if the disk allows) or the user chose to go on without.
    bool QueryUnrecordedSent();
    void ForgetUnrecordedSent();
    // A save of the list takes out of "Recipients/Received.txt" the lines
    // whose marks it holds, in the same switch of files: a list saved while
    // its record stayed whole would be marked again at the next opening.
    bool StageRecord(campaign_files::TCampaignSaveSet& set);
    // The list and its record saved together (the opening's sent marking),
    // asked again while the disk refuses. False when the user gave up: the
    // list stays unsaved and the record whole. A list whose file is kept as
    // it is writes nothing and takes nothing out of the record.
    bool SaveRecipientsWithRecord(std::string& note);
    // SaveCampaign; `fromContent`: the message and the header are first
    // taken from the window (not for a copy, whose data were taken before
    // and point at the copy's folder since).
    bool SaveCampaignTo(const QString& folder, bool fromContent);
    // The files of a campaign folder that a copy of it never takes: the
    // source's record of its sends, and with `tracking` its results.
    static QStringList NotCopied(const QString& folder, bool tracking);
    void SetFolder(const QString& folder);
    void ApplyHeaderLines();
    // `notes`: what was found damaged, in the user's language.
    void ReadCampaignFiles(bool& pathsFixed, std::vector<std::string>& notes);
    bool DestroyFolder(const QString& folder);
    std::string ProposedName(int counter, const QString& base, bool importMode, bool saveAsMode) const;
    void Changed();
    // The save asked while the campaign was being opened, made or written.
    void RunAskedSave();

    TCampaignEnvironment FEnv;
    TCampaignQuestions& FQuestions;
    TCampaignContent& FContent;
    TCampaignData FData;
    TRecentCampaigns FRecent;
    QString FFolder;
    bool FModified = false;
    bool FLoading = false;
    int FOpenings = 0;
    bool FSaving = false;
    bool FWriting = false;  // inside SaveCampaign
    bool FSaveAsked = false;
    // The record of the sends of the campaign in FFolder, and what the
    // list in memory holds of it.
    TReceivedRecord FRecord;
    std::unique_ptr<QTimer> FUnrecordedTimer;
};
