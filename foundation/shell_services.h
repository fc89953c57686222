#pragma once
// What the subsystems above the shell (sending, recipients, content, tracking,
// map) ask of the application shell: the open campaign, the main window's
// state bits, file dialogs and writers, help and the start-up hooks (the busy
// cursor is foundation/busy_cursor.h's). The shell implements both interfaces
// and registers them at start-up; tests register a fixture
// (foundation/testing/shell_fixture.h).
//
// Callers must not keep the references past the registration: the shell
// replaces them when the main window is rebuilt. Every call runs on the UI
// thread. Paths are native, folders end with "/".
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

// The main window's state bits.
enum TMainStateFlag : int {
    msfCommandLineApplied = 0,
    msfAbortRequested = 1,
    msfPaused = 2,
    msfSending = 3,
    msfHtmlBodyEnd = 4,
    msfLoadingCampaign = 5,
    msfTestSession = 6,
    msfSavingCampaign = 7,
    msfLinkCheck = 8,
};

// The open campaign as the other subsystems see it.
class CampaignContext {
public:
    virtual ~CampaignContext() = default;

    // The campaign folder with a trailing "/"; empty when none is open.
    virtual QString CampaignFolder() const = 0;
    virtual bool IsModified() const = 0;
    // Clearing also clears the recipient list's modified flag.
    virtual void SetCampaignModified(bool modified) = 0;
    // Stored in lower case, ";" and "=" removed.
    virtual void SetCampaignKey(const std::string& name) = 0;
    virtual std::string CampaignKey() const = 0;

    // Tracking: 12 hexadecimal digits or empty; "yyyymmddhhnn" local time of
    // the first send or empty; the active flag and option byte (bit 0 opens).
    virtual std::string TrackingId() const = 0;
    virtual std::string SendStartStamp() const = 0;
    virtual bool TrackingActive() const = 0;
    virtual int TrackingOptions() const = 0;
    virtual int UnsubscribeKind() const = 0;
    virtual int UnsubscribeTheme() const = 0;
    // One line per theme: French text TAB other-language text.
    virtual std::vector<std::string> UnsubscribeThemes() const = 0;
    virtual bool NoMoreTrackingAsk() const = 0;
    virtual void ResetTrackingState(bool keepColumns) = 0;

    // Campaign store. Each answers false when it failed or was refused; the
    // user has then been told.
    virtual bool CreateCampaign(const QString& folder) = 0;
    virtual bool OpenCampaign(const QString& folder) = 0;
    virtual bool SaveCampaign() = 0;
    // Never removes a drive or file-system root.
    virtual bool DeleteCampaignFolder(const QString& folder) = 0;
};

class QWidget;

class ShellServices {
public:
    virtual ~ShellServices() = default;

    virtual CampaignContext& Campaign() = 0;
    // The main window, as the parent of the subsystems' dialogs.
    virtual QWidget* MainWindow() = 0;

    virtual bool HasStateFlag(int bit) const = 0;
    virtual void SetStateFlag(int bit, bool on) = 0;

    // File kinds 0 to 15 of the open and save dialogs (1 pictures, 2 sounds,
    // 3 HTML pages, 4 text files, 7 attachments, ...). True when the user
    // chose; `chosen` then holds the file or files.
    virtual bool ExecOpenDialog(int kind, const QString& initialPath, bool multiSelect, QStringList& chosen) = 0;
    // The chosen file name, empty when cancelled.
    virtual QString ExecSaveDialog(int kind, const QString& initialName) = 0;

    // Writers that create the target's folders, replace the file atomically
    // and, on failure, ask whether to retry; false when the user gave up.
    virtual bool SaveStreamToFile(const QByteArray& bytes, const QString& path) = 0;
    virtual bool SaveStringsToFile(const std::vector<std::string>& lines, const QString& path) = 0;
    virtual bool CopyFileWithRetry(const QString& source, const QString& target) = 0;

    // The help topic of `key` (the index for an unknown key).
    virtual void ShowHelpTopic(const std::string& key) = 0;
    // A message in the last panel of the main window's status bar.
    virtual void ShowStatus(const QString& text) = 0;

    // Shows a page of the main notebook by name ("nbpMessages",
    // "nbpDestinataires", "nbpEnvoi", "nbpResultats") and runs the page switcher.
    virtual void ShowMainPage(const QString& pageName) = 0;
    // Characters of the current text selection of an embedded page (a
    // TPageHost), as the page last reported it.
    virtual int BrowserSelectionLength(QObject* browser) = 0;
    // The tool tip of a page: 0 shows `text` at the mouse, 1 hides it.
    virtual void HandleHeaderToolTip(int action, const QString& text) = 0;
    // Renames or moves a file or folder (busy cursor meanwhile).
    virtual bool RenameFiles(const QString& source, const QString& target) = 0;
    // Clears the six use flags of the header page (Cc, Bcc, organisation,
    // mailer, priority, read confirmation).
    virtual void ResetHeaderUseFlags() = 0;
};

// Registration. Shell() answers the registered services; with none registered
// it raises EKestrapError, so a missing registration shows at once in a test.
void RegisterShellServices(ShellServices* services);
ShellServices& Shell();
bool HasShellServices();

// The program's open dialog of a file kind (1 pictures, 2 sounds, 3 pages),
// with its filter and remembered folder, started from `start`: the chosen
// file, empty when the user cancelled (or no shell runs).
QString ChooseOpenFile(int kind, const QString& start);

// Start-up hooks that higher subsystems register before the main window
// exists. The first tracking-service request: the hook starts it and calls
// `done` once, whatever the result. Without a hook the shell treats the
// service as unavailable and calls `done(false)` itself.
using TFirstTrackingRequest = std::function<void(std::function<void(bool ok)> done)>;
void SetFirstTrackingRequestHook(TFirstTrackingRequest hook);
const TFirstTrackingRequest& FirstTrackingRequestHook();
