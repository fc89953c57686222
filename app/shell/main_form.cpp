#include "app/shell/main_form.h"

#include "foundation/data_folder.h"
#include "foundation/mail_account.h"
#include "foundation/msg_dialog.h"
#include "foundation/page_host.h"
#include "foundation/password_cipher.h"
#include "foundation/translate.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QMenuBar>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {
const char* const kPageNames[4] = {"Header", "SendPage", "SendPage2", "SuiviNormal"};

// The external objects of the start pages, method names by index.
QStringList HeaderMethods()
{
    return {QStringLiteral("SelectChange"), QStringLiteral("GetValue"), QStringLiteral("GetOptionsNb"),
            QStringLiteral("GetOptionsText"), QStringLiteral("GetOptionsSelected"), QStringLiteral("EditChanged"),
            QStringLiteral("CheckClick"), QStringLiteral("WbToolTipInit"), QStringLiteral("WbToolTipClose"),
            QStringLiteral("SelectStart"), QStringLiteral("EditFocus"), QStringLiteral("EditSelect")};
}
QStringList SendMethods()
{
    return {QStringLiteral("ComboChanged"), QStringLiteral("BtnClick"), QStringLiteral("RadioClick"),
            QStringLiteral("CheckClick"), QStringLiteral("EditChanged"), QStringLiteral("GetValue"),
            QStringLiteral("GetChecked"), QStringLiteral("SetComboSelection"), QStringLiteral("WbToolTipInit"),
            QStringLiteral("WbToolTipClose"), QStringLiteral("SelectStart")};
}
QStringList SuiviMethods()
{
    return {QStringLiteral("BtnClick"), QStringLiteral("SelectStart")};
}

QString Q(const std::string& cp)
{
    return cp1252::ToQString(cp);
}

std::string WriteErrorText(const QString& path)
{
    return StringReplaceAll(Translate("qsWriteToDiskError"), "%s", cp1252::FromQString(path) + "\r\n");
}

}  // namespace

TProgramRun& ProgramRun()
{
    static TProgramRun run;
    return run;
}

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), TTradForm(this)
{
    setObjectName(QStringLiteral("MainForm"));
    BuildWindow();
    FormCreate();
    RegisterShellServices(this);
}

TMainForm::~TMainForm()
{
    if (HasShellServices() && &Shell() == this)
        RegisterShellServices(nullptr);
    if (FSpamLibrary)
        FSpamLibrary->unload();
    if (FCursorBusy)
        QApplication::restoreOverrideCursor();
}

void TMainForm::BuildWindow()
{
    auto* fileMenu = menuBar()->addMenu(QString());
    fileMenu->setObjectName(QStringLiteral("FileMenu"));
    QAction* quit = fileMenu->addAction(QString(), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("QuitItem"));
    quit->setShortcut(QKeySequence::Quit);

    FNotebook = new QTabWidget(this);
    FNotebook->setObjectName(QStringLiteral("nbMain"));
    FNotebook->setDocumentMode(true);

    // Message: the editor and the header page.
    auto* message = new QTabWidget;
    message->setObjectName(QStringLiteral("pcMessage"));
    FEditor = new QWebEngineView;
    FEditor->setObjectName(QStringLiteral("Editor"));
    message->addTab(FEditor, QString());
    for (int i = 0; i < 4; ++i) {
        FPages[size_t(i)] = new TPageHost;
        FPages[size_t(i)]->setObjectName(QString::fromLatin1(kPageNames[i]) + QStringLiteral("wb"));
    }
    FPages[pgHeader]->setObjectName(QStringLiteral("Headerwb"));
    FPages[pgSend]->setObjectName(QStringLiteral("Sendwb"));
    FPages[pgSend2]->setObjectName(QStringLiteral("Sendwb2"));
    FPages[pgSuivi]->setObjectName(QStringLiteral("SuiviNormalwb"));
    FPages[pgHeader]->SetExternalMethods(HeaderMethods());
    FPages[pgSend]->SetExternalMethods(SendMethods());
    FPages[pgSend2]->SetExternalMethods(SendMethods());
    FPages[pgSuivi]->SetExternalMethods(SuiviMethods());
    for (int i = 0; i < 4; ++i)
        FPages[size_t(i)]->SetKnownPages({QString::fromLatin1(kPageNames[i])});
    message->addTab(FPages[pgHeader], QString());

    auto* recipients = new QWidget;
    recipients->setObjectName(QStringLiteral("nbpDestinataires"));

    auto* send = new QTabWidget;
    send->setObjectName(QStringLiteral("pcSend"));
    send->addTab(FPages[pgSend], QString());
    send->addTab(FPages[pgSend2], QString());
    send->addTab(FPages[pgSuivi], QString());

    auto* results = new QWidget;
    results->setObjectName(QStringLiteral("nbpResultats"));

    FNotebook->addTab(message, QString());
    FNotebook->addTab(recipients, QString());
    FNotebook->addTab(send, QString());
    FNotebook->addTab(results, QString());
    setCentralWidget(FNotebook);

    FStatusAction = new QLabel;
    FStatusAction->setObjectName(QStringLiteral("PanelstAction"));
    statusBar()->addWidget(FStatusAction, 1);

    for (int i = 0; i < 4; ++i) {
        FPages[size_t(i)]->OnDocumentComplete = [this, i](TPageHost*) { FStartup.PageLoaded(i); };
        // The start pages stay in the library; a "CHM?" link opens a help topic.
        FPages[size_t(i)]->OnBeforeNavigate = [this](const QUrl& url) {
            const QString text = url.toString();
            const qsizetype chm = text.indexOf(QLatin1String("CHM?"), 0, Qt::CaseInsensitive);
            if (chm >= 0) {
                ShowHelpTopic(text.mid(chm + 4, 256).toStdString());
                return false;
            }
            return url.scheme() == QLatin1String("res");
        };
    }
    connect(FEditor, &QWebEngineView::loadFinished, this, [this](bool) {
        if (!FStartup.IsEditorCreated())
            EditorCreate();
    });
    TranslateTexts();
}

void TMainForm::TranslateTexts()
{
    auto* message = static_cast<QTabWidget*>(FNotebook->widget(0));
    auto* send = static_cast<QTabWidget*>(FNotebook->widget(2));
    FNotebook->setTabText(0, TranslateQ("qsTabMessage"));
    FNotebook->setTabText(1, TranslateQ("qsTabRecipients"));
    FNotebook->setTabText(2, TranslateQ("qsTabSend"));
    FNotebook->setTabText(3, TranslateQ("qsTabResults"));
    message->setTabText(0, TranslateQ("qsTabEditor"));
    message->setTabText(1, TranslateQ("qsTabHeader"));
    send->setTabText(0, TranslateQ("qsTabSendProperties"));
    send->setTabText(1, TranslateQ("qsTabTestOrSend"));
    send->setTabText(2, TranslateQ("qsTabProgress"));
    menuBar()->actions().value(0)->setText(TranslateQ("qsMenuFile"));
    if (QAction* quit = findChild<QAction*>(QStringLiteral("QuitItem")))
        quit->setText(TranslateQ("qsMenuQuit"));
}

void TMainForm::FormCreate()
{
    // 1: caption and the list-tool switch.
    setWindowTitle(QString::fromLatin1(fixed_names::ProductTitle));
    QApplication::setApplicationName(QString::fromLatin1(fixed_names::ProductTitle));
    FListToolSwitch = ProgramRun().Params.value(0);
    // 3-4: portable mode and the application-data folder with the logo.
    SetPortableMode(IsPortableInstallation());
    const QString appData = AppDataProductFolder();
    QDir().mkpath(appData);
    const QString program = special_folders::ProgramFolder();
    const QString logo = special_folders::FindNoCase(program, QStringLiteral("Datas/logo.gif"));
    if (QFileInfo(logo).isFile() && !QFileInfo::exists(appData + QStringLiteral("logo.gif")))
        QFile::copy(logo, appData + QStringLiteral("logo.gif"));
    // 5: the shipped sounds, once, into the user's music folder.
    const QString music = GetSpecialFolder(TSpecialFolder::MyMusic);
    const QString sounds = special_folders::FindNoCase(program, QStringLiteral("Datas/Sounds"));
    if (!music.isEmpty() && QFileInfo(sounds).isDir() && !QFileInfo::exists(music + QStringLiteral("Sounds"))) {
        SetAppCursor(-11);
        CopyFolderFiles(music + QStringLiteral("Sounds/"), special_folders::WithSlash(sounds));
        SetAppCursor(0);
    }
    // 6: "Options.Ini" (its password key setting first applies here).
    LoadOptionsIni(OptionsIniPath(), FOptions);
    SetPasswordKey(FOptions.PasswordKey);
    // 7: caption tables of the other libraries.
    TranslateDataListTexts();
    TranslateGtrTexts();
    TranslateMapTexts();
    // 10: disabled until the post-load initialisation; busy cursor.
    FNotebook->setEnabled(false);
    SetAppCursor(-11);
    // 9: the unsubscribe themes.
    LoadUnsubscribeThemes();
    // 13: tracking choice and state.
    FTrackingActive = true;
    ResetTrackingState(false);
    SetCampaignModified(false);
    // 15: the spam-scoring library.
    LoadSpamLibrary();
    // 20: setup flags.
    FSettings.Setup.Set(6);
    // 22-24: product key, default SMTP settings, stored settings.
    WriteProductKey(program, QFileInfo(QCoreApplication::applicationFilePath()).fileName(), GetProgramVersionText(),
                    GetDefaultFolder(0));
    {
        std::string client, server, address, name;
        GetDefaultMailAccount(client, server, address, name);
        FSettings.Smtp = TSmtpDefaults{};
        FSettings.Smtp.Server = server;
        FSettings.Smtp.Sender = address;
        FSettings.TestAddress = address;
    }
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                          : QRect(0, 0, 1024, 768);
    FSettings.Bounds = DefaultWindowBounds(screen.width(), screen.height()).translated(screen.topLeft());
    TLoadReport report;
    LoadSettings(FSettings, &report);
    for (const std::string& failed : report.Failed)
        qWarning("Setting %s could not be read; its default applies", failed.c_str());
    if (!FSettings.WindowKeyFound || FSettings.WindowState == TWindowState::Normal)
        setGeometry(FSettings.WindowKeyFound ? FSettings.Bounds
                                             : DefaultWindowBounds(screen.width(), screen.height()).translated(screen.topLeft()));
    else
        resize(800, 600);
    if (FSettings.WindowState == TWindowState::Maximized)
        setWindowState(Qt::WindowMaximized);
    // "Hint Hide Pause" is in tenths of a second.
    for (QWidget* w : findChildren<QWidget*>())
        w->setToolTipDuration(FOptions.HintHidePause * 100);
    // 25: the menus come alive.
    SetStateFlag(msfSending, false);
    // 29: the tracking question is asked again in every run.
    FSettings.NoMoreTrackingAsk = false;

    // Readiness.
    FStartup.OnPostLoadInit = [this] { PostLoadInit(); };
    FStartup.OnTimeout = [this](const QStringList& missing) { StartupTimedOut(missing); };
    // The editor: a document that can be edited; its load is its creation.
    FEditor->setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                                    "<body contenteditable=\"true\" style=\"font-family:sans-serif\"></body></html>"),
                     QUrl(QStringLiteral("about:blank")));
}

void TMainForm::LoadSpamLibrary()
{
    const QString path = QDir(special_folders::ProgramFolder()).filePath(QStringLiteral("libZuzidudo.so"));
    if (!QFileInfo::exists(path))
        return;
    FSpamLibrary = new QLibrary(path, this);
    if (!FSpamLibrary->load()) {
        delete FSpamLibrary;
        FSpamLibrary = nullptr;
        return;
    }
    FQuozanNotes = reinterpret_cast<void*>(FSpamLibrary->resolve("QuozanNotes"));
}

void TMainForm::EditorCreate()
{
    LoadPanelPages();
    FStartup.EditorCreated();
}

void TMainForm::LoadPanelPages()
{
    for (int i = 0; i < 4; ++i)
        FPages[size_t(i)]->LoadPage(UILanguage(), QString::fromLatin1(kPageNames[i]));
}

bool TMainForm::CheckPendingInstaller()
{
    const QString ini = special_folders::FindNoCase(special_folders::ProgramFolder(),
                                                    QString::fromLatin1(fixed_names::UpdateEmulationIni));
    if (!QFileInfo(ini).isFile())
        return true;
    const ProfileIni profile(ini);
    const QString exe = special_folders::ToNative(Q(profile.ReadString("UPDATE", "Exe", "")));
    if (exe.isEmpty() || !QFileInfo(exe).isFile())
        return true;
    QFile::remove(ini);
    ProgramRun().PendingInstallerPath = exe;
    close();
    return false;
}

void TMainForm::SendFirstTrackingRequest()
{
    const TFirstTrackingRequest& hook = FirstTrackingRequestHook();
    QPointer<TMainForm> self(this);
    auto done = [self](bool) {
        if (self)
            self->FStartup.FirstTrackingRequestDone();
    };
    if (hook)
        hook(done);
    else  // no tracking client: the service counts as unavailable
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
}

void TMainForm::StartupTimedOut(const QStringList& missing)
{
    QStringList names;
    for (const QString& m : missing) {
        if (m == QLatin1String("editor"))
            names << TranslateQ("qsStartupEditor");
        else if (m == QLatin1String("tracking"))
            names << TranslateQ("qsStartupTracking");
        else
            names << TranslateQ("qsStartupPage").arg(QString::fromLatin1(kPageNames[m.mid(5).toInt() - 1]));
    }
    const std::string text = StringReplaceAll(Translate("qsStartupTimeout"), "%s", cp1252::FromQString(names.join(QStringLiteral(", "))));
    MsgDialog(text, Translate("qsDialogCaptionAttention"), mbOk, 7);
}

void TMainForm::PostLoadInit()
{
    if (OnStartupDone)
        OnStartupDone();
    // 3: the tracking controls of the send page.
    for (const char* id : {"CheckStatsActive", "CheckStatsOpenning", "CheckDelStatsForTestEmails",
                           "ComboUnsubscribeKind", "ComboUnsubscribeTheme", "BtnUnsubscribePreview"})
        FPages[pgSend]->SetElementEnabled(QString::fromLatin1(id), true);
    // 4-6
    SetCampaignModified(false);
    LoadMessageLogo();
    // 7
    ApplyCommandLine();
    // 9: the window comes alive and closing is questioned from now on.
    FNotebook->setEnabled(true);
    FCloseQuery = true;
    SetAppCursor(0);
    // 11
    FEditor->setFocus();
    // Hand-overs that came during start-up.
    const QList<QByteArray> early = std::exchange(FEarlyHandOvers, {});
    for (const QByteArray& text : early)
        HandOver(text);
}

void TMainForm::LoadMessageLogo()
{
    FLogoPath = AppDataProductFolder() + QStringLiteral("logo.gif");
    QFile f(FLogoPath);
    FLogo = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TMainForm::ApplyCommandLine()
{
    SetStateFlag(msfCommandLineApplied, true);
    FApplied = DecideCommandLine(ProgramRun().Params, special_folders::ProgramFolder(), Q(FSettings.LastCampaign));
    switch (FApplied.Action) {
    case TCommandAction::OpenCampaign:
    case TCommandAction::OpenLastCampaign:
        OpenCampaign(FApplied.Path);
        break;
    case TCommandAction::AskOpenLast:
        AskOpenLastCampaign();
        break;
    case TCommandAction::ListHandOver:
        ListHandOver(FApplied.Switch, FApplied.Path);
        break;
    case TCommandAction::ImportMlg:  // the version-1 import belongs to the campaign store
    case TCommandAction::OpenKpw:
    case TCommandAction::Nothing:
        break;
    }
}

void TMainForm::AskOpenLastCampaign()
{
    // The question waits until the window is the active one.
    if (!isActiveWindow() && QApplication::platformName() != QLatin1String("offscreen")) {
        if (!FPromptTimer) {
            FPromptTimer = new QTimer(this);
            FPromptTimer->setInterval(500);
            connect(FPromptTimer, &QTimer::timeout, this, [this] {
                if (isActiveWindow()) {
                    FPromptTimer->stop();
                    FPromptTimer->deleteLater();
                    AskOpenLastCampaign();
                }
            });
        }
        FPromptTimer->start();
        return;
    }
    const QString campaigns = GetDefaultFolder(0);
    QStringList found;
    for (const QString& sub : QDir(campaigns).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo(FindFixedFile(campaigns + sub, fixed_names::ContentHtml)).isFile())
            found << campaigns + sub;
    if (found.isEmpty()) {
        NewCampaignAsked(Translate("qsProjectDefaultName"));
        return;
    }
    const int choice = ShowRadioChoice(Translate("qsDialogCaptionAttention"), Translate("qsLastCMP_Msg"),
                                       {Translate("qsLastCMP_Open"), Translate("qsLastCMP_New")}, DialogIcon(8));
    if (choice == 0) {
        const QString folder = QFileDialog::getExistingDirectory(this, TranslateQ("qsOpenCampaignTitle"), campaigns);
        if (!folder.isEmpty())
            OpenCampaign(folder);
    } else if (choice == 1) {
        NewCampaignAsked(Translate("qsProjectDefaultName"));
    }
}

void TMainForm::NewCampaignAsked(const std::string& proposed)
{
    std::string name = proposed;
    if (ShowInputDialog(Translate("qsNewProjectNameWhat"), name, Translate("qsNewProjectName"), ioModal | ioFileName,
                        DialogIcon(8)) != mrOk)
        return;
    CreateCampaign(GetDefaultFolder(0) + Q(name));
}

void TMainForm::ListHandOver(const QString& listSwitch, const QString& file)
{
    FListToolSwitch = listSwitch;
    std::string name = cp1252::FromQString(QFileInfo(file).completeBaseName());
    if (ShowInputDialog(Translate("qsNewProjectNameWhat"), name, Translate("qsNewProjectName"), ioModal | ioFileName,
                        DialogIcon(8)) != mrOk)
        return;
    if (!CreateCampaign(GetDefaultFolder(0) + Q(name)))
        return;
    QFile::remove(FCampaignFolder + QStringLiteral("Recipients/Recipients.tabdefkst"));
    if (CopyFileWithRetry(file, FCampaignFolder + QStringLiteral("Recipients/Recipients.txt")))
        SaveCampaign();
}

void TMainForm::HandOver(const QByteArray& text)
{
    // In every case the window comes to the front.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    QApplication::beep();
    if (FStartup.Phase() < 2) {
        FEarlyHandOvers << text;
        return;
    }
    QString sw, file;
    if (ParseListHandOver(text, sw, file) && QuerySaveCampaign())
        ListHandOver(sw, file);
}

void TMainForm::LoadUnsubscribeThemes(const QByteArray& downloaded)
{
    FThemes.clear();
    const QString file = special_folders::FindNoCase(special_folders::ProgramFolder(), QStringLiteral("Datas/Loc/themes.usb"));
    if (!downloaded.isEmpty())
        SaveStreamToFile(downloaded, file);
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) {
        for (QByteArray line : f.readAll().split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (!line.isEmpty())
                FThemes.push_back(line.toStdString());
        }
    }
    if (FThemes.empty())
        FThemes.push_back(Translate("qsdefaultUSBTheme"));
}

void TMainForm::SetCampaignKey(const std::string& name)
{
    FCampaignKey.clear();
    for (char c : name)
        if (c != ';' && c != '=')
            FCampaignKey += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

void TMainForm::ResetTrackingState(bool)
{
}

bool TMainForm::CreateCampaign(const QString& folder)
{
    const QString base = special_folders::WithSlash(special_folders::ToNative(folder));
    for (const char* sub : {"Html/Included", "Html/Cache", "Attached", "Text", "Recipients"})
        if (!QDir().mkpath(base + QString::fromLatin1(sub))) {
            MsgDialog(WriteErrorText(base), Translate("qsDialogCaptionAttention"), mbOk, 4);
            return false;
        }
    const QString content = FindFixedFile(base, fixed_names::ContentHtml);
    if (!QFileInfo::exists(content) && !SaveStreamToFile(QByteArray("<html><body></body></html>\r\n"), content))
        return false;
    FCampaignFolder = base;
    FModified = false;
    setWindowTitle(QString::fromLatin1(fixed_names::ProductTitle) + QStringLiteral(" - ") + LastPathPart(base));
    return true;
}

bool TMainForm::OpenCampaign(const QString& folder)
{
    const QString base = special_folders::WithSlash(special_folders::ToNative(folder));
    if (!QFileInfo(base).isDir())
        return false;
    FCampaignFolder = base;
    FModified = false;
    setWindowTitle(QString::fromLatin1(fixed_names::ProductTitle) + QStringLiteral(" - ") + LastPathPart(base));
    return true;
}

bool TMainForm::SaveCampaign()
{
    if (FCampaignFolder.isEmpty())
        return true;
    SetStateFlag(msfSavingCampaign, true);
    SetStateFlag(msfSavingCampaign, false);
    FModified = false;
    return true;
}

bool TMainForm::DeleteCampaignFolder(const QString& folder)
{
    QDir dir(special_folders::ToNative(folder));
    if (folder.isEmpty() || dir.isRoot() || QFileInfo(folder).isRoot())
        return false;
    return dir.removeRecursively();
}

void TMainForm::SetStateFlag(int bit, bool on)
{
    if (bit < 0 || bit >= 32)
        return;
    if (on)
        FState |= 1u << bit;
    else
        FState &= ~(1u << bit);
    if (bit == msfSending)
        menuBar()->setEnabled(!on);
}

bool TMainForm::ExecOpenDialog(int kind, const QString& initialPath, bool multiSelect, QStringList& chosen)
{
    QString start = initialPath;
    if (start.isEmpty() && kind >= 0 && kind < kFileKindCount)
        start = Q(FSettings.Paths[size_t(kind)]);
    chosen = multiSelect ? QFileDialog::getOpenFileNames(this, QString(), start)
                         : QStringList{QFileDialog::getOpenFileName(this, QString(), start)};
    chosen.removeAll(QString());
    if (!chosen.isEmpty() && kind >= 0 && kind < kFileKindCount)
        FSettings.Paths[size_t(kind)] = cp1252::FromQString(special_folders::WithSlash(QFileInfo(chosen[0]).absolutePath()));
    return !chosen.isEmpty();
}

QString TMainForm::ExecSaveDialog(int kind, const QString& initialName)
{
    QString start = initialName;
    if (kind >= 0 && kind < kFileKindCount && QFileInfo(initialName).isRelative())
        start = Q(FSettings.Paths[size_t(kind)]) + initialName;
    return QFileDialog::getSaveFileName(this, QString(), start);
}

bool TMainForm::SaveStreamToFile(const QByteArray& bytes, const QString& path)
{
    for (;;) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile f(path);
        if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit())
            return true;
        if (MsgDialog(WriteErrorText(path),
                      Translate("qsDialogCaptionAttention"), mbYes | mbNo, 7) != mrYes)
            return false;
    }
}

bool TMainForm::SaveStringsToFile(const std::vector<std::string>& lines, const QString& path)
{
    QByteArray bytes;
    for (const std::string& line : lines) {
        bytes.append(line.data(), qsizetype(line.size()));
        bytes.append("\r\n");
    }
    return SaveStreamToFile(bytes, path);
}

bool TMainForm::CopyFileWithRetry(const QString& source, const QString& target)
{
    for (;;) {
        QDir().mkpath(QFileInfo(target).absolutePath());
        const QString temp = target + QStringLiteral(".part");
        QFile::remove(temp);
        if (QFile::copy(source, temp)) {
            QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther);
            QFile::remove(target);
            if (QFile::rename(temp, target))
                return true;
        }
        QFile::remove(temp);
        if (MsgDialog(WriteErrorText(target),
                      Translate("qsDialogCaptionAttention"), mbYes | mbNo, 7) != mrYes)
            return false;
    }
}

void TMainForm::ShowHelpTopic(const std::string& key)
{
    const QString help = HelpFileName(UILanguage());
    if (QFileInfo::exists(help))
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
    Q_UNUSED(key);
}

void TMainForm::SetAppCursor(int cursor)
{
    if (cursor == -11 && !FCursorBusy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FCursorBusy = true;
    } else if (cursor == 0 && FCursorBusy) {
        QApplication::restoreOverrideCursor();
        FCursorBusy = false;
    }
}

void TMainForm::ShowStatus(const QString& text)
{
    FStatusAction->setText(text);
}

void TMainForm::ShowMainPage(const QString& pageName)
{
    for (int i = 0; i < FNotebook->count(); ++i)
        if (FNotebook->widget(i)->objectName().compare(pageName, Qt::CaseInsensitive) == 0)
            FNotebook->setCurrentIndex(i);
}

int TMainForm::BrowserSelectionLength(QObject* browser)
{
    auto* page = qobject_cast<TPageHost*>(browser);
    return page ? page->SelectionLength() : 0;
}

void TMainForm::HandleHeaderToolTip(int action, const QString& text)
{
    if (action == 0)
        QToolTip::showText(QCursor::pos(), text, this);
    else
        QToolTip::hideText();
}

bool TMainForm::RenameFiles(const QString& source, const QString& target)
{
    SetAppCursor(-11);
    QDir().mkpath(QFileInfo(target).absolutePath());
    const bool done = QDir().rename(source, target);
    SetAppCursor(0);
    return done;
}

void TMainForm::ResetHeaderUseFlags()
{
    for (const char* id : {"CheckUseCC", "CheckUseBCC", "CheckUseOrganization", "CheckUseXmailer", "CheckUsePriority",
                           "CheckReadConfirmation"})
        FPages[pgHeader]->SetElementChecked(QString::fromLatin1(id), false);
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    activateWindow();
}

bool TMainForm::QuerySaveCampaign()
{
    if (FCampaignFolder.isEmpty() || !FModified)
        return true;
    if (!FSettings.Setup.Has(TSetupFlags::AutoSave)) {
        const std::string text = StringReplaceAll(Translate("qsFileChanged"), "%s", cp1252::FromQString(LastPathPart(FCampaignFolder)));
        const int answer = MsgDialog(text, Translate("qsFileChangedCaption"), mbYes | mbNo | mbCancel, 0);
        if (answer == mrCancel || answer == mrNone)
            return false;
        if (answer == mrNo)
            return true;
    }
    return SaveCampaign();
}

void TMainForm::CollectWindowSettings()
{
    FSettings.LastCampaign = cp1252::FromQString(FCampaignFolder);
    if (isMaximized())
        FSettings.WindowState = TWindowState::Maximized;
    else if (isMinimized())
        FSettings.WindowState = TWindowState::Minimized;
    else {
        FSettings.WindowState = TWindowState::Normal;
        FSettings.Bounds = geometry();
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Before the initialisation a close is never questioned and writes nothing.
    if (!FCloseQuery) {
        event->accept();
        return;
    }
    bool goOn = true;
    if (HasStateFlag(msfSending)) {
        MsgDialog(Translate("qsSendingCampaing"), Translate("qsDialogCaptionAttention"), mbOk, 6);
        goOn = false;
    } else {
        goOn = QuerySaveCampaign();
    }
    if (!goOn) {
        ProgramRun().PendingRestartPath.clear();
        event->ignore();
        return;
    }
    if (FStartup.Phase() == 2) {
        CollectWindowSettings();
        try {
            SaveSettings(FSettings);
        } catch (const EKestrapError& e) {
            ShowErrorMessage(e.what(), 4);
        }
    }
    event->accept();
}
