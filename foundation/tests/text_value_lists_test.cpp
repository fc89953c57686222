/*
 * Checks the lists that tally values by text, hold integers or rank counters, and the comma text
 * that turns items into one line and back. Order matters in two places: TValueList sorts equal
 * values in the order they were entered, while TCountList ranks ties in an order of its own. In
 * each list an index out of range throws EListError.
 */
#include "foundation/value_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Strings = std::vector<std::string>;

TEST(TextValueLists, ValueListTallies)
{
    TValueList list;
    EXPECT_EQ(list.AddValue("Paris", 3), 0);
    EXPECT_EQ(list.AddValue("PARIS", 2), 0);
    EXPECT_EQ(list.AddValue("\xC9vry", 1), 1);
    EXPECT_EQ(list.AddValue("\xE9VRY", 1), 1);  // accented capital matches its small letter
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetValue(0), 5);
    EXPECT_EQ(list.Total(), 7);
    // Replaces the value where AddValue would add to it, so the total goes from 7 to 7 - 2 + 10 =
    // 15.
    list.SetValue(1, 10);
    EXPECT_EQ(list.Total(), 15);
    list.Add("Paris", 4);  // the plain add does not look the text up
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Total(), 19);
    list.Delete(0);
    // Deleting takes the item's own 5 off the total: 19 - 5 = 14.
    EXPECT_EQ(list.Total(), 14);
    EXPECT_THROW(list.GetValue(5), EListError);
    EXPECT_THROW(list.SetValue(-1, 0), EListError);
    try {
        list.Strings(7);
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Index de liste hors limites (7)");
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Total(), 0);
}

TEST(TextValueLists, SortByValueIsStable)
{
    TValueList list;
    const std::pair<const char*, int> items[] = {{"A", 1}, {"B", 3}, {"C", 3}, {"D", 2}, {"E", 1}};
    for (auto [text, value] : items)
        list.AddValue(text, value);
    list.SortByValue();
    Strings order;
    for (int i = 0; i < list.Count(); ++i)
        order.push_back(list.Strings(i));
    EXPECT_EQ(order, (Strings{"B", "C", "D", "A", "E"}));
    EXPECT_EQ(list.Total(), 10);
}

TEST(TextValueLists, IntegerList)
{
    TIntegerList list(3);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetValue(2), 0);
    EXPECT_EQ(list.Add(-7), 3);
    EXPECT_EQ(list.GetValue(3), -7);
    EXPECT_THROW(list.GetValue(4), EListError);
}

TEST(TextValueLists, CountListRanks)
{
    TCountList counts(5);
    counts.Increment(3, 4);
    counts.Increment(1, 2);
    counts.Increment(4, 9);
    EXPECT_EQ(counts.GetRankedIndex(0), 4);
    EXPECT_EQ(counts.GetRankedValue(1), 4);
    // A change after a ranked read must reorder before the next one.
    counts.Increment(1, 20);
    // Counter 1 now holds 2 + 20 = 22 and passes counter 4 with 9.
    EXPECT_EQ(counts.GetRankedIndex(0), 1);
    EXPECT_EQ(counts.GetRankedValue(0), 22);
    EXPECT_EQ(counts.GetRankedValue(4), 0);
    EXPECT_THROW(counts.GetRankedIndex(5), EListError);
    EXPECT_THROW(counts.Increment(5, 1), EListError);

    // Ties come out in the order this quick sort gives (not index order):
    // with all counters equal every pass swaps what it meets.
    TCountList ties(4);
    std::vector<int> ranked;
    for (int r = 0; r < 4; ++r)
        ranked.push_back(ties.GetRankedIndex(r));
    // A stable sort would give 0, 1, 2, 3, so a change of algorithm shows here.
    EXPECT_EQ(ranked, (std::vector<int>{2, 3, 0, 1}));

    TCountList empty(0);
    EXPECT_THROW(empty.GetRankedIndex(0), EListError);
}

TEST(TextValueLists, CommaTextRoundTrip)
{
    const Strings items = {"plain", "with blank", "a,b", "say \"hi\"", "", "tab\there", "last"};
    std::string text = ToCommaText(items);
    // A blank, comma, quote or tab brings quotes around the item, and so does an empty item.
    EXPECT_EQ(text, "plain,\"with blank\",\"a,b\",\"say \"\"hi\"\"\",\"\",\"tab\there\",last");
    EXPECT_EQ(FromCommaText(text), items);
    // Blanks beside a comma are dropped, and a comma at the end adds an empty item.
    EXPECT_EQ(FromCommaText("a, b ,,c,"), (Strings{"a", "b", "", "c", ""}));
    EXPECT_EQ(FromCommaText("x y"), (Strings{"x", "y"}));
    EXPECT_TRUE(FromCommaText("").empty());
}
