// The developer tool's generator of synthetic tracking results.
#include "app/shell/core/dev_tools.h"
#include "foundation/digests.h"

#include <gtest/gtest.h>

namespace {
TSyntheticInput Input()
{
    TSyntheticInput in;
    in.Emails = {"ann@example.org", "bob@example.org"};
    in.LinkIds = {-1, 3};
    in.Positions = {{"48.85", "2.35", "Paris", "75", "FR"}};
    in.StartUtc = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    return in;
}
}  // namespace

TEST(SyntheticResults, EmptySetsAreRefused)
{
    std::mt19937 rng(1);
    TSyntheticResult out;
    for (auto [clear, key] : {std::pair<void (*)(TSyntheticInput&), const char*>{[](TSyntheticInput& i) { i.Emails.clear(); }, "qsDevNoRecipient"},
                              {[](TSyntheticInput& i) { i.LinkIds.clear(); }, "qsDevNoTrackedLink"},
                              {[](TSyntheticInput& i) { i.Positions.clear(); }, "qsDevNoPosition"}}) {
        TSyntheticInput in = Input();
        clear(in);
        EXPECT_EQ(GenerateSyntheticResults(in, rng, out), key);
        EXPECT_TRUE(out.Lines.empty());
    }
}

TEST(SyntheticResults, HourRoundsAndLines)
{
    std::mt19937 rng(7);
    TSyntheticResult out;
    TSyntheticInput in = Input();
    in.MinInHour = 4;
    in.MaxInHour = 4;  // exactly four: five events apart by 900 s written as 14 min 0 s, the minute lowered
    ASSERT_EQ(GenerateSyntheticResults(in, rng, out), "");
    EXPECT_EQ(out.Rounds, 721);
    EXPECT_EQ(out.Lines.size(), 721u * 5);
    EXPECT_EQ(out.Digests.size(), out.Lines.size());
    // The first event at 9:14, the fifth at 10:10.
    EXPECT_EQ(out.Lines[0].substr(0, 12), "202603020914");
    EXPECT_EQ(out.Lines[4].substr(0, 12), "202603021010");
    const std::string& line = out.Lines[0];
    const std::string digest = out.Digests[0].second;
    EXPECT_EQ(digest, MD5Base64(Input().Emails[size_t(out.Digests[0].first)]));
    EXPECT_NE(line.find("\t" + digest + "\t"), std::string::npos);
    EXPECT_TRUE(line.ends_with("\tParis\t2.35\t48.85\t75\tFR"));
    // The next hour starts 59:59.999 later: its first event at 10:13:59.999.
    EXPECT_EQ(out.Lines[5].substr(0, 12), "202603021013");

    // No events at all when the hour's count is zero.
    in.MinInHour = 0;
    in.MaxInHour = 1;
    ASSERT_EQ(GenerateSyntheticResults(in, rng, out), "");
    EXPECT_TRUE(out.Lines.empty());
    EXPECT_EQ(out.Rounds, 721);
}
