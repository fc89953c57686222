// A campaign whose last session was interrupted: opening it marks what
// "Received.txt" holds, saves the list and only then deletes the file.
#include "app/campaigns/campaign_recipients.h"
#include "campaign_test_support.h"

#include <QFile>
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

}  // namespace
