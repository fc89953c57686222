#include "app/shell/frame/program.h"

#include "app/shell/core/instance.h"
#include "app/shell/frame/main_form.h"
#include "datalist/content_kinds.h"
#include "foundation/data_folder.h"
#include "foundation/msg_dialog.h"
#include "foundation/page_host.h"
#include "foundation/proxy_settings.h"
#include "foundation/translate.h"
#include "foundation/small_controls.h"
#include "platform/registry_store.h"
#include "platform/special_folders.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QUrl>
#include <clocale>
#include <unistd.h>
#include <memory>

namespace {
std::unique_ptr<QProcess>& SplashProcess()
{
    static std::unique_ptr<QProcess> process;
    return process;
}

std::string ReadLanguageValue(const char* name, RegRoot first, RegRoot second)
{
    std::string code = RegReadString(first, fixed_names::ProductKey, name);
    if (code.empty())
        code = RegReadString(second, fixed_names::ProductKey, name);
    return code;
}

// The browser engine runs its pages in a helper program; without it no page
// and no editor can exist.
bool EditorAvailable()
{
    if (!qEnvironmentVariableIsEmpty("QTWEBENGINEPROCESS_PATH"))
        return QFileInfo(qEnvironmentVariable("QTWEBENGINEPROCESS_PATH")).isExecutable();
    const QString helper = QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath))
                               .filePath(QStringLiteral("QtWebEngineProcess"));
    return QFileInfo(helper).isExecutable();
}

void OpenAfterLoop(TInstanceGuard& guard)
{
    const TProgramRun& run = ProgramRun();
    if (!run.PendingInstallerPath.isEmpty()) {
        guard.Release();
        const QFileInfo installer(run.PendingInstallerPath);
        if (installer.isExecutable())
            QProcess::startDetached(installer.absoluteFilePath(), {});
        else
            ShellOpenQuiet(installer.absoluteFilePath());  // the dictionary is closed by now
    } else if (!run.PendingRestartPath.isEmpty()) {
        RestartProgram(guard, run.PendingRestartPath);
    }
}
}  // namespace

std::string ReadInstallLanguage()
{
    const std::string code = ReadLanguageValue("InstallLng", RegRoot::LocalMachine, RegRoot::CurrentUser);
    return code.empty() ? InstallLanguageOfLocale(QLocale::system()) : code;
}

std::string InstallLanguageOfLocale(const QLocale& locale)
{
    return locale.language() == QLocale::French ? std::string("FR") : std::string("US");
}

std::string ReadInterfaceLanguage()
{
    return ReadLanguageValue("Lng", RegRoot::CurrentUser, RegRoot::LocalMachine);
}

void WriteInterfaceLanguage(const std::string& code)
{
    RegistryStore reg(RegRoot::CurrentUser);
    if (reg.OpenKey(fixed_names::ProductKey, true))
        reg.WriteString("Lng", code);
}

void StartSplash()
{
    const QString program = QDir(special_folders::ProgramFolder()).filePath(QStringLiteral("splash"));
    if (!QFileInfo(program).isExecutable())
        return;
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (process->waitForStarted(3000))
        SplashProcess() = std::move(process);
}

void StopSplash()
{
    std::unique_ptr<QProcess> process = std::move(SplashProcess());
    if (!process)
        return;
    process->kill();
    process->waitForFinished(2000);
}

bool SplashRunning()
{
    return SplashProcess() && SplashProcess()->state() != QProcess::NotRunning;
}

int RunProgram(int argc, char** argv)
{
    // Before the application object: the page scheme, and what is decided at load.
    RegisterResScheme();
    // The browser engine's sandbox cannot run under the administrator account.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QString::fromLatin1(fixed_names::ProductTitle));
    SetInstallLanguage(ReadInstallLanguage());
    ProgramRun().Params = app.arguments().mid(1);

    TInstanceGuard guard(MakeInstanceMutexName(QCoreApplication::applicationFilePath()));
    if (!guard.Acquire()) {
        QStringList params = ProgramRun().Params;
        // The first instance knows nothing of our working folder.
        if (params.size() >= 2 && (params[0].compare(QLatin1String("-TW"), Qt::CaseInsensitive) == 0
                                   || params[0].compare(QLatin1String("-TN"), Qt::CaseInsensitive) == 0))
            params[1] = QFileInfo(params[1]).absoluteFilePath();
        if (!TInstanceGuard::HandOver(MakeInstanceMutexName(QCoreApplication::applicationFilePath()), params)) {
            qWarning("Another Kestrap 2 is starting or running but did not answer; try again in a moment.");
            return 1;
        }
        return 0;
    }
    guard.Listen();

    InstallUserContentKinds();
    // Without its dictionary the program has no text to show: one message,
    // in both languages since no dictionary can give it, and a clean end.
    if (const std::string problem = LanguageFileProblem(); !problem.empty()) {
        const QString file = QDir::toNativeSeparators(LanguageFilePath());
        ShowMessage(QStringLiteral("Le dictionnaire des langues « %1 » est absent ou endommagé : "
                                   "réinstallez le programme.\n\n"
                                   "The language dictionary \"%1\" is missing or damaged (%2): "
                                   "reinstall the program.")
                        .arg(file, QString::fromStdString(problem)));
        return 2;
    }
    OpenLanguageFiles();
    InstallLocalizationMessage();
    // Until the user chooses one, the interface speaks the installation's
    // language, itself the system's at a first start.
    const std::string interfaceLanguage = ReadInterfaceLanguage();
    SetLanguage(interfaceLanguage.empty() ? InstallLanguage() : interfaceLanguage);
    if (!EditorAvailable()) {
        ShowMessage(TranslateQ("qsDHTMLError"));
        return 1;
    }
    ApplySystemProxy();
    StartSplash();
    struct SplashEnd {
        ~SplashEnd() { StopSplash(); }
    } splashEnd;

    int result = 0;
    {
        TMainForm form;
        // The window shows when its pages are up, and the splash ends then:
        // the window is of no use before, and creating it takes no time.
        form.OnStartupDone = [&form] {
            StopSplash();
            form.show();
        };
        guard.SetHandler([&form](const QByteArray& text) { form.HandOver(text); });
        // Once the window exists: the pending installer, then the first tracking request.
        QMetaObject::invokeMethod(&form, [&form] {
            if (!form.CheckPendingInstaller())
                QCoreApplication::quit();  // the window may not be shown yet
            else if (!QCoreApplication::closingDown())
                form.SendFirstTrackingRequest();
        }, Qt::QueuedConnection);
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
        result = app.exec();
        guard.SetHandler(nullptr);
    }
    StopSplash();
    CloseLanguageFiles();
    OpenAfterLoop(guard);
    guard.Release();
    return result;
}
