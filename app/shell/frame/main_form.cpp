#include "app/shell/frame/main_form.h"
#include "app/shell/frame/picture_dialog.h"
#include "app/shell/frame/options_form.h"
#include "app/shell/message/main_links_tab.h"
#include "app/shell/map/map_host.h"
#include "app/shell/message/content_commands.h"
#include "app/shell/recipients/recipient_sources_host.h"

#include "content/editor/editor_views.h"
#include "content/editor/html_editor.h"
#include "datalist/grid/data_view.h"
#include "recipients/recipient_grid.h"
#include "app/shell/recipients/main_recipients.h"
#include "recipients/views/recipient_views.h"
#include "recipients/commands/recipient_commands.h"
#include "tracking/tracking_actions.h"
#include "content/sources/fetch_run.h"

#include "app/campaigns/campaign_files.h"
#include "foundation/control_ini.h"
#include "foundation/data_folder.h"
#include "foundation/mail_account.h"
#include "foundation/msg_dialog.h"
#include "foundation/page_host.h"
#include "foundation/password_cipher.h"
#include "foundation/small_controls.h"
#include "foundation/translate.h"
#include "foundation/url.h"
#include "foundation/util.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "platform/safe_file.h"
#include "platform/special_folders.h"

#include <QApplication>
#include <QCloseEvent>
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
#include <QTime>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <utility>
#include "app/shell/recipients/recipients_host.h"
#include "app/shell/tracking/main_results_page.h"
#include "app/shell/tracking/main_tracking_host.h"
#include "content/content_header_view.h"
#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "app/shell/sending/send_host.h"
#include "sending/send_pages.h"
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

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), TTradForm(this), FTrackingHost(*this),
      FRecipientsPage(*this), FContent(FRecipientsPage.List())
{
    setObjectName(QStringLiteral("MainForm"));
    // The process's current folder now is the one it gets back at the end
    // (no control file: the controls keep their own settings).
    RestoreFormControls(this, QString());
    // The data-list captions first: the lists made below name their columns with them.
    WireLanguageHooks();
    TranslateDataListTexts();
    TCampaignEnvironment env;
    env.Passwords.Encipher = [](std::string_view plain) { return EncipherPassword(plain); };
    env.Passwords.Decipher = [](std::string_view stored) { return DecipherPassword(stored); };
    FStore = std::make_unique<TCampaignStore>(std::move(env), FQuestions, FContent);
    FQuestions.SetStore(FStore.get());
    FStore->OnStateChange = [this] { CampaignStateChanged(); };
    FStore->OnSaved = [this](const QString& folder) { CampaignSaved(folder); };
    BuildWindow();
    FContent.Attach(FStore.get());
    FContent.SetFetchTimeout([this] { return FOptions.TimeOutGet; });
    WireContentPages();
    FContent.OnRecipientsLoaded = [this] { FRecipientsPage.ListLoaded(); };
    FStore->Data().Lists.Tracked.OnChange = [this] {
        FTrackingHost.TrackedLinksChangedLater();
    };
    FContent.OnResetTrackingState = [this](bool keepColumns) { ResetTrackingState(keepColumns); };
    FContent.OnApplyTrackingChoice = [this] { FSendHost->ApplyTrackingChoice(); };
    FContent.OnBeforeRecipientsLoad = [this] { FRecipientsPage.BeforeListLoad(); };
    // The blacklists belong to the user: saved with every campaign.
    FContent.OnSaveBlacklists = [this] { FRecipientsPage.SaveBlacklists(); };
    FormCreate();
    FSendHost->Install();
    RegisterShellServices(this);
}

TMainForm::~TMainForm()
{
    // The application-wide key filter goes first: the members and children
    // destroyed below send events, and the filter must not see this window
    // half destroyed.
    qApp->removeEventFilter(this);
    // The start pages answer into the window and its hosts, which go before
    // the pages (children, freed last).
    for (TPageHost* page : FPages)
        if (page)
            page->Unhook();
    // The recipient grid is placed on a page when one of its pages is first
    // shown; never shown, it goes with the window's children, last.
    if (!FRecipientsPage.Grid()->parent())
        FRecipientsPage.Grid()->setParent(this);
    // The results page watches widgets that are hidden while the window
    // goes, and answers with the recipients' host: it goes first.
    delete findChild<TResultsPageHost*>();
    // Its download writes into a member: it goes before the members do.
    FTrackingHost.StopServiceFiles();
    UnwireLanguageHooks();
    if (HasShellServices() && &Shell() == this)
        RegisterShellServices(nullptr);
    FSendHost->UnloadSpamLibrary();
    FStartupBusy.reset();
    FUpdateBusy.reset();
    // The recipient sources, then the merge fields, go before every member.
    FRecipientsPage.ReleaseEarly();
    DeleteDeveloperHotline();
    SaveFormControls(this);
}

void TMainForm::BuildWindow()
{
    BuildPages();
    new TMapHost(this);  // the map of France in the two map tabs
    BuildMenus();
    InstallContentCommands(*this);
    InstallLinksTab(*this);
    BuildToolBars();
    ApplyIcons();
    FPages[pgHeader]->SetExternalMethods(HeaderMethods());
    FPages[pgSend]->SetExternalMethods(SendMethods());
    FPages[pgSend2]->SetExternalMethods(SendMethods());
    // The sending pages show their tracking controls to a program that tracks.
    for (int page : {int(pgSend), int(pgSend2)})
        FPages[size_t(page)]->SetExternalProperties({{QStringLiteral("IsTracking"), true}});
    FPages[pgSuivi]->SetExternalMethods(SuiviMethods());
    FSendHost = std::make_unique<TMainSendHost>(*this);
    FSendHost->CreatePages(FPages[pgSend], FPages[pgSend2], FPages[pgSuivi]);
    FRecipientsPage.BuildListHosts();
    for (int page : {int(pgSend), int(pgSend2)}) {
        TPageHost* host = FPages[size_t(page)];
        host->OnExternalQuery = [this, host](int method, const QVariantList& args) {
            return FSendHost->Pages().SendExternal(host, method, args);
        };
    }
    FPages[pgSuivi]->OnExternalQuery = [this](int method, const QVariantList& args) {
        return FSendHost->Pages().SuiviExternal(method, args);
    };
    for (int i = 0; i < 4; ++i)
        FPages[size_t(i)]->SetKnownPages({QString::fromLatin1(kPageNames[i])});
    qApp->installEventFilter(this);

    // The message size has a panel of its own: what the program is doing
    // (the action line) never hides it, and it never hides that.
    FStatusSize = new QLabel;
    FStatusSize->setObjectName(QStringLiteral("PanelMsgSize"));
    statusBar()->addWidget(FStatusSize);
    FStatusAction = new QLabel;
    FStatusAction->setObjectName(QStringLiteral("PanelstAction"));
    statusBar()->addWidget(FStatusAction, 1);

    for (int i = 0; i < 4; ++i) {
        FPages[size_t(i)]->OnDocumentComplete = [this, i](TPageHost* page) {
            FPageReady[size_t(i)] = true;
            if (page->LoadSucceeded())
                FStartup.PageLoaded(i);
            else
                FStartup.PageFailed(i);
        };
        FPages[size_t(i)]->OnPageProcessEnded = [this, i](TPageHost*) { FStartup.PageFailed(i); };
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
    connect(FContent.Views()->Editor(), &QWebEngineView::loadFinished, this, [this](bool) {
        if (!FStartup.IsEditorCreated())
            EditorCreate();
    });
    TranslateTexts();
    AddRetranslator([self = QPointer<TMainForm>(this)] {
        if (self)
            self->TranslateTexts();
    });
}

void TMainForm::TranslateTexts()
{
    static const char* const kPageKeys[5] = {"qsTabMessage", "qsTabRecipients", "qsTabFilters", "qsTabSend",
                                             "qsTabResults"};
    for (int i = 0; i < 5; ++i)
        FNotebook->setTabText(i, TranslateQ(kPageKeys[i]));
    static const std::vector<std::vector<const char*>> kTabKeys = {
        {"qsTabEditor", "qsTabSource", "qsTabLinks", "qsTabText", "qsTabHeader", "qsTabObjects", "qsTabAttachments"},
        {"qsTabRecipients", "qsTabRecipientsMap"},
        // The domain tab's caption is also the key view's header over domains.
        {"qsTabFilterEmails", "MainForm.tsFiltresDomaines.caption"},
        {"qsTabSendProperties", "qsTabTestOrSend", "qsTabProgress"},
        {"qsTabResults", "qsTabResultsMap", "qsTabStatistics"},
    };
    for (size_t p = 0; p < kTabKeys.size(); ++p)
        for (size_t t = 0; t < kTabKeys[p].size(); ++t)
            FSubPages[p]->setTabText(int(t), TranslateQ(kTabKeys[p][t]));
    TranslateMenus();
    FRecipientsPage.GridHost().Retranslate();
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
        const TBusyCursor busy;
        CopyFolderFiles(music + QStringLiteral("Sounds/"), special_folders::WithSlash(sounds));
    }
    // The settings files before they are read: what is damaged goes aside.
    const bool registryLost = CheckSettingsFiles(OptionsIniPath(), FStore->RecentFile(), FSettingsNotes);
    // 6: "Options.Ini" (its password key setting first applies here).
    LoadOptionsIni(OptionsIniPath(), FOptions, &FSettingsNotes);
    SetPasswordKey(FOptions.PasswordKey);
    // 7: caption tables of the other libraries.
    TranslateDataListTexts();
    TranslateGtrTexts();
    TranslateMapTexts();
    // 10: disabled until the post-load initialisation; busy cursor.
    FNotebook->setEnabled(false);
    FStartupBusy.emplace();
    // 9: the unsubscribe themes and the tracking-service client.
    FTrackingHost.LoadUnsubscribeThemes();
    FTrackingHost.CreateTrackingClient();
    // 12: the results windows.
    FTrackingHost.CreateResultsWindows();
    // 13: tracking choice and state.
    FSendHost->ApplyTrackingChoice();
    ResetTrackingState(false);
    SetCampaignModified(false);
    // 15: the spam-scoring library.
    FSendHost->LoadSpamLibrary();
    // 20: setup flags.
    FSettings.Setup.Set(6);
    // 22-24: product key, default SMTP settings, stored settings.
    try {
        WriteProductKey(program, QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                        GetProgramVersionText(), GetDefaultFolder(0));
    } catch (const EKestrapError&) {
        // Values no part of the program reads back; the start goes on.
        qWarning("The product key could not be written");
    }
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
    for (const std::string& note : report.Notes.Notes())
        FSettingsNotes.Add(note);
    FillCampaignEnvironment();
    FContent.ApplyHeaderSettings(FSettings);
    FSendHost->ApplySendDefaults(FSettings);
    FStore->ResetCampaign();
    FStore->LoadRecentCampaigns();
    // A registry damaged, or never saved for a file in its folder's place,
    // may have lost the last campaign: the recent list knows it too.
    if (registryLost && FSettings.LastCampaign.empty() && !FStore->Recent().Items().isEmpty())
        FSettings.LastCampaign = cp1252::PathFromQString(FStore->Recent().Items().first());
    QList<QRect> screens{screen};
    for (const QScreen* other : QGuiApplication::screens())
        if (other != QGuiApplication::primaryScreen())
            screens.append(other->availableGeometry());
    if (!FSettings.WindowKeyFound || FSettings.WindowState == TWindowState::Normal)
        setGeometry(FSettings.WindowKeyFound ? FitWindowBounds(FSettings.Bounds, screens)
                                             : DefaultWindowBounds(screen.width(), screen.height()).translated(screen.topLeft()));
    else
        resize(DefaultWindowBounds(screen.width(), screen.height()).size());
    if (FSettings.WindowState == TWindowState::Maximized)
        setWindowState(Qt::WindowMaximized);
    // 14: every control's tool tip shows in the program's hint window, as
    // long as "Hint Hide Pause" says (tenths of a second).
    InstallControlHints();
    SetHintHidePause(FOptions.HintHidePause * 100);
    ApplyMenuStyle(FOptions.XpStyle);
    // 25: the menus come alive.
    SetStateFlag(msfSending, false);
    // 29: the tracking question is asked again in every run.
    FSettings.NoMoreTrackingAsk = false;

    // Readiness.
    FStartup.OnPostLoadInit = [this] { PostLoadInit(); };
    FStartup.OnStarted = [this] { RunHeldCommands(); };
    FStartup.OnPagesFailed = [this](const std::vector<int>& pages) { StartPagesFailed(pages); };
    // The editor: a document that can be edited; its load is its creation.
    // The editor loads its first document by itself; that load is its creation.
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
    const QString exe = special_folders::ToNative(cp1252::ToQString(profile.ReadString("UPDATE", "Exe", "")));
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
    if (hook) {
        hook(done);
        return;
    }
    TTrackingActions* tracking = FTrackingHost.Client();
    if (!tracking) {  // no client: the service counts as unavailable
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // The set-up request without a campaign; whatever its answer, the start-up goes on.
    // The handler is called from inside the client: it is dropped and the
    // start-up goes on at the next turn, never while it runs.
    tracking->OnComplete = [this, tracking, done](int code) {
        QMetaObject::invokeMethod(this, [tracking, done, code] {
            tracking->OnComplete = nullptr;
            done(code == TTrackingActions::tcOk);
        }, Qt::QueuedConnection);
    };
    tracking->RegisterCampaign(std::string(), 0);
}

void TMainForm::StartPagesFailed(const std::vector<int>& pages)
{
    QStringList names;
    for (int page : pages)
        names << TranslateQ("qsStartupPage").arg(QString::fromLatin1(kPageNames[page]));
    MsgDialog(FormatTexts("qsStartupPagesFailed", {cp1252::FromQString(names.join(QStringLiteral(", ")))}),
              Translate("qsDialogCaptionAttention"), mbOk, 7);
}

bool TMainForm::StartPending() const
{
    // The start opens its campaign once the user, away at the time, comes
    // back to the window and answers: until then it is not done.
    return !FStartup.Started() || (FPromptTimer && FPromptTimer->isActive());
}

void TMainForm::RunHeldCommands()
{
    // The commands the start locked come back (see LockCommands).
    LockCommands();
    // In the order they were given; one may give the window back to the
    // event loop (a question), and what comes meanwhile runs at once. One
    // that opens a campaign leaves the rest to the end of that opening.
    while (!FHeldCommands.empty() && !StartPending() && !FStore->Loading()) {
        const std::function<void()> command = std::move(FHeldCommands.front());
        FHeldCommands.erase(FHeldCommands.begin());
        command();
    }
}

void TMainForm::PostLoadInit()
{
    if (OnStartupDone)
        OnStartupDone();
    // The window is there: what follows holds the hourglass for its own
    // work, never over a question.
    FStartupBusy.reset();
    // Said before any campaign opens: the settings it starts from may be defaults.
    if (!FSettingsNotes.Empty())
        MsgDialog(std::exchange(FSettingsNotes, {}).Text(), Translate("qsDialogCaptionAttention"), mbOk, 2);
    // 3: the tracking controls of the send page.
    for (const char* id : {"CheckStatsActive", "CheckStatsOpenning", "CheckDelStatsForTestEmails",
                           "ComboUnsubscribeKind", "ComboUnsubscribeTheme", "BtnUnsubscribePreview"})
        FPages[pgSend]->SetElementEnabled(QString::fromLatin1(id), true);
    // 4-6
    SetCampaignModified(false);
    FContent.SetLogo(QByteArray());
    FContent.LoadMessageLogo(*this);
    FTrackingHost.RegisterOpenCampaign();
    // The service's current themes and logo, when it answers.
    // Addresses left at example names are not called: nothing would answer.
    auto configured = [](const char* ref) {
        const std::string address = TranslateRefs(ref);
        return IsServiceAddressConfigured(address) ? cp1252::ToQString(address) : QString();
    };
    FTrackingHost.RefreshServiceFiles(configured("~Themes"), configured("~M"));
    // 7
    ApplyCommandLine();
    // 8: the tracking check is not offered in the check list.
    if (QAction* tracking = findChild<QAction*>(QStringLiteral("CheckTracking")))
        tracking->setVisible(false);
    // 9: the window comes alive and closing is questioned from now on.
    FNotebook->setEnabled(true);
    FCloseQuery = true;
    // 11
    FContent.Views()->Editor()->setFocus();
}

void TMainForm::ApplyCommandLine()
{
    SetStateFlag(msfCommandLineApplied, true);
    FApplied = DecideCommandLine(ProgramRun().Params, special_folders::ProgramFolder(), cp1252::PathToQString(FSettings.LastCampaign));
    switch (FApplied.Action) {
    case TCommandAction::OpenCampaign:
    case TCommandAction::OpenLastCampaign:
        FStore->OpenCommandLinePath(FApplied.Path, special_folders::ProgramFolder());
        break;
    case TCommandAction::AskOpenLast:
        AskOpenLastCampaign();
        break;
    case TCommandAction::ListHandOver:
        ListHandOver(FApplied.Switch, FApplied.Path);
        break;
    case TCommandAction::ImportMlg:
        FStore->ImportVersion1Project(FApplied.Path, true);
        break;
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
                    RunHeldCommands();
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
        FStore->CreateCampaign(QString(), true, false);
        return;
    }
    const int choice = ShowRadioChoice(Translate("qsDialogCaptionAttention"), Translate("qsLastCMP_Msg"),
                                       {Translate("qsLastCMP_Open"), Translate("qsLastCMP_New")}, DialogIcon(8));
    if (choice == 0)
        FStore->OpenCampaign(QString());  // the campaign list window
    else if (choice == 1)
        FStore->CreateCampaign(QString(), true, false);
}

void TMainForm::ListHandOver(const QString& listSwitch, const QString& file)
{
    FListToolSwitch = listSwitch;
    TCampaignEnvironment& env = FStore->Environment();
    env.ListToolSwitch = cp1252::FromQString(listSwitch);
    env.ProposedNameBase = cp1252::FromQString(QFileInfo(file).completeBaseName());
    // The name is asked with the list tool's proposal, and a campaign that
    // exists already is refused there: a hand-over never writes over one.
    if (!FStore->CreateCampaign(QString(), true, false))
        return;
    const QString folder = FStore->Folder();
    if (TMainRecipientSources* sources = FRecipientsPage.Sources())
        sources->SetImportSource(QStringLiteral("TW"));
    QFile::remove(folder + QStringLiteral("Recipients/Recipients.tabdefkst"));
    const QString recipients = folder + QLatin1String(campaign_files::kRecipients);
    if (CopyFileWithRetry(file, recipients)) {
        // The list in memory is what the save writes: it becomes the copied one.
        FContent.LoadRecipientFile(recipients);
        FStore->SaveCampaign();
    }
}

void TMainForm::HandOver(const QByteArray& text)
{
    // In every case the window comes to the front (before the name question
    // a list asks, so that it shows over the window).
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // Until the start-up is done, or while a campaign opens, the text
    // waits; it is handled, and beeped for, then.
    if (StartPending() || FStore->Loading()) {
        FHeldCommands.push_back([this, text] { HandOver(text); });
        return;
    }
    QString sw, file;
    // A new campaign never replaces the one a send walks; the save question
    // comes with the campaign's creation.
    if (!HasStateFlag(msfSending) && ParseListHandOver(text, sw, file))
        ListHandOver(sw, file);
    raise();
    activateWindow();
    if (OnHandOverBeep)
        OnHandOverBeep();
    else
        QApplication::beep();
}

void TMainForm::SetCampaignKey(const std::string& name)
{
    FCampaignKey.clear();
    for (char c : name)
        if (c != ';' && c != '=')
            FCampaignKey += (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

void TMainForm::ResetTrackingState(bool keepColumns)
{
    if (!FStore)
        return;
    if (!keepColumns) {
        // Every link's hit cells and count are emptied; the columns stay for
        // the links still tracked.
        TDataList& list = FRecipientsPage.List().List();
        std::vector<int> hits;
        for (int i = 0; i < list.GetFieldCount(); ++i)
            if (list.Fields().GetFieldDef(i)->ContentKey.Id == ckLinkHits)
                hits.push_back(i);
        bool cleared = false;
        for (int row = 0; row < list.GetRowCount(); ++row)
            for (int c : hits)
                if (!list.GetRow(row)->GetFieldView(c).empty()) {
                    list.GetRow(row)->SetField(c, "");
                    cleared = true;
                }
        if (cleared) {
            list.SetModified(true);
            if (FContent.OnRecipientsLoaded)
                FContent.OnRecipientsLoaded();
        }
        FStore->Data().Lists.Tracked.ResetHits();
        // The service's addresses belonged to the campaign as it was. A
        // message replaced in the same campaign keeps them: they are the
        // campaign's, and a send right after an import goes out tracked.
        FTrackingHost.ForgetServiceAddresses();
    }
    if (auto* page = findChild<TResultsPageHost*>())
        page->FillLinkResults();
}

std::string TMainForm::TrackingId() const
{
    return FStore->Data().Prefs.Settings.CampaignId;
}

bool TMainForm::CreateCampaign(const QString& folder)
{
    return FStore->CreateCampaign(folder, true, false);
}

bool TMainForm::OpenCampaign(const QString& folder)
{
    return FStore->OpenCampaign(folder);
}

bool TMainForm::SaveCampaign()
{
    // While a send runs the campaign is its own: only the send saves it.
    if (FBits.Has(msfSending) && !FSendSaving) {
        QApplication::beep();
        return false;
    }
    // A campaign being opened (whose folder may not be set yet) is saved
    // by the store once it is whole.
    if (FStore->Folder().isEmpty() && !FStore->Loading())
        return true;
    return FStore->SaveCampaign();
}

bool TMainForm::SaveCampaignCommand()
{
    // The window still starting: the campaign it is about to open is the
    // one to save, not the empty message shown until then. Asked again
    // meanwhile, it is still one save.
    if (StartPending()) {
        if (!std::exchange(FSaveHeld, true))
            FHeldCommands.push_back([this] {
                FSaveHeld = false;
                SaveCampaignCommand();
            });
        return false;
    }
    // The message stays: it is what the user wants saved.
    if (FStore->Folder().isEmpty() && !FStore->Loading()) {
        SyncContentToStore();
        if (!FStore->CreateCampaign(QString(), false, false))
            return false;
    }
    return SaveCampaign();
}

bool TMainForm::SaveCampaignForSend()
{
    const bool outer = std::exchange(FSendSaving, true);
    const bool saved = SaveCampaign();
    FSendSaving = outer;
    return saved;
}

bool TMainForm::DeleteCampaignFolder(const QString& folder)
{
    return campaign_files::DeleteCampaignFolder(folder, FStore->Environment().CampaignsFolder);
}

// ---- The campaign menu and the store's environment ---------------------------------------

void TMainForm::UpdateCaption()
{
    setWindowTitle(WindowCaption(FStore->Folder()));
}

void TMainForm::CampaignSaved(const QString& folder)
{
    // The user sees that the save happened, whatever road it came by (the
    // store reports its failures); the saves a send makes leave the send's
    // own line, which says how it ended.
    if (FSendSaving)
        return;
    ShowNotice(UiText(StringReplaceAll(Translate("qsCampaignSaved"), "%s",
                                       cp1252::FromQString(QTime::currentTime().toString(QStringLiteral("HH:mm"))))));
    // It speaks of the campaign saved (a save as opens its copy afterwards).
    FStatusScope.Folder = folder;
    FStatusScope.Opening = false;
}

void TMainForm::ClearStatusOfAnotherCampaign()
{
    // Looked at once the campaign shown is settled.
    if (FStore->Loading() || FStore->Saving())
        return;
    const QString folder = FStore->Folder();
    if (FStatusScope.Opening) {
        FStatusScope.Folder = folder;  // said while this campaign was being opened
        FStatusScope.Opening = false;
    } else if (FStatusScope.Folder != folder) {
        ShowStatus(QString());
    }
}

void TMainForm::CampaignStateChanged()
{
    const QString folder = FStore->Folder();
    // What the action line says of the campaign left goes with it.
    ClearStatusOfAnotherCampaign();
    UpdateCaption();
    if (QAction* a = findChild<QAction*>(QStringLiteral("TBXAutoSave")))
        a->setChecked(HasSetupFlag(TSetupFlags::AutoSave));
    SetStateFlag(msfLoadingCampaign, FStore->Loading());
    SetStateFlag(msfSavingCampaign, FStore->Saving());
    if (FRecipientsPage.Sources() && !FStore->Loading())
        FRecipientsPage.Sources()->CampaignChanged();
    // Another campaign (or a new one): its sending settings into the pages.
    if (FSendHost && !FStore->Loading() && FSendHost->TakeCampaignFolder(folder)) {
        FTrackingHost.ForgetAskedCampaign();
        FSendHost->Refresh();
    }
    if (!FStore->Loading())
        FTrackingHost.RegisterOpenCampaign();
    // Another campaign: a download an earlier session left unmerged is taken
    // in once the opening is over.
    if (!FStore->Loading())
        FTrackingHost.CampaignOpened(folder);
    // What waited for the opening, once the opening has returned.
    if (!FStore->Loading() && !FHeldCommands.empty())
        QMetaObject::invokeMethod(this, &TMainForm::RunHeldCommands, Qt::QueuedConnection);
}

bool TMainForm::HasSetupFlag(int bit) const
{
    TSetupFlags flags;
    flags.Set(FStore->Data().Prefs.Settings.SetupFlags);
    return flags.Has(bit);
}

void TMainForm::SetupFlagClick()
{
    TSetupFlags flags;
    flags.Set(FStore->Data().Prefs.Settings.SetupFlags);
    flags.ToggleAutoSave();
    FStore->Data().Prefs.Settings.SetupFlags = uint8_t(flags.Value());
    FStore->SetCampaignModified(true);
    CampaignStateChanged();
}

void TMainForm::FillCampaignEnvironment()
{
    TCampaignEnvironment& env = FStore->Environment();
    env.CampaignsFolder = GetDefaultFolder(0);
    // A portable copy keeps its recent list and list-window choices beside the program.
    env.DataFolder = GetDataFolder();
    const TSmtpDefaults& d = FSettings.Smtp;
    env.DefaultSmtp = TSmtpSetup{d.Server, d.Sender, d.Auth, d.Username, d.Password, d.Timeout, d.Port};
    env.DefaultCharset = FSettings.HeaderCharset.empty() ? std::string("ISO-8859-1") : FSettings.HeaderCharset;
    env.HistoryKey = FSettings.HistoryKey;
    env.ProgramSentCount = FSettings.SentCount;
    env.SetupFlags = uint8_t(FSettings.Setup.Value());
    env.NoMoreBits = FSettings.NoMore;
    FStore->Data().Prefs.Settings.SetupFlags = env.SetupFlags;
}

void TMainForm::ReadBackCampaignEnvironment()
{
    const TCampaignEnvironment& env = FStore->Environment();
    TSmtpDefaults& d = FSettings.Smtp;
    d.Server = env.DefaultSmtp.Server;
    d.Sender = env.DefaultSmtp.Sender;
    d.Auth = env.DefaultSmtp.Auth;
    d.Username = env.DefaultSmtp.UserName;
    d.Password = env.DefaultSmtp.Password;
    d.Timeout = env.DefaultSmtp.TimeOut;
    d.Port = env.DefaultSmtp.Port;
    FSettings.SentCount = env.ProgramSentCount;
    FSettings.NoMore = env.NoMoreBits;
    if (!FStore->Folder().isEmpty())
        FSettings.Setup.Set(FStore->Data().Prefs.Settings.SetupFlags);
}

void TMainForm::SetStateFlag(int bit, bool on)
{
    FBits.Set(bit, on);
    // The menus follow the send bit at every change.
    for (const char* name : LockedMenuNames())
        SetMenuEnabled(name, FBits.MenusEnabled());
    LockCommands();
    ShowLockedControls();
}

namespace {
QString DialogText(const std::string& key)
{
    return TranslateQ(key);
}
}  // namespace

bool TMainForm::ExecOpenDialog(int kind, const QString& initialPath, bool multiSelect, QStringList& chosen)
{
    const bool known = kind >= 0 && kind < kFileKindCount;
    QString start = known ? cp1252::ToQString(FSettings.Paths[size_t(kind)]) : QString();
    const QString local = cp1252::ToQString(FSettings.Paths[10]);
    if (kind != 5 && !initialPath.isEmpty() && QFileInfo::exists(initialPath)
        && QFileInfo(initialPath).absolutePath().compare(QDir::cleanPath(local), Qt::CaseInsensitive) != 0)
        start = initialPath;
    const QString filter = QtFilterText(FileKindOpenFilters(kind, DialogText));
    if (kind == 1) {
        // Pictures are chosen in the dialog that shows them.
        TOpenPictureDialog dialog(this, start, filter);
        dialog.setFileMode(multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        chosen = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
    } else {
        chosen = multiSelect ? QFileDialog::getOpenFileNames(this, QString(), start, filter)
                             : QStringList{QFileDialog::getOpenFileName(this, QString(), start, filter)};
    }
    chosen.removeAll(QString());
    if (chosen.isEmpty())
        return false;
    const QString folder = special_folders::WithSlash(QFileInfo(chosen[0]).absolutePath());
    if (known && RemembersChosenFolder(kind, folder, local))
        FSettings.Paths[size_t(kind)] = cp1252::FromQString(folder);
    FLastChosenFile = chosen[0];
    return true;
}

QString TMainForm::ExecSaveDialog(int kind, const QString& initialName)
{
    const bool known = kind >= 0 && kind < kFileKindCount;
    QString start = known ? cp1252::ToQString(FSettings.Paths[size_t(kind)]) : QString();
    if (!initialName.isEmpty())
        start = QFileInfo(initialName).isRelative() ? start + initialName : initialName;
    if (kind == 15)
        start = QFileInfo(start).path() + QLatin1Char('/');
    const std::vector<TFilterPair> filters = FileKindFilters(kind, DialogText);
    const QStringList names = QtFilterText(filters).split(QStringLiteral(";;"));
    QFileDialog dialog(this, QString(), start, names.join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const int index = SaveFilterIndex(filters, initialName);
    if (index >= 1 && index <= names.size())
        dialog.selectNameFilter(names[index - 1]);
    const QString suffix = SaveDefaultSuffix(filters, initialName);
    if (!suffix.isEmpty() && suffix != QLatin1String("*"))
        dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const int chosenFilter = int(names.indexOf(dialog.selectedNameFilter()));
    const QString pattern = chosenFilter >= 0 && chosenFilter < int(filters.size()) ? filters[size_t(chosenFilter)].Pattern : QString();
    const QString file = CompleteSavedName(kind, dialog.selectedFiles().constFirst(), pattern);
    if (known)
        FSettings.Paths[size_t(kind)] = cp1252::FromQString(special_folders::WithSlash(QFileInfo(file).absolutePath()));
    return file;
}

bool TMainForm::SaveStreamToFile(const QByteArray& bytes, const QString& path)
{
    for (;;) {
        if (safe_file::WriteAll(path, std::string_view(bytes.constData(), size_t(bytes.size()))))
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
    ShowHelpChapter(HelpChapter(HelpKeyIndex(key)));
}

void TMainForm::ShowStatus(const QString& text)
{
    // Pages can speak (a link hovered) while the window is still being made.
    if (FStatusAction)
        FStatusAction->setText(text);
    FStatusScope = TStatusScope{};
    if (FStore) {
        FStatusScope.Opening = FStore->Loading();
        FStatusScope.Folder = FStore->Folder();
    }
}

void TMainForm::ShowPageStatus(const QString& text)
{
    ShowStatus(text);
    if (!FNotebook)
        return;
    FStatusScope.Page = FNotebook->currentIndex();
    if (QTabWidget* tabs = SubPages(FStatusScope.Page); tabs && tabs->currentWidget())
        FStatusScope.Tab = tabs->currentWidget()->objectName();
}

QString TMainForm::StatusText() const
{
    return FStatusAction ? FStatusAction->text() : QString();
}

void TMainForm::ShowNotice(const QString& text)
{
    ShowStatus(text);
}

void TMainForm::ShowSizeStatus(const QString& text, std::uint32_t colour)
{
    if (!FStatusSize)
        return;
    QPalette palette = FStatusSize->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(QRgb(colour)));
    FStatusSize->setPalette(palette);
    FStatusSize->setText(text);
}

void TMainForm::ShowMainPage(const QString& pageName)
{
    for (int i = 0; i < FNotebook->count(); ++i)
        if (FNotebook->widget(i)->objectName().compare(pageName, Qt::CaseInsensitive) == 0) {
            if (FNotebook->currentIndex() != i)
                FNotebook->setCurrentIndex(i);  // the switcher runs on the change
            else
                PageChanged();
        }
}

int TMainForm::BrowserSelectionLength(QObject* browser)
{
    auto* page = qobject_cast<TPageHost*>(browser);
    return page ? page->SelectionLength() : 0;
}

void TMainForm::HandleHeaderToolTip(int action, const QString& text)
{
    if (action == 0)
        ShowPageHint(text);
    else
        HidePageHint();
}

bool TMainForm::RenameFiles(const QString& source, const QString& target)
{
    const TBusyCursor busy;
    QDir().mkpath(QFileInfo(target).absolutePath());
    return QDir().rename(source, target);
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
    return FStore->QuerySaveCampaign();
}

void TMainForm::CollectWindowSettings()
{
    FContent.CollectHeaderSettings(FSettings);
    FSettings.LastCampaign = cp1252::PathFromQString(FStore->Folder());
    FSendHost->CollectSendDefaults(FSettings);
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
        // The user's lists are saved whatever the answer: a refused close
        // keeps nothing of them in memory only.
        FRecipientsPage.SaveBlacklists();
    }
    if (!goOn) {
        ProgramRun().PendingRestartPath.clear();
        event->ignore();
        return;
    }
    if (FStartup.Phase() == 2) {
        CollectWindowSettings();
        ReadBackCampaignEnvironment();
        // A failed write keeps the old file; the user may try again.
        while (!FStore->SaveRecentCampaigns() && AskWriteRetry(FStore->RecentFile())) {
        }
        for (;;) {
            try {
                SaveSettings(FSettings);
                break;
            } catch (const EKestrapError&) {
                if (!AskWriteRetry(RegistryStore::HiveFile(RegRoot::CurrentUser)))
                    break;
            }
        }
    }
    event->accept();
}
