// A campaign whose last session was interrupted: opening it marks what
// "Received.txt" holds, saves the list and only then deletes the file.
#include "app/campaigns/campaign_recipients.h"
#include "app/campaigns/campaign_store_text.h"
#include "campaign_test_support.h"
#include "full_disk.h"

#include "platform/cp1252.h"
#include "platform/profile_ini.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace campaign_test;

TEST(CampaignRecipients, OpeningAppliesAnInterruptedSession)
{
    UseShippedDictionary();
    const QString root = test_env::NewFolder("received");
    ScriptedQuestions ask;
    TRecipientList recipients;
    ModelFiles<TRecipientContent> content(recipients);
    TCampaignStore store(Environment(root), ask, content);
    ask.Names.push_back("Soldes");
    ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
    const QString folder = store.Folder();
    Write(folder + "Recipients/Recipients.txt", "Nom\tEmail\r\nA\ta@x.fr\r\nB\tb@x.fr\r\nC\tb@x.fr\r\nD\td@x.fr\r\n");
    ASSERT_TRUE(content.LoadRecipientFile(folder + "Recipients/Recipients.txt"));
    ASSERT_TRUE(store.SaveCampaign());
    Write(folder + "Recipients/Received.txt", "b@x.fr\r\nA@X.FR \r\n");

    ASSERT_TRUE(store.OpenCampaign(folder));
    EXPECT_FALSE(QFile::exists(folder + "Recipients/Received.txt"));
    TRecipientList reopened;
    ASSERT_TRUE(reopened.Load(folder + "Recipients/Recipients.txt"));
    std::string marks;
    for (int i = 0; i < reopened.List().GetRowCount(); ++i) marks += reopened.IsRowSent(i) ? '1' : '.';
    EXPECT_EQ(marks, "11..");  // one row per line: the second b@x.fr stays unsent
}

std::string Marks(TRecipientList& list)
{
    std::string marks;
    for (int i = 0; i < list.List().GetRowCount(); ++i) marks += list.IsRowSent(i) ? '1' : '.';
    return marks;
}

// A record is applied once, whatever saves fail and succeed meanwhile: in a
// list that keeps duplicate addresses a second pass would mark the next row
// of each address, rows never mailed, which the resume would then skip.
// The opening's save of the marks fails on a full disk: the user is asked
// whether to try again (Yes does, No gives up), and given up, the campaign
// stays modified, so that the close asks to save the marks the grid shows;
// the record stays for as long as no saved list holds them, and goes with
// the first save that does.
TEST(CampaignRecipients, ARecordLeftByAFailedSaveMarksEachRowOnce)
{
    TFullDisk disk(2048);
    SKIP_WITHOUT_FULL_DISK(disk);
    UseShippedDictionary();
    ScriptedQuestions ask;
    TRecipientList recipients;
    ModelFiles<TRecipientContent> content(recipients);
    TCampaignStore store(Environment(disk.Path()), ask, content);
    ask.Names.push_back("Doublons");
    ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
    const QString folder = store.Folder();
    // Each address twice; the first row of a@ and of b@ were mailed.
    Write(folder + "Recipients/Recipients.txt",
          "Nom\tEmail\r\nA1\ta@x.fr\r\nA2\ta@x.fr\r\nB1\tb@x.fr\r\nB2\tb@x.fr\r\nC1\tc@x.fr\r\nC2\tc@x.fr\r\n");
    ASSERT_TRUE(content.LoadRecipientFile(folder + "Recipients/Recipients.txt"));
    ASSERT_TRUE(store.SaveCampaign());
    const QString received = folder + "Recipients/Received.txt";
    Write(received, "a@x.fr\r\nb@x.fr\r\n");

    disk.Fill();
    ask.Log.clear();
    ask.Answers = {mrYes, mrNo};
    ASSERT_TRUE(store.OpenCampaign(folder));
    const std::string retry = campaign_text::FormatText("qsWriteToDiskError", "-> Recipients.txt|");
    ASSERT_EQ(ask.Count("message"), 2);
    EXPECT_EQ(ask.Log[0].Text, retry);
    EXPECT_EQ(ask.Log[1].Text, retry);
    EXPECT_EQ(Marks(recipients), "1.1...");
    EXPECT_TRUE(QFile::exists(received));  // no saved list holds its marks
    EXPECT_EQ(Bytes(received), "a@x.fr\r\nb@x.fr\r\n");
    EXPECT_TRUE(store.Modified());
    // The close asks; the save the disk still refuses keeps the campaign.
    ask.Log.clear();
    ask.Answers = {mrYes, mrNo};
    EXPECT_FALSE(store.QuerySaveCampaign());
    ASSERT_FALSE(ask.Log.empty());
    EXPECT_EQ(ask.Log[0].Text, campaign_text::FormatText("qsFileChanged", "Doublons"));
    EXPECT_TRUE(store.Modified());
    EXPECT_EQ(Marks(recipients), "1.1...");
    disk.Free();
    ASSERT_TRUE(store.SaveCampaign());
    EXPECT_FALSE(QFile::exists(received));
    EXPECT_EQ(Marks(recipients), "1.1...");

    store.SetCampaignModified(false);
    ASSERT_TRUE(store.OpenCampaign(folder));
    EXPECT_EQ(Marks(recipients), "1.1...");
}

// The save question counts a recipient list that is not tab-separated as a
// change: its file is written back tab-separated. An edited list counts too.
// A list whose file is kept as it is (unreadable, or holding letters the
// list cannot keep) is no change: no save would write it.
TEST(CampaignRecipients, TheSaveQuestionCountsAListToRewrite)
{
    UseShippedDictionary();
    const QString root = test_env::NewFolder("separator");
    ScriptedQuestions ask;
    TRecipientList recipients;
    ModelFiles<TRecipientContent> content(recipients);
    TCampaignStore store(Environment(root), ask, content);
    ask.Names.push_back("Virgules");
    ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
    const QString file = store.Folder() + "Recipients/Recipients.txt";
    const struct {
        const char* why;
        const char* list;
        bool edit, asked;
    } cases[] = {
        {"tab-separated, untouched", "Nom\tEmail\r\nA\ta@x.fr\r\n", false, false},
        {"semicolons", "Nom;Email\r\nA;a@x.fr\r\nB;b@x.fr\r\n", false, true},
        {"tab-separated, edited", "Nom\tEmail\r\nA\ta@x.fr\r\n", true, true},
        {"semicolons, letters kept in the file", "Nom;Email\r\n\xC5\x81ukasz;a@x.fr\r\n", false, false},
        {"a folder in its place", nullptr, false, false},
    };
    for (const auto& c : cases) {
        QFile::remove(store.Folder() + "Recipients/Recipients.tabdefkst");
        if (c.list)
            Write(file, c.list);
        else
            ASSERT_TRUE(QFile::remove(file) && QDir().mkpath(file + "/x"));
        ASSERT_EQ(content.LoadRecipientFile(file), c.list != nullptr) << c.why;
        store.SetCampaignModified(false);  // which clears the list's own flag too
        if (c.edit) {
            recipients.List().GetRow(0)->SetField(0, "Z");
            recipients.List().SetModified(true);
        }
        const int before = ask.Count("message");
        ask.Answers.push_back(mrNo);
        EXPECT_TRUE(store.QuerySaveCampaign()) << c.why;
        EXPECT_EQ(ask.Count("message") - before, c.asked ? 1 : 0) << c.why;
        if (!c.asked)
            ask.Answers.clear();
    }
}

// The list's side definition names the list's own file after a save, not
// the name the save wrote it under before moving it into place; a second
// save too, when the file it replaces is there.
TEST(CampaignRecipients, TheListDefinitionNamesTheListFile)
{
    UseShippedDictionary();
    const QString root = test_env::NewFolder("filename");
    ScriptedQuestions ask;
    TRecipientList recipients;
    ModelFiles<TRecipientContent> content(recipients);
    TCampaignStore store(Environment(root), ask, content);
    ask.Names.push_back("Automne");
    ASSERT_TRUE(store.CreateCampaign(QString(), true, false));
    const QString file = store.Folder() + "Recipients/Recipients.txt";
    Write(file, "Nom\tEmail\r\nA\ta@x.fr\r\n");
    ASSERT_TRUE(content.LoadRecipientFile(file));
    for (const char* name : {"B", "C"}) {
        recipients.List().GetRow(0)->SetField(0, name);
        recipients.List().SetModified(true);
        store.SetCampaignModified(true);
        ASSERT_TRUE(store.SaveCampaign()) << name;
        const std::string named =
            ProfileIni(store.Folder() + "Recipients/Recipients.tabdefkst").ReadString("Datalist", "Filename", "");
        EXPECT_EQ(named, cp1252::FromQString(QFileInfo(file).absoluteFilePath())) << name;
    }
    // The definition read back with the file it names.
    TRecipientList reopened;
    ASSERT_TRUE(reopened.Load(file));
    EXPECT_EQ(reopened.List().GetRow(0)->GetField(0), "C");
}

}  // namespace
