/*
 * Checks case-blind path lookup, the form of the special folders, the event-pump hook and where
 * the tests' home folders are made. Program folder and hook outlive a single test, so the tests
 * that set them put them back.
 */
#include "platform/special_folders.h"
#include "platform/process_messages.h"
#include "test_env.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(SpecialFolders, FindNoCaseMatchesEachElement)
{
    QString base = test_env::NewFolder("prog");
    test_env::WriteFile(base + "/Datas/Loc/Languages.BDD", "x");
    EXPECT_EQ(special_folders::FindNoCase(base, "datas\\LOC\\languages.bdd"), base + "/Datas/Loc/Languages.BDD");
    // The last two elements do not exist on disk: the part that is found takes its real case, the
    // rest stays as given.
    EXPECT_EQ(special_folders::FindNoCase(base, "DATAS/loc/New/File.txt"), base + "/Datas/Loc/New/File.txt");
}

TEST(SpecialFolders, FoldersEndWithSlash)
{
    for (const QString& f : {special_folders::ProgramFolder(), special_folders::TempFolder(),
                             special_folders::AppDataFolder(), special_folders::DocumentsFolder()})
        EXPECT_TRUE(f.endsWith('/')) << f.toStdString();
    EXPECT_TRUE(special_folders::AppDataFolder().startsWith(test_env::Home()));
    special_folders::SetProgramFolder("C:\\x");
    EXPECT_EQ(special_folders::ProgramFolder(), "C:/x/");
    // An empty name replaces "C:\x", so later tests in this process do not inherit it.
    special_folders::SetProgramFolder({});
}

TEST(ProcessMessages, HookReplacesTheEventPump)
{
    int calls = 0;
    auto old = SetProcessMessagesHook([&] { ++calls; });
    ProcessMessages();
    ProcessMessages();
    // The hook holds a reference to the local calls, so it must be gone before this test returns;
    // the third pump then leaves the count at 2.
    SetProcessMessagesHook(old);
    ProcessMessages();
    EXPECT_EQ(calls, 2);
}

// Each test's home is a new folder in the machine's temporary folder, the
// second one too: the first test's TMPDIR is gone by then.
static void ExpectHomeInTheTemporaryFolder()
{
    const QFileInfo home(test_env::Home());
    EXPECT_TRUE(home.isDir()) << home.filePath().toStdString();
    // absolutePath() is the parent folder, so a home made directly under the root fails here.
    EXPECT_NE(home.absolutePath(), QStringLiteral("/")) << home.filePath().toStdString();
    EXPECT_TRUE(home.fileName().startsWith(QStringLiteral("kestrap-test-"))) << home.filePath().toStdString();
}

TEST(TestHomes, FirstHomeIsInTheTemporaryFolder)
{
    ExpectHomeInTheTemporaryFolder();
}

TEST(TestHomes, NextHomeIsInTheTemporaryFolderToo)
{
    ExpectHomeInTheTemporaryFolder();
}
