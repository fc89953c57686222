// Column actions: every code on sample values, the rows they touch, keys kept
// in step, and the tagging passes.
#include <gtest/gtest.h>

#include "datalist/column_actions.h"
#include "datalist/content_kinds.h"
#include "datalist/list_file.h"

namespace {

void Fill(TDataList& list, const std::string& format, const std::vector<std::string>& rows)
{
    InstallDataListFiles();
    list.SetLineFormat(format);
    for (const auto& r : rows)
        list.AddRow(r);
}

std::vector<std::string> Column(TDataList& list, int f)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetRowCount(); ++i)
        out.push_back(list.GetRow(i)->GetField(f));
    return out;
}

std::vector<bool> Tags(TDataList& list)
{
    std::vector<bool> out;
    for (int i = 0; i < list.GetRowCount(); ++i)
        out.push_back(list.GetRow(i)->GetFlag(rfTagged));
    return out;
}

TEST(FilesColumnActions, TextCodesOnValues)
{
    struct Case {
        int Code;
        const char* In;
        const char* Out;
    } cases[] = {
        {caLower, "\xC9MILE Zola", "\xE9mile zola"},
        {caFold, "\xC9MILE Zola", "emile zola"},
        {caUpper, "\xE9mile zola", "\xC9MILE ZOLA"},
        {caCapitalise, "jEAN-pierre", "Jean-pierre"},
        {caCapitalise, "\xE9mile", "Emile"},
        {caCapitalise, "", ""},
        {caCleanEmail, " Ab..Cd@Ef..FR ", "ab.cd@ef.fr"},
        {caRemoveSeparators, "01 45-67.89,10;", "0145678910"},
    };
    for (const auto& c : cases) {
        TDataList list;
        Fill(list, "A;B", {std::string("x;") + c.In});
        ColAction(list, c.Code, 1);
        EXPECT_EQ(list.GetRow(0)->GetField(1), c.Out) << c.Code << " " << c.In;
        EXPECT_EQ(list.GetRow(0)->GetField(0), "x");
        EXPECT_TRUE(list.Modified());
    }
}

TEST(FilesColumnActions, NormaliseDates)
{
    TDataList list;
    Fill(list, "D", {"25/12/2010", "2010-12-25", "n/a"});
    ColAction(list, caNormaliseDate, 0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"25/12/2010", "25/12/2010", ""}));
    EXPECT_EQ(Tags(list), (std::vector<bool>{false, true, true}));
}

TEST(FilesColumnActions, CleanEmailFindsTheAddressColumn)
{
    TDataList list;
    Fill(list, "A;B;C", {"X;Y;Jo@Example..FR"});
    list.Fields().GetFieldDef(2)->ContentKey = MakeContentKey(ckEmail, 0);
    ColAction(list, caCleanEmail, -1);
    EXPECT_EQ(list.GetRow(0)->GetField(2), "jo@example.fr");

    TDataList none;
    Fill(none, "A;B", {"X;Jo@Example..FR"});
    none.SetModified(false);
    ColAction(none, caCleanEmail, -1);
    EXPECT_EQ(none.GetRow(0)->GetField(1), "Jo@Example..FR");
    EXPECT_FALSE(none.Modified());
    ColAction(none, caUpper, -1);   // -1 is no field for the other codes
    EXPECT_EQ(none.GetRow(0)->GetField(0), "X");
}

// A text action changes the rows the caller passes (the grid's selection),
// and every row of the list, filtered out or not, when it passes none.
TEST(FilesColumnActions, TextCodesTouchTheGivenRowsOnly)
{
    TDataList list;
    Fill(list, "A", {"a", "b", "c"});
    list.GetRow(2)->SetFlag(rfFiltered, false);
    TRowList shown(&list);
    shown.Add(list.GetRow(1));
    ColAction(list, caUpper, 0, &shown);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"a", "B", "c"}));
    ColAction(list, caUpper, 0, nullptr);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"A", "B", "C"}));
    ColAction(list, caNormaliseDate, 0, &shown);
    EXPECT_EQ(Tags(list), (std::vector<bool>{false, true, false}));
}

TEST(FilesColumnActions, InPlaceChangesKeepTheKeyListInStep)
{
    TDataList list;
    Fill(list, "A", {"paris", "Paris", "lyon", "LYON", "brest"});
    ColAction(list, caKeyValue, 0);
    ASSERT_EQ(list.KeyFieldIndex(), 0);
    EXPECT_EQ(list.KeyList().GetCount(), 3);
    ColAction(list, caRemoveSeparators, 0);   // no change: keys stay
    ColAction(list, caUpper, 0);
    ASSERT_EQ(list.KeyList().GetCount(), 3);
    int pos = -1;
    ASSERT_TRUE(list.KeyList().Find("PARIS", pos));
    EXPECT_EQ(list.KeyList().GetItem(pos)->Count(), 2);

    // Shortening the keyed values merges keys.
    ColAction(list, caKeyFirstLetter, 0);
    EXPECT_EQ(list.KeySpec().Kind, kkLeft);
    EXPECT_EQ(list.KeyList().GetCount(), 3);   // P, L, B
    ColAction(list, caKeyLength, 0);
    ASSERT_TRUE(list.KeyList().Find("005", pos));
    EXPECT_EQ(list.KeyList().GetItem(pos)->Count(), 3);   // PARIS, PARIS, BREST
    ColAction(list, caKeyEveryWord, 0);
    EXPECT_EQ(list.KeySpec().Kind, kkEveryWord);
}

TEST(FilesColumnActions, TaggingPasses)
{
    TDataList dup;
    Fill(dup, "A", {"a", "A", "b", ""});
    ColAction(dup, caTagDuplicates, 0);
    std::vector<bool> t = Tags(dup);
    EXPECT_NE(t[0], t[1]);   // one of a / A
    EXPECT_FALSE(t[2]);
    EXPECT_FALSE(t[3]);      // first in sorted order: keeps its tag
    dup.GetRow(3)->SetFlag(rfTagged, true);
    ColAction(dup, caTagDuplicates, 0);
    EXPECT_TRUE(dup.GetRow(3)->GetFlag(rfTagged));

    TDataList uniq;
    Fill(uniq, "A", {"x", "x", "y"});
    uniq.GetRow(0)->SetFlag(rfTagged, true);
    uniq.GetRow(1)->SetFlag(rfTagged, true);
    ColAction(uniq, caTagUnique, 0);
    EXPECT_TRUE(uniq.GetRow(2)->GetFlag(rfTagged));
    EXPECT_EQ(int(uniq.GetRow(0)->GetFlag(rfTagged)) + int(uniq.GetRow(1)->GetFlag(rfTagged)), 1);

    TDataList empty;
    Fill(empty, "A;B", {"1;", "2;x", "3;"});
    ColAction(empty, caTagEmpty, 1);
    EXPECT_EQ(Tags(empty), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(empty.GetFlagCount(rfTagged), 2);

    TagRows(empty, tmInvert);
    EXPECT_EQ(Tags(empty), (std::vector<bool>{false, true, false}));
    TagRows(empty, tmDelete);
    EXPECT_EQ(empty.GetRowCount(), 0);
    for (int bit = 0; bit < 4; ++bit)
        EXPECT_EQ(empty.GetFlagCount(bit), 0);
}

TEST(FilesColumnActions, TagDuplicatesThenDeleteKeepsEachFirstOccurrence)
{
    // Rows inserted at the top are made after the rows below them, so list
    // order and the order the rows were made in disagree.
    TDataList list;
    Fill(list, "A;N", {});
    const char* values[] = {"b@x.fr", "a@x.fr", "B@X.FR", "c@x.fr", "a@x.fr", "", "b@x.fr", "A@x.fr", ""};
    for (int k = 8; k >= 0; --k)
        list.InsertRow(0, std::string(values[k]) + ";" + std::to_string(k));
    ColAction(list, caTagDuplicates, 0);
    TRowList tagged(&list);
    list.Rows().CopyRowsByFlags(tagged, RowFlagBit(rfTagged), false, false);
    TagRows(list, tmDelete, &tagged);
    EXPECT_EQ(Column(list, 1), (std::vector<std::string>{"0", "1", "3", "5", "8"}));
}

TEST(FilesColumnActions, OrderByFrequencyAndUnknownCodes)
{
    TDataList list;
    Fill(list, "A", {"b", "a", "b", "c", "b", "a"});
    ColAction(list, caOrderByFrequency, 0);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"b", "b", "b", "a", "a", "c"}));
    list.SetModified(false);
    for (int code : {0, 12, 18, 21, 23, 99})
        ColAction(list, code, 0);
    EXPECT_FALSE(list.Modified());
}

}  // namespace
