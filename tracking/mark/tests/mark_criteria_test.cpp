#include "datalist/data_list.h"
#include "tracking/mark/mark_criteria.h"

#include <gtest/gtest.h>

namespace {

// Email;MD5: a opened and clicked link 0, b only opened (virtually too),
// c clicked link 0 twice, d has no hit; e is hidden by the filters and tagged.
std::unique_ptr<TDataList> People()
{
    auto list = std::make_unique<TDataList>();
    list->SetSplitChar(';');
    list->Fields().Add()->Name = "Email";
    list->Fields().Add()->Name = "MD5";
    for (const char* line : {"a@x.fr;AAA", "b@x.fr;BBB", "c@x.fr;CCC", "d@x.fr;DDD", "e@x.fr;AAA"})
        list->AddRow(line);
    for (int i = 0; i < 5; ++i)
        list->GetRow(i)->SetFlags(i == 4 ? 2 : 1 | 2);  // every row tagged; e not kept by the filters
    return list;
}

// The results as the main window holds them: the rows of the results file,
// in its order, in a data list.
std::unique_ptr<TDataList> Results()
{
    std::vector<TResultRow> rows = {
        {"202607011000", "aaa", "-1", "0", {}, {}, {}, {}, {}}, {"202607011001", "AAA", "0", "0", {}, {}, {}, {}, {}},
        {"202607011000", "BBB", "-1", "0", {}, {}, {}, {}, {}}, {"202607011100", "BBB", "-1", "1", {}, {}, {}, {}, {}},
        {"202607011000", "CCC", "0", "0", {}, {}, {}, {}, {}},  {"202607021000", "CCC", "0", "0", {}, {}, {}, {}, {}},
    };
    std::sort(rows.begin(), rows.end(), ResultRowLess);
    auto list = std::make_unique<TDataList>();
    list->SetSplitChar('\t');
    list->SetLineFormat(kResultsLineFormat);
    for (const TResultRow& r : rows)
        list->AddRow(r.DT + '\t' + r.MD5 + '\t' + r.UID + '\t' + r.Virtual + "\t\t\t\t\t");
    return list;
}

std::string Tagged(TDataList& list)
{
    std::string out;
    for (int i = 0; i < list.GetRowCount(); ++i)
        out += list.GetRow(i)->GetFlag(1) ? char('a' + i) : '.';
    return out;
}

TEST(MarkCriteria, MarkingTable)
{
    const TMarkCriterion opened{-1, true, mcAtLeast, 0}, link0{0, true, mcAtLeast, 0};
    struct Case {
        std::vector<TMarkCriterion> criteria;
        bool orMode;
        const char* tagged;  // e keeps its tag: it is not kept by the filters
    } cases[] = {
        {{{-1, false, mcAtLeast, 0}}, false, "....e"},
        {{opened, link0}, false, "a...e"},
        {{opened, link0}, true, "abc.e"},
        {{{0, true, mcLessThan, 0}}, false, ".b..e"},  // d has no hit at all: never qualifies
        {{{-1, true, mcExactly, 1}}, false, ".b..e"},  // virtual openings count too
        {{{0, true, mcMoreThan, 0}}, false, "..c.e"},
        {{{0, true, mcDifferent, 1}}, false, "ab..e"},
    };
    const std::unique_ptr<TDataList> results = Results();
    for (const Case& c : cases) {
        auto list = People();
        ApplyCriteria(*list, 1, c.criteria, c.orMode, *results, nullptr);
        EXPECT_EQ(Tagged(*list), c.tagged);
    }
}

TEST(MarkCriteria, MapModeHandsRowsOverAndKeepsTags)
{
    struct TMap : TMapStatsTarget {
        std::string Log;
        void BeginStatsRows() override { Log += "["; }
        void AddStatsRow(TRow* row) override { Log += row->GetField(0).substr(0, 1); }
        void EndStatsRows() override { Log += "]"; }
    } map;
    auto list = People();
    const std::unique_ptr<TDataList> results = Results();
    EXPECT_EQ(ApplyCriteria(*list, 1, {{0, true, mcAtLeast, 0}}, false, *results, &map), 2);
    EXPECT_EQ(map.Log, "[ac]");
    EXPECT_EQ(Tagged(*list), "abcde");
}

TEST(MarkCriteria, RememberedCriteriaFollowTheTrackedEntries)
{
    TTrackedLinks links;
    links.Clear(false, 1);
    links.TrackLink("http://exemple.fr/a", false);
    links.TrackLink("http://exemple.fr/u", true);
    links.TrackLink("http://exemple.fr/b", false);
    links.UntrackLink("http://exemple.fr/b");
    TMarkMemory memory;
    memory.Criteria = {{0, true, mcExactly, 3}, {7, true, mcAtLeast, 0}};
    const std::vector<TMarkCriterion> c = CriteriaForLinks(links, memory);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].LinkId, -1);
    EXPECT_FALSE(c[0].Enabled);
    EXPECT_TRUE(c[1].Enabled);
    EXPECT_EQ(c[1].Value(), 4);
    EXPECT_EQ(c[2].LinkId, 1);
    EXPECT_EQ(c[2].Comparison, mcAtLeast);
}

}  // namespace
