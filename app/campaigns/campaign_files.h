#pragma once
// The campaign folder on disk: the fixed names of its files, the campaign
// identifier, folder names typed by the user, the listing of the campaigns
// folder, and the routines that copy, write and delete its files.
//
// Folders are native paths that end with "/". Fixed names are written with
// "/" and found without regard to case, so a folder written on Windows opens
// here. Every file is replaced atomically: a failed write keeps the old file.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace campaign_files {

inline constexpr const char* kPreferences = "Preferences.ini";
inline constexpr const char* kHeader = "Header.ini";
inline constexpr const char* kJournal = "Journal.log";  // as fixed_names::JournalLog
inline constexpr const char* kHistory = "History.datas";
inline constexpr const char* kAttached = "Attached";
inline constexpr const char* kHtml = "Html";
inline constexpr const char* kHtmlContent = "Html/Content.html";
inline constexpr const char* kIncluded = "Html/Included.ini";
inline constexpr const char* kIncludedFolder = "Html/Included";
inline constexpr const char* kCacheFolder = "Html/Cache";
inline constexpr const char* kText = "Text";
inline constexpr const char* kTextContent = "Text/Content.txt";
inline constexpr const char* kRecipientsFolder = "Recipients";
inline constexpr const char* kRecipients = "Recipients/Recipients.txt";
inline constexpr const char* kRecipientsSpec = "Recipients/Recipients.tabdefkst";
inline constexpr const char* kReceived = "Recipients/Received.txt";
inline constexpr const char* kTracking = "Tracking";
inline constexpr const char* kCampaignsIni = "Campaigns.ini";
inline constexpr const char* kOptionsIni = "Options.Ini";

// `relative` below `folder`, found without regard to case (the path as given
// where it does not exist yet).
QString PathIn(const QString& folder, const char* relative);

// A folder counts as a campaign when it exists and holds "Html/Content.html".
bool IsCampaignFolder(const QString& folder);

// The last component of a path, a trailing separator ignored; empty when the
// path has no separator ("/" or "\").
QString LastPathPart(const QString& path);

// Campaign tracking identifier: year, month * 256 + day, hour * 256 + minute,
// each as at least four upper-case hexadecimal digits.
std::string NewCampaignId(const QDateTime& when);

// A name the user may give a campaign folder: not blank, not "." or "..",
// and without "/", "\" or NUL.
bool IsValidCampaignName(const QString& name);

// Splits a save-as base name: "Spring (3)" gives base "Spring" and counter 4;
// a part in parentheses that is not a number stays in the base (counter 1).
void SplitNameCounter(const QString& name, QString& base, int& counter);

// Sub-folders of `folder` (every one, campaign or not), each as its name and,
// with `withDate`, a TAB and its last-write time ("dd/MM/yyyy hh:mm" when the
// interface language is French, else "M/dd/yyyy h:mm AP"). `currentFolder`
// is left out unless `includeCurrent`.
QStringList ListCampaignFolders(const QString& folder, const QString& currentFolder, bool includeCurrent,
                                bool withDate);
// The date format of that listing in the interface language.
QString CampaignDateFormat();

// Writes `bytes` to `file` atomically, creating its folders. False on failure.
bool WriteFileBytes(const QString& file, std::string_view bytes);
// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const QString& file);
// Copies a file over `target` (folders created; the copy made writable).
bool CopyFileOver(const QString& source, const QString& target);
// Copies the tree `source` into `target` (merged with what is there, files
// replaced). Symbolic links are copied as the files they name, never followed
// into folders. The files and folders of `leaveOut` (full paths inside
// `source`) are not copied. False when any file failed. The hourglass shows
// meanwhile.
bool CopyTree(const QString& source, const QString& target, const QStringList& leaveOut = {});

// Deletes a campaign folder tree. Refuses (false, nothing deleted) an empty
// path, the root, the home folder, the campaigns folder itself and anything
// that is not strictly inside `campaignsFolder`; never follows a symbolic
// link (a link is removed, not what it names). Failures of single entries
// are skipped; true when the folder is gone. The hourglass shows meanwhile.
bool DeleteCampaignFolder(const QString& folder, const QString& campaignsFolder);

// Same folder, as the file system compares paths.
bool SameFolder(const QString& a, const QString& b);

// The list of a save being switched, in the campaign folder.
inline constexpr const char* kSavePending = "Save.pending";

// The name under which a save writes `target` before it takes its place:
// ".~save" before the extension ("Recipients.~save.txt"), so that a list
// file staged there keeps its side definition beside it under the staged
// name of "Recipients.tabdefkst".
QString StagedName(const QString& target);

// One save of a campaign, written as a whole. Each file goes first to its
// staged name beside its target; Commit writes the list of the staged files
// ("Save.pending"), then moves each over its target, then removes the list.
// A save that stops before the list was written leaves the campaign as it
// was; one that stops while the files are moved is finished at the next
// open (RecoverCampaignSave). Staged files not committed go with the set.
class TCampaignSaveSet {
public:
    explicit TCampaignSaveSet(const QString& folder);
    ~TCampaignSaveSet();
    TCampaignSaveSet(const TCampaignSaveSet&) = delete;
    TCampaignSaveSet& operator=(const TCampaignSaveSet&) = delete;

    // The staged path of the campaign file `relative` (a fixed name). It
    // takes part in the commit when a file lies there by then.
    QString Stage(const char* relative);
    // A staged file named by the caller (a list file's side definition).
    void Add(const QString& target, const QString& staged);
    bool Write(const char* relative, std::string_view bytes);
    // False when the list could not be written (nothing moved then) or a
    // file could not be moved (the list stays for the next open).
    bool Commit();
    // The file that stopped the last Commit: a target that cannot be
    // replaced, the list of staged files, or a file not moved.
    const QString& FailedFile() const { return FFailed; }
    // Removes the staged files, unless some were moved already: those of a
    // switch cut short stay for the next open to finish.
    void Discard();

private:
    QString FFolder;
    std::vector<std::pair<QString, QString>> FFiles;  // target, staged
    QString FFailed;
    bool FCommitted = false;
    bool FSwitching = false;  // the list of staged files is written
};

// For tests: called as a commit goes (-1 before the list of staged files is
// written, 0 once it is, then the number of files moved so far), so that a
// test can stop the process at any of those points.
void SetSaveStepHook(std::function<void(int)> hook);

// What a save killed in `folder` left behind: a save that was switching its
// files is finished; staged files of one that was still writing them, and
// the temporary files of a file write cut short, are removed.
void RecoverCampaignSave(const QString& folder);

// A message file that ends where no whole file can: inside a tag, an
// attribute's quotes, a comment or a script or style block. End tags are
// optional in HTML ("</body>", "</html>" among them): a file without them,
// a hand-written fragment that leaves elements open, or text with a lone
// "<", is whole.
bool HtmlCutShort(std::string_view html);

}  // namespace campaign_files
