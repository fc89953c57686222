#pragma once
// TMainForm: the program's one main window and its life cycle: creation, the
// readiness of the editor, the four start pages and the first tracking
// answer, the post-load initialisation with the command line, the hand-over
// from a later start, and the close with the settings saved.
//
// The window implements the shell services that the other subsystems reach
// (foundation/shell_services.h) and registers them while it lives. The pages
// that later parts of the program fill are frames here.
#include "app/shell/command_line.h"
#include "app/shell/settings.h"
#include "app/shell/startup.h"
#include "foundation/shell_services.h"
#include "foundation/trad_form.h"

#include <QMainWindow>
#include <QPointer>
#include <array>

class QLabel;
class QLibrary;
class QTabWidget;
class QWebEngineView;
class TPageHost;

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
    // A hand-over from a later start of the program.
    void HandOver(const QByteArray& text);
    bool QuerySaveCampaign();
    // The unsubscribe page themes from "Datas/Loc/themes.usb" (one line per
    // theme: French TAB other language); `downloaded`, when not empty, first
    // replaces the file. Never empty: the default theme stands in.
    void LoadUnsubscribeThemes(const QByteArray& downloaded = {});
    // What the first parameter asked for, once applied.
    const TCommandDecision& AppliedCommand() const { return FApplied; }

    // ---- CampaignContext ----
    QString CampaignFolder() const override { return FCampaignFolder; }
    bool IsModified() const override { return FModified; }
    void SetCampaignModified(bool modified) override { FModified = modified; }
    void SetCampaignKey(const std::string& name) override;
    std::string CampaignKey() const override { return FCampaignKey; }
    std::string TrackingId() const override { return {}; }
    std::string SendStartStamp() const override { return {}; }
    bool TrackingActive() const override { return FTrackingActive; }
    int TrackingOptions() const override { return FTrackingOptions; }
    int UnsubscribeKind() const override { return FSettings.TrackingUsbKind; }
    int UnsubscribeTheme() const override { return FSettings.TrackingUsbTheme; }
    std::vector<std::string> UnsubscribeThemes() const override { return FThemes; }
    bool NoMoreTrackingAsk() const override { return FSettings.NoMoreTrackingAsk; }
    void ResetTrackingState(bool keepColumns) override;
    bool CreateCampaign(const QString& folder) override;
    bool OpenCampaign(const QString& folder) override;
    bool SaveCampaign() override;
    bool DeleteCampaignFolder(const QString& folder) override;

    // ---- ShellServices ----
    CampaignContext& Campaign() override { return *this; }
    bool HasStateFlag(int bit) const override { return bit >= 0 && bit < 32 && (FState >> bit) & 1u; }
    void SetStateFlag(int bit, bool on) override;
    bool ExecOpenDialog(int kind, const QString& initialPath, bool multiSelect, QStringList& chosen) override;
    QString ExecSaveDialog(int kind, const QString& initialName) override;
    bool SaveStreamToFile(const QByteArray& bytes, const QString& path) override;
    bool SaveStringsToFile(const std::vector<std::string>& lines, const QString& path) override;
    bool CopyFileWithRetry(const QString& source, const QString& target) override;
    void ShowHelpTopic(const std::string& key) override;
    void SetAppCursor(int cursor) override;
    void ShowStatus(const QString& text) override;
    QWidget* MainWindow() override { return this; }
    void ShowMainPage(const QString& pageName) override;
    int BrowserSelectionLength(QObject* browser) override;
    void HandleHeaderToolTip(int action, const QString& text) override;
    bool RenameFiles(const QString& source, const QString& target) override;
    void ResetHeaderUseFlags() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    void TranslateTexts();
    void FormCreate();
    void EditorCreate();
    void LoadPanelPages();
    void PostLoadInit();
    void ApplyCommandLine();
    void AskOpenLastCampaign();
    void ListHandOver(const QString& listSwitch, const QString& file);
    void NewCampaignAsked(const std::string& proposed);
    void LoadMessageLogo();
    void StartupTimedOut(const QStringList& missing);
    void CollectWindowSettings();
    void LoadSpamLibrary();

    TShellSettings FSettings;
    TOptionsIni FOptions;
    TStartupMachine FStartup;
    TCommandDecision FApplied;
    QString FListToolSwitch;
    QString FCampaignFolder;
    std::string FCampaignKey;
    std::vector<std::string> FThemes;
    bool FModified = false;
    bool FTrackingActive = true;
    int FTrackingOptions = 1;
    unsigned FState = 0;
    bool FCloseQuery = false;
    bool FShown = false;
    bool FCursorBusy = false;
    QList<QByteArray> FEarlyHandOvers;
    QByteArray FLogo;
    QString FLogoPath;

    QTabWidget* FNotebook = nullptr;  // nbMain
    QWebEngineView* FEditor = nullptr;
    std::array<TPageHost*, 4> FPages{};
    QLabel* FStatusAction = nullptr;  // PanelstAction
    QLibrary* FSpamLibrary = nullptr;
    void* FQuozanNotes = nullptr;
    QPointer<QTimer> FPromptTimer;
};
