// The main window when the disk is full, when a save is cut short and when
// the campaign's files are damaged: nothing the user saved is lost, and the
// user is told what happened.
#include "foundation/testing/window_watch.h"
#include "app/shell/tests/window_start.h"
#include "content/editor/editor_views.h"
#include "foundation/data_folder.h"
#include "full_disk.h"
#include "platform/profile_ini.h"
#include "platform/registry_store.h"
#include "test_env.h"

#include <QAction>
#include <QDirIterator>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <map>

namespace {

std::map<QString, QByteArray> Snapshot(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[path.mid(folder.size())] = test_env::ReadFile(path);
    }
    return files;
}

}  // namespace

TEST(WindowSafety, AFullDiskRefusesTheSaveAndTheWindowStaysOpenModified)
{
    TFullDisk disk(16384);
    SKIP_WITHOUT_FULL_DISK(disk);
    // The settings hive and the campaign on the small disk.
    const QString hive = disk.Path() + QStringLiteral("/winreg/HKCU.ini");
    qputenv("WINREG_HKCU", hive.toUtf8());
    PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "us", QStringLiteral("Unused"), "<html></html>");
    CloseLanguageFiles();
    OpenLanguageFiles();
    const QString campaign = disk.Path() + QStringLiteral("/Campaigns/Spring/");
    test_env::WriteFile(campaign + QStringLiteral("Html/Content.html"), "<html><body><p>Spring</p></body></html>");
    ProgramRun().Params = {campaign};
    TMainForm* form = StartMainWindow();
    ASSERT_EQ(form->CampaignFolder(), campaign);
    form->EditorViews()->TextMemo()->selectAll();  // typed, as a user would
    form->EditorViews()->TextMemo()->insertPlainText(QStringLiteral("first text"));
    ASSERT_TRUE(form->SaveCampaign());
    const auto saved = Snapshot(campaign);
    const QByteArray settings = test_env::ReadFile(hive);
    ASSERT_FALSE(settings.isEmpty());

    form->EditorViews()->TextMemo()->selectAll();  // typed, as a user would
    form->EditorViews()->TextMemo()->insertPlainText(QStringLiteral("second text"));
    form->SetCampaignModified(true);
    disk.Fill();

    // Ctrl+S: the write fails, the user gives up, the save is reported failed.
    {
        TWindowWatch boxes(PressButton([](const QString& text) {
            return text.contains(QStringLiteral("Cannot write")) ? QStringLiteral("BtnNo") : QStringLiteral("BtnOk");
        }));
        form->findChild<QAction*>(QStringLiteral("TBXSaveCampaign"))->trigger();
        ASSERT_EQ(boxes.Texts().size(), 2);
        EXPECT_TRUE(boxes.Texts()[0].contains(QStringLiteral("-> Preferences.ini"))) << boxes.Texts()[0].toStdString();
        EXPECT_TRUE(boxes.Texts()[1].contains(QStringLiteral("could not be saved"))) << boxes.Texts()[1].toStdString();
    }
    EXPECT_TRUE(form->IsModified());
    EXPECT_EQ(Snapshot(campaign), saved);

    // Closing asks to save; that save fails too (Escape gives up): the window stays.
    {
        TWindowWatch boxes(PressButton([](const QString& text) {
            if (text.contains(QStringLiteral("has been changed")))
                return QStringLiteral("BtnYes");
            return text.contains(QStringLiteral("Cannot write")) ? QString() : QStringLiteral("BtnOk");
        }));
        EXPECT_FALSE(form->close());
        EXPECT_EQ(boxes.Texts().size(), 3);
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->IsModified());
    EXPECT_EQ(Snapshot(campaign), saved);

    // Closed without saving: the settings cannot be written either; the
    // question names their file, and the old file stays whole.
    {
        TWindowWatch boxes(PressButton([](const QString& text) {
            return text.contains(QStringLiteral("has been changed")) || text.contains(QStringLiteral("Cannot write"))
                       ? QStringLiteral("BtnNo")
                       : QStringLiteral("BtnOk");
        }));
        EXPECT_TRUE(form->close());
        EXPECT_TRUE(boxes.Texts().join('\n').contains(QStringLiteral("HKCU.ini"))) << boxes.Texts().join('\n').toStdString();
    }
    delete form;
    CloseLanguageFiles();
    SetPageLibraryRoot(QString());
    special_folders::SetProgramFolder(QString());
    EXPECT_EQ(test_env::ReadFile(hive), settings);
    EXPECT_EQ(Snapshot(campaign), saved);
}

// Window bounds from damaged settings: the window starts, whole on the screen.
TEST(WindowSafety, SavedBoundsNoScreenShowsAreFittedToTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The stored values themselves: the first row's far corner is past what
    // a rectangle can hold, so they are never made into one here.
    struct Bounds {
        int left, top, width, height;
    };
    for (const Bounds saved : {Bounds{2000000000, 2000000000, 2000000000, 2000000000},
                               Bounds{-2000000000, -2000000000, 800, 600}, Bounds{0, 0, 20000, 20000},
                               Bounds{3000, 2000, 700, 500}}) {
        RegistryStore reg;
        ASSERT_TRUE(reg.OpenKey(std::string(fixed_names::ProductKey) + "\\Window", true));
        reg.WriteInteger("State", 0);
        reg.WriteInteger("Left", saved.left);
        reg.WriteInteger("Top", saved.top);
        reg.WriteInteger("Width", saved.width);
        reg.WriteInteger("Height", saved.height);
        PrepareWindowStart(test_env::NewFolder(QStringLiteral("program")), "us", QStringLiteral("Bounds"), "<html></html>");
        ProgramRun().Params.clear();
        TMainForm form;
        EXPECT_TRUE(screen.contains(form.geometry())) << form.geometry().x() << "," << form.geometry().y() << " "
                                                      << form.geometry().width() << "x" << form.geometry().height();
        EXPECT_GE(form.width(), 200);
        special_folders::SetProgramFolder(QString());
        SetPageLibraryRoot(QString());
    }
}

// The user's settings files damaged (a registry zeroed by a power cut, an
// "Options.Ini" with binary bytes and an absurd time-out): the window starts,
// says so in one message, sets each damaged file aside, opens the last
// campaign that the recent list still knows, and saves the settings clean.
TEST(WindowSafety, DamagedSettingsFilesAreSetAsideAndSaid)
{
    const QString campaign = PrepareWindowStart(QStringLiteral(KESTRAP_BIN_DIR), "us", QStringLiteral("Spring"),
                                                "<html><body><p>Spring</p></body></html>");
    CloseLanguageFiles();
    OpenLanguageFiles();
    ProgramRun().Params.clear();  // as at a plain start: the last campaign opens
    const QString hive = RegistryStore::HiveFile(RegRoot::CurrentUser);
    const QByteArray zeroed(4096, '\0');
    test_env::WriteFile(hive, zeroed);
    const QString data = AppDataProductFolder();
    static const char kOptions[] = "[HOT]\r\nTimeOut_Get=2000000000\r\n\xff\xfe\x01\x02\r\n";
    const QByteArray options(kOptions, sizeof kOptions - 1);
    test_env::WriteFile(data + QStringLiteral("Options.Ini"), options);
    test_env::WriteFile(data + QStringLiteral("Campaigns.ini"),
                        "[RecentCampaigns]\r\n0=" + QDir::cleanPath(campaign).toUtf8() + "/\r\n");

    TMainForm* form = nullptr;
    {
        TWindowWatch boxes(PressButton("BtnOk"));
        form = StartMainWindow();
        ASSERT_EQ(boxes.Texts().size(), 1) << boxes.Texts().join('\n').toStdString();
        const QString said = boxes.Texts()[0];
        EXPECT_TRUE(said.contains(QStringLiteral("\"%1\" was damaged. It has been set aside as \"%1.damaged\"").arg(hive)))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Options.Ini.damaged"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("HOT\\TimeOut_Get is 2000000000, outside the accepted range")))
            << said.toStdString();
    }
    EXPECT_EQ(QDir::cleanPath(form->CampaignFolder()), QDir::cleanPath(campaign));
    EXPECT_EQ(test_env::ReadFile(hive + QStringLiteral(".damaged")), zeroed);
    EXPECT_EQ(test_env::ReadFile(data + QStringLiteral("Options.Ini.damaged")), options);
    EXPECT_EQ(ProfileIni(data + QStringLiteral("Options.Ini")).ReadInteger("HOT", "TimeOut_Get", 0), 15000);

    CloseMainWindowUnchanged(form);
    CloseLanguageFiles();
    EXPECT_EQ(ProfileIni(hive).DamagedLines(), 0);
    EXPECT_EQ(QDir::cleanPath(QString::fromStdString(RegReadString(RegRoot::CurrentUser,
                                                                   std::string(fixed_names::ProductKey) + "\\Filenames",
                                                                   "LastCampaign"))),
              QDir::cleanPath(campaign));
}
