#include "app/campaigns/campaign_history.h"
#include "campaign_test_support.h"

TEST(CampaignHistory, FourLevelsRoundTrip)
{
    const std::string text = "Send history\r\n"
                             "\tSaturday 12 December 2026\r\n"
                             "\t\tSend started at 10:07:31 PM\r\n"
                             "\t\t\t120 messages sent\r\n"
                             "\t\t\t3 addresses filtered\r\n"
                             "\t\tTest send started at 10:30:00 PM\r\n"
                             "\tSunday 13 December 2026\r\n"
                             "Second root\r\n";
    THistoryTree t;
    ASSERT_TRUE(t.Parse(text));
    ASSERT_EQ(t.Roots().size(), 2u);
    const THistoryNode& root = t.Roots()[0];
    ASSERT_EQ(root.Children.size(), 2u);
    EXPECT_EQ(root.Children[0].Children.size(), 2u);
    EXPECT_EQ(root.Children[0].Children[0].Children[1].Text, "3 addresses filtered");
    EXPECT_EQ(t.Text(), text);
    // LF alone reads too; the file is written back with CR LF.
    std::string lf = text;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    THistoryTree u;
    ASSERT_TRUE(u.Parse(lf));
    EXPECT_EQ(u.Text(), text);
    t.CollapseToRoot();
    EXPECT_TRUE(t.Roots()[0].Expanded);
    EXPECT_FALSE(t.Roots()[0].Children[0].Expanded);
}

TEST(CampaignHistory, ADepthJumpIsAnError)
{
    for (const char* bad : {"Root\r\n\t\tToo deep\r\n", "\tNo root\r\n", "A\r\n\tB\r\n\t\t\tC\r\n"}) {
        THistoryTree t;
        EXPECT_FALSE(t.Parse(bad)) << bad;
        EXPECT_TRUE(t.Empty());
    }
    THistoryTree empty;
    EXPECT_TRUE(empty.Parse(""));
    EXPECT_EQ(empty.Text(), "");
}

TEST(CampaignHistory, NodeTextsInTheInterfaceLanguage)
{
    campaign_test::UseShippedDictionary();
    EXPECT_EQ(THistoryTree::DayText(QDate(2026, 12, 12)), "Saturday 12 December 2026");
    EXPECT_EQ(THistoryTree::TimeText(QTime(22, 7, 31)), "10:07:31 PM");
    EXPECT_EQ(THistoryTree::TimeText(QTime(9, 5, 1)), "9:05:01 AM");
    EXPECT_EQ(THistoryTree::SessionText(QTime(22, 7, 31), false), "Send started at 10:07:31 PM");
    SetLanguage("FR");
    EXPECT_EQ(THistoryTree::DayText(QDate(2026, 12, 12)), "samedi 12 d\xE9" "cembre 2026");
    EXPECT_EQ(THistoryTree::TimeText(QTime(9, 5, 1)), "09:05:01");
    EXPECT_EQ(THistoryTree::SessionText(QTime(9, 5, 1), true), "D\xE9" "but de l'envoi de test \xE0 09:05:01");
    SetLanguage("US");
}
