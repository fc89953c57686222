// User data folder, portable detection and the re-pointing of campaign paths.
#include "foundation/data_folder.h"
#include "platform/special_folders.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Program = test_env::NewFolder(QStringLiteral("prog"));
        special_folders::SetProgramFolder(Program);
        SetPortableMode(false);
    }
    void TearDown() override
    {
        special_folders::SetProgramFolder(QString());
        SetPortableMode(false);
    }
    QString Program;
};
}  // namespace

TEST_F(DataFolderTest, PortableMarkers)
{
    EXPECT_FALSE(IsPortableInstallation());
    // Any one of the eight per-user files marks a portable copy, in any case.
    for (const char* marker : {"BlacklistDomains.db", "blacklistemails.db", "Campaigns.ini", "OPTIONS.INI",
                               "Preview.eml", "preview.mhtml", "Preview.txt", "TestSession.log"}) {
        const QString path = QDir(Program).filePath(QString::fromLatin1(marker));
        test_env::WriteFile(path, "x");
        EXPECT_TRUE(IsPortableInstallation()) << marker;
        QFile::remove(path);
    }
    // A folder of that name is no marker.
    QDir(Program).mkdir(QStringLiteral("Options.ini"));
    EXPECT_FALSE(IsPortableInstallation());
}

TEST_F(DataFolderTest, DataFolderFollowsPortableMode)
{
    const QString appData = GetDataFolder();
    EXPECT_TRUE(appData.endsWith(QStringLiteral("/Brenlow Software/Kestrap 2/"))) << appData.toStdString();
    EXPECT_EQ(AppDataProductFolder(), appData);
    SetPortableMode(true);
    EXPECT_EQ(GetDataFolder(), special_folders::WithSlash(Program));
    // The application-data folder stays where it is.
    EXPECT_EQ(AppDataProductFolder(), appData);
    // An "options.ini" written on Windows under another case is the one read.
    test_env::WriteFile(QDir(Program).filePath(QStringLiteral("options.ini")), "[HOT]\r\n");
    EXPECT_EQ(OptionsIniPath(), QDir(Program).filePath(QStringLiteral("options.ini")));
}

TEST(DataFolderPaths, FixListFilePaths)
{
    const QString current = QStringLiteral("/home/u/Campaigns/Spring/");
    struct Row {
        const char* in;
        const char* out;  // nullptr: unchanged
    } rows[] = {
        {"/home/u/Campaigns/Old/Html/Included/logo.png", "/home/u/Campaigns/Spring/Html/Included/logo.png"},
        // Written on Windows: both separators and any case.
        {"C:\\Docs\\CAMPAIGNS\\Old\\html\\included\\a.gif", "/home/u/Campaigns/Spring/Html/Included/a.gif"},
        {"/home/u/Campaigns/Old/Attached/price.pdf", "/home/u/Campaigns/Spring/Attached/price.pdf"},
        // Already in the current campaign.
        {"/home/u/Campaigns/Spring/Html/Included/logo.png", nullptr},
        // Not under a Campaigns folder: a file of the user's, left alone.
        {"/home/u/Pictures/Html/Included/x.png", nullptr},
        {"/home/u/Campaigns/Old/Text/Content.txt", nullptr},
    };
    for (const Row& row : rows) {
        std::vector<QString> list{QString::fromLatin1(row.in)};
        const bool changed = FixListFilePaths(list, current);
        EXPECT_EQ(changed, row.out != nullptr) << row.in;
        EXPECT_EQ(list[0].toStdString(), row.out ? row.out : row.in);
    }
    EXPECT_EQ(LastPathPart(QStringLiteral("C:\\Themes\\Bleu\\")), QStringLiteral("Bleu"));
    EXPECT_EQ(LastPathPart(QStringLiteral("/t/Vert")), QStringLiteral("Vert"));
    QString one = QStringLiteral("/x/Campaigns/Old/Attached/a.pdf");
    EXPECT_FALSE(FixIncludedFilePath(one, current));  // attachments are not its business
    one = QStringLiteral("/x/campaigns/Old/Html/Included/b.png");
    EXPECT_TRUE(FixIncludedFilePath(one, current));
    EXPECT_EQ(one, current + QStringLiteral("Html/Included/b.png"));
}

TEST(DataFolderPaths, HasOpenCommand)
{
    // Known to the MIME database.
    EXPECT_TRUE(HasOpenCommand(QStringLiteral("/tmp/report.pdf"), false));
    EXPECT_TRUE(HasOpenCommand(QStringLiteral("C:\\a\\page.HTML"), false));
    // No registered type.
    EXPECT_FALSE(HasOpenCommand(QStringLiteral("/tmp/file.zzqqxx"), false));
    EXPECT_FALSE(HasOpenCommand(QStringLiteral("/tmp/file.zzqqxx"), true));
    EXPECT_FALSE(HasOpenCommand(QStringLiteral("/tmp/noextension"), false));
}

TEST(DataFolderPaths, HasOpenCommandFollowsInstalledApplications)
{
    // An application entry of the user's declares it opens PDF files.
    const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    ASSERT_FALSE(apps.isEmpty());
    test_env::WriteFile(QDir(apps).filePath(QStringLiteral("mimeinfo.cache")),
                        "[MIME Cache]\napplication/pdf=viewer.desktop;\n");
    EXPECT_TRUE(HasOpenCommand(QStringLiteral("a.pdf"), true));
}

TEST(DataFolderPaths, WindowCaption)
{
    const struct {
        QString folder;
        QString caption;
    } cases[] = {
        {QStringLiteral("/home/u/Campaigns/Spring sale/"), QStringLiteral("Kestrap 2 : Spring sale")},
        {QStringLiteral("C:\\Campaigns\\Promo\\"), QStringLiteral("Kestrap 2 : Promo")},
        {QStringLiteral("/home/u/Campaigns/Promo"), QStringLiteral("Kestrap 2 : Promo")},
        {QStringLiteral("Promo"), QStringLiteral("Kestrap 2 : Promo")},
        {QString(), QStringLiteral("Kestrap 2")},
        {QStringLiteral("/c/") + QString(1500, QLatin1Char('x')) + QStringLiteral("/"),
         QStringLiteral("Kestrap 2 : ") + QString(1024, QLatin1Char('x'))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowCaption(c.folder), c.caption) << c.folder.toStdString();
}
