#pragma once
// A stand-in for the application shell in tests: every field is public, the
// file writers really write (no retry question), dialogs answer from the
// queued choices, and the calls are recorded. Registers itself while it lives.
#include "foundation/shell_services.h"

#include <deque>

class TShellFixture : public ShellServices, public CampaignContext {
public:
    TShellFixture();
    ~TShellFixture() override;

    // ---- state a test sets or checks ----
    QString Folder;
    bool Modified = false;
    std::string Key, Tracking, SendStamp;
    bool TrackActive = true;
    int TrackOptions = 1, UsbKind = 0, UsbTheme = 0;
    std::vector<std::string> Themes;
    bool NoMoreAsk = false;
    unsigned StateBits = 0;
    QString Status;
    std::vector<std::string> HelpTopics;
    std::vector<std::string> Calls;             // "CreateCampaign <folder>", ...
    std::deque<QStringList> OpenAnswers;        // empty list = cancelled
    std::deque<QString> SaveAnswers;
    bool StoreSucceeds = true;                  // Create/Open/SaveCampaign
    QWidget* Window = nullptr;
    QString MainPage, ToolTip;
    int SelectionLength = 0;

    // ---- CampaignContext ----
    QString CampaignFolder() const override { return Folder; }
    bool IsModified() const override { return Modified; }
    void SetCampaignModified(bool modified) override { Modified = modified; }
    void SetCampaignKey(const std::string& name) override;
    std::string CampaignKey() const override { return Key; }
    std::string TrackingId() const override { return Tracking; }
    std::string SendStartStamp() const override { return SendStamp; }
    bool TrackingActive() const override { return TrackActive; }
    int TrackingOptions() const override { return TrackOptions; }
    int UnsubscribeKind() const override { return UsbKind; }
    int UnsubscribeTheme() const override { return UsbTheme; }
    std::vector<std::string> UnsubscribeThemes() const override { return Themes; }
    bool NoMoreTrackingAsk() const override { return NoMoreAsk; }
    void ResetTrackingState(bool keepColumns) override;
    bool CreateCampaign(const QString& folder) override;
    bool OpenCampaign(const QString& folder) override;
    bool SaveCampaign() override;
    bool DeleteCampaignFolder(const QString& folder) override;

    // ---- ShellServices ----
    CampaignContext& Campaign() override { return *this; }
    bool HasStateFlag(int bit) const override { return bit >= 0 && bit < 32 && (StateBits >> bit) & 1u; }
    void SetStateFlag(int bit, bool on) override;
    bool ExecOpenDialog(int kind, const QString& initialPath, bool multiSelect, QStringList& chosen) override;
    QString ExecSaveDialog(int kind, const QString& initialName) override;
    bool SaveStreamToFile(const QByteArray& bytes, const QString& path) override;
    bool SaveStringsToFile(const std::vector<std::string>& lines, const QString& path) override;
    bool CopyFileWithRetry(const QString& source, const QString& target) override;
    void ShowHelpTopic(const std::string& key) override { HelpTopics.push_back(key); }
    void ShowStatus(const QString& text) override { Status = text; }
    QWidget* MainWindow() override { return Window; }
    void ShowMainPage(const QString& pageName) override { MainPage = pageName; }
    int BrowserSelectionLength(QObject*) override { return SelectionLength; }
    void HandleHeaderToolTip(int action, const QString& text) override;
    bool RenameFiles(const QString& source, const QString& target) override;
    void ResetHeaderUseFlags() override { Calls.push_back("ResetHeaderUseFlags"); }
};
