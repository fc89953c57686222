#pragma once
// The options dialog of the main window: the display options with the
// interface language, the proxy server, and a connection test to the
// tracking service; and the about window.
#include "foundation/busy_cursor.h"
#include "foundation/trad_form.h"

#include <QDialog>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <array>
#include <optional>

class QCheckBox;
class QTimer;
class QLabel;
class QLineEdit;
class TTrackingActions;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

class TFormOptionsAffichage : public QDialog, public TTradForm {
public:
    // The end result of a confirmed language change: the program restarts.
    static constexpr int mrRestart = 4;

    // `optionsIni`: the "Options.Ini" of the user; `service`: the tracking
    // service's address, empty when none is configured.
    TFormOptionsAffichage(const QString& optionsIni, const QUrl& service, QWidget* parent = nullptr);
    ~TFormOptionsAffichage() override;

    QTabWidget* Tabs() const { return FTabs; }
    QSlider* HintPause() const { return FHintPause; }
    QLabel* HintPauseLabel() const { return FHintLabel; }
    QRadioButton* French() const { return FFrench; }
    QRadioButton* English() const { return FEnglish; }
    QCheckBox* UseProxy() const { return FUseProxy; }
    QCheckBox* OnlyOneProxy() const { return FOnlyOne; }
    QLineEdit* Host(int protocol) const { return FHosts[size_t(protocol)]; }  // 0 http ... 4 socks
    QLineEdit* Port(int protocol) const { return FPorts[size_t(protocol)]; }
    QPushButton* TestButton() const { return FTest; }
    // The tracking service's address ("Options.Ini", [Tracking] Service).
    QLineEdit* ServiceEdit() const { return FServiceEdit; }
    QPlainTextEdit* Result() const { return FResult; }
    int ErrorCount() const { return FErrors; }
    bool Testing() const { return FStep > 0 && FStep < 4; }

    // OK and Cancel as their buttons do.
    void Accept();
    void Cancel();
    // The language of the radios applied: the user's "Lng" written and the
    // restart asked when it changed; true when the program is to restart.
    bool ApplyLanguage();
    void ApplyProxy();
    void ApplySystemProxyChoice();
    // The service address typed, checked: true when it is empty (none) or an
    // http or https address with a host; then it is the one the test asks.
    bool TakeServiceAddress();
    void StartConnectionTest();
    // The chosen language of this run ("fr", "us" or empty).
    static std::string& ChosenLanguage();

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ReadDisplayValues();
    // The test's tracking client asks the service of the dialog.
    void PointClientAtService();
    void FillProxyPage();
    void OnlyOneRule();
    void UseProxyRule();
    void RunStep();
    void RequestDone(int code);
    void AddLine(const QString& line);
    QString ProxySummary() const;

    QString FOptionsIni;
    QUrl FService;
    QTabWidget* FTabs;
    QCheckBox* FShowIcon;
    QRadioButton* FNormal;
    QRadioButton* FOffice;
    QSlider* FHintPause;
    QLabel* FHintLabel;
    QRadioButton* FFrench;
    QRadioButton* FEnglish;
    QLabel* FFrenchLabel;
    QLabel* FEnglishLabel;
    QCheckBox* FUseProxy;
    QCheckBox* FOnlyOne;
    QCheckBox* FAuth;
    QLineEdit* FLogin;
    QLineEdit* FPassword;
    std::array<QLineEdit*, 5> FHosts{};
    std::array<QLineEdit*, 5> FPorts{};
    std::array<QString, 8> FRemembered;
    bool FCopying = false;
    bool FProxyModified = false;
    QLineEdit* FServiceEdit;
    QPushButton* FTest;
    QPushButton* FClipboard;
    QPushButton* FOk;
    QPushButton* FCancel;
    QLabel* FPicture;
    QPlainTextEdit* FResult;
    TTrackingActions* FClient;
    int FStep = 0;
    std::optional<TBusyCursor> FTestBusy;  // while the connection test runs
    int FErrors = 0;
    int FStyle = 0;
    int FEndResult = 0;
};

// The about window: product, version and build of the program. Typing the
// developer passphrase (a setting; never shown) shows the developer panel
// while the typed text equals it; 5 s without a key clear it. With the
// option "ShowKeys", a developer who put a file "pwhotline.txt" into the
// program folder finds the passphrase written in it at each key; the file is
// deleted at the end of the program's run (DeleteDeveloperHotline).
void DeleteDeveloperHotline();

class TAboutForm : public QDialog, public TTradForm {
public:
    TAboutForm(const QString& passphrase, bool showKeys, QWidget* parent = nullptr);
    QLabel* VersionLabel() const { return FVersion; }
    QWidget* DeveloperPanel() const { return FPanel; }
    // Shift + right click on the address: the developer menu shown or hidden.
    std::function<void()> OnToggleDeveloperMenu;
    // Left click on the address: with Ctrl every recipient loses its sent
    // flag (false), with Shift every recipient is marked sent (true).
    std::function<void(bool sent)> OnMarkAllSent;
    // The developer panel's scan of the selected recipient's message: the
    // text to show (by default the spam library shipped with the program).
    std::function<QString()> OnScanMessage;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateCaption();
    QString FPassphrase;
    bool FShowKeys;
    QString FTyped;
    QLabel* FVersion;
    QLabel* FWeb;
    QWidget* FPanel;
    QTimer* FReset;
};

class QSpinBox;

// The developer tool: synthetic tracking results for the open campaign.
class TFormDevTools : public QDialog, public TTradForm {
public:
    TFormDevTools(QWidget* parent = nullptr);
    QSpinBox* MaxDays() const { return FMaxDays; }
    QSpinBox* MaxInHour() const { return FMaxInHour; }
    QSpinBox* MinInHour() const { return FMinInHour; }
    // Runs the generation; false when it was refused or cancelled (the
    // dialog then stays open).
    std::function<bool()> OnGenerate;

private:
    QSpinBox* FMaxDays;
    QSpinBox* FMaxInHour;
    QSpinBox* FMinInHour;
};

class QProgressBar;
class TPageHost;
class TUpdateClient;

// The update window: the update page of the page library, which reads the
// service's answer through its external object `jsObject`, and the download
// of the installer. Ends with 4 once an installer is ready and the user has
// agreed to close the program to run it.
class TfShowDownload : public QDialog, public TTradForm {
public:
    static constexpr int mrInstallerReady = 4;
    TfShowDownload(TUpdateClient& client, int kind, QWidget* parent = nullptr);
    ~TfShowDownload() override;
    TPageHost* Browser() const { return FBrowser; }
    QPushButton* DownloadButton() const { return FDownload; }
    QPushButton* CancelButton() const { return FCancel; }
    QProgressBar* ProgressBar() const { return FProgress; }
    QTimer* FrontSecurity() const { return FFrontSecurity; }
    int Kind() const { return FKind; }
    const QString& Installer() const { return FInstaller; }
    // The folder the installer is downloaded into (the user's own, so that
    // nobody else on the machine can put a file in its place).
    static QString DownloadFolder();
    void StartDownload();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QVariant ExternalCall(int method, const QVariantList& args);
    void DownloadCompleted(const QString& file, bool success);

    TUpdateClient& FClient;
    int FKind;
    TPageHost* FBrowser;
    QPushButton* FDownload;
    QPushButton* FCancel;
    QProgressBar* FProgress;
    QTimer* FFrontSecurity;
    QString FInstaller;
    bool FRunning = false;
    bool FShown = false;
    int FTag = 0;
};
