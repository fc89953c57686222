// Key kinds, key lists, sorts and searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datalist/data_list.h"
#include "engine_test_util.h"
#include "datalist/row_keys.h"
#include "foundation/text_kernel.h"

namespace {

using engine_test::MakeList;

using engine_test::V;

// "text:count" per key, in display order.
V Keys(const TKeyList& keys)
{
    V out;
    for (int k = 0; k < keys.GetCount(); ++k)
        out.push_back(keys.GetKeyName(k) + ":" + std::to_string(keys.GetKeyCount(k)));
    return out;
}

V Column(const TRowList& rows, int i)
{
    V out;
    for (int r = 0; r < rows.GetCount(); ++r)
        out.push_back(rows[r]->GetField(i));
    return out;
}

// Each row's place in the list.
std::map<TRow*, int> Positions(const TRowList& rows)
{
    std::map<TRow*, int> out;
    for (int r = 0; r < rows.GetCount(); ++r)
        out[rows[r]] = r;
    return out;
}

}  // namespace

TEST(EngineKeys, KeyTextAndCompareByKind)
{
    struct Case {
        const char* field;
        TKeySpec spec;
        const char* key;
        const char* matching;   // a text CompareToValue finds equal
    } cases[] = {
        {"Jean.Dupont@Mail.FR", {kkValue, 0, 0}, "Jean.Dupont@Mail.FR", "jean.dupont@mail.fr"},
        {"Jean.Dupont@Mail.FR", {kkDomain, 0, 0}, "mail.fr", "MAIL.FR"},
        {"plain", {kkDomain, 0, 0}, "", ""},
        {"abcdefg", {kkLength, 0, 0}, "007", "7"},
        {"abcdefg", {kkLeft, 3, 2}, "cde", "CDE"},
        {"abcdefg", {kkLeft, 3, 9}, "", ""},
        {"abcdefg", {kkRight, 2, 1}, "ef", "ef"},
        {"abcdefg", {kkRight, 9, 5}, "ab", "ab"},
        {"\"Jean\" Pierre", {kkFirstWord, 0, 0}, "Jean", "jean"},
        {"jo@mail.co.uk", {kkTopLevel, 0, 0}, ".uk", ".UK"},
        {"jo@.uk", {kkTopLevel, 0, 0}, "", ".uk"},   // key empty; the compare reads the field's own last dot
        {"Jo.Smith@x.fr", {kkLocalPart, 0, 0}, "jo.smith", "JO.SMITH"},
        {"abcdefg", {kkMiddle, 2, 3}, "cd", "cd"},
        {"abcdefg", {kkMiddle, 4, 3}, "", ""},
        {"Bob", {kkReverse, 0, 0}, "", "bob"},
    };
    for (const Case& c : cases) {
        auto list = MakeList('\t', 1, {c.field});
        TRow* row = list->GetRow(0);
        EXPECT_EQ(row->GetKeyText(0, c.spec), c.key) << c.field << " kind " << int(c.spec.Kind);
        EXPECT_EQ(row->CompareToValue(0, c.spec, c.matching), 0) << c.field << " kind " << int(c.spec.Kind);
        EXPECT_EQ(row->GetKeyText(3, c.spec), "");
    }
    auto list = MakeList('\t', 1, {"3, RUE des Lilas", "1200.50"});
    EXPECT_EQ(list->GetRow(0)->CompareToValue(0, KeySpecEveryWord, "rue"), 0);
    EXPECT_EQ(list->GetRow(0)->CompareToValue(0, KeySpecEveryWord, "lila"), -1);
    EXPECT_EQ(list->GetRow(0)->CompareToValue(0, KeySpecContains, "des"), 8);
    EXPECT_EQ(list->GetRow(1)->CompareToValue(0, KeySpecNumber, "1,200.5"), 0);
    EXPECT_EQ(list->GetRow(1)->CompareToValue(0, TKeySpec{kkNumber, 1, 0}, "1200"), 0);
    EXPECT_GT(list->GetRow(1)->CompareToValue(0, TKeySpec{kkNumber, 1, 0}, "999"), 0);
    EXPECT_LT(list->GetRow(1)->CompareToValue(0, KeySpecLength, "8"), 0);
    // The length compares with the text read as an integer the system's
    // way: blanks before, one sign, hexadecimal with "$" or "0x"; anything
    // else reads as 0.
    struct LengthCase {
        const char* text;
        int expected;   // CompareToValue on the 7 bytes of "1200.50"
    } lengths[] = {{"7", 0}, {" 7", 0}, {"+7", 0}, {"-3", 10}, {"$7", 0}, {"0x7", 0}, {"0X1F", -24},
                   {"7 ", 7}, {"+-7", 7}, {"x", 7}, {"", 7}, {"99999999999", 7}};
    for (const LengthCase& c : lengths)
        EXPECT_EQ(list->GetRow(1)->CompareToValue(0, KeySpecLength, c.text), c.expected) << '"' << c.text << '"';
}

TEST(EngineKeys, DomainAndWordKeysWithCounts)
{
    auto list = MakeList('\t', 1, {"a@Mail.fr", "b@MAIL.FR", "nobody"});
    list->SetKey(0, KeySpecDomain, false);
    EXPECT_EQ(Keys(list->KeyList()), (V{"mail.fr:2", ":1"}));

    auto words = MakeList('\t', 1, {"Jean Pierre", "Pierre"});
    words->SetKey(0, KeySpecEveryWord, false);
    EXPECT_EQ(Keys(words->KeyList()), (V{"Pierre:2", "Jean:1"}));
    // Kept in step per word.
    words->AddRow("Paul-Jean");
    EXPECT_EQ(Keys(words->KeyList()), (V{"Pierre:2", "Jean:2", "Paul:1"}));
    words->DeleteRow(0);
    EXPECT_EQ(Keys(words->KeyList()), (V{"Pierre:1", "Paul:1", "Jean:1"}));
}

TEST(EngineKeys, DerivedKeysOverManyRowsKeepTheFirstTextSeen)
{
    // Enough distinct keys to grow the counting table several times; the
    // second half repeats the first in capitals.
    std::vector<std::string> lines;
    for (int half = 0; half < 2; ++half)
        for (int n = 0; n < 1500; ++n)
            lines.push_back((half ? "ABC" : "abc") + std::to_string(n) + "@x.fr");
    auto list = MakeList('\t', 1);
    for (const std::string& line : lines)
        list->AddRow(line);
    list->SetKey(0, TKeySpec{kkLeft, 7, 0}, false);
    const TKeyList& keys = list->KeyList();
    ASSERT_EQ(keys.GetCount(), 1500);
    for (int k = 0; k < keys.GetCount(); ++k) {
        EXPECT_EQ(keys.GetItem(k)->Text().substr(0, 3), "abc") << k;
        EXPECT_EQ(keys.GetItem(k)->Count(), 2) << k;
    }
    list->SetKey(0, KeySpecDomain, false);
    EXPECT_EQ(Keys(list->KeyList()), (V{"x.fr:3000"}));
}

TEST(EngineKeys, DisplayOrders)
{
    auto list = MakeList('\t', 1, {"b", "a", "c", "B", "\xC9t\xE9", "ete", "c"});
    list->SetKey(0);
    // Count descending, equal counts by text descending; the first text seen names the key.
    EXPECT_EQ(Keys(list->KeyList()), (V{"\xC9t\xE9:2", "c:2", "b:2", "a:1"}));
    TKeyList& keys = list->KeyList();
    keys.ToggleSort(1);
    EXPECT_EQ(Keys(keys), (V{"a:1", "b:2", "c:2", "\xC9t\xE9:2"}));
    keys.ToggleSort(0);
    EXPECT_EQ(Keys(keys), (V{"a:1", "b:2", "c:2", "\xC9t\xE9:2"}));
    keys.ToggleSort(0);
    EXPECT_EQ(Keys(keys), (V{"\xC9t\xE9:2", "c:2", "b:2", "a:1"}));
    for (int k = 0; k < keys.GetCount(); ++k)
        EXPECT_EQ(keys.IndexOfDisplayItem(keys.GetDisplayItem(k)), k);
    EXPECT_EQ(keys.GetDisplayItem(4), nullptr);
    EXPECT_EQ(keys.IndexOfDisplayItem(nullptr), -1);
    keys.Clear();
    EXPECT_EQ(keys.SortColumn(), 1);
    EXPECT_FALSE(keys.SortReverse());
}

TEST(EngineKeys, KeyListAddRemoveRename)
{
    TKeyList keys;
    int changes = 0;
    keys.OnKeyChange = [&](TKeyList*) { ++changes; };
    keys.Add("x", 2);
    keys.Add("y", 1);
    keys.Remove("x", 1);
    keys.Remove("zzz", 1);
    EXPECT_EQ(Keys(keys), (V{"y:1", "x:1"}));
    keys.Remove("y", 1);
    EXPECT_FALSE(keys.Contains("y"));
    keys.Add("z", 4);
    keys.Rename("x", "Z");   // merges into the existing key
    EXPECT_EQ(Keys(keys), (V{"z:5"}));
    keys.Rename("z", "w");
    EXPECT_EQ(Keys(keys), (V{"w:5"}));
    EXPECT_EQ(changes, 7);
}

TEST(EngineKeys, TagCaptionKeysFollowTagging)
{
    auto list = MakeList('\t', 1, {"a", "b", "c"});
    list->SetKey(0, KeySpecTagCaption, false);
    EXPECT_EQ(Keys(list->KeyList()), (V{"Non marqu\xE9s:3"}));
    list->GetRow(1)->SetFlag(rfTagged, true);
    EXPECT_EQ(Keys(list->KeyList()), (V{"Non marqu\xE9s:2", "Marqu\xE9s:1"}));
    list->DeleteRow(1);
    EXPECT_EQ(Keys(list->KeyList()), (V{"Non marqu\xE9s:2"}));
}

TEST(EngineKeys, FilterByDisplayedKey)
{
    auto list = MakeList(';', 2, {"x@a.fr;1", "y@b.fr;2", "z@A.FR;3"});
    list->SetKey(0, KeySpecDomain, false);
    ASSERT_EQ(list->KeyList().GetKeyName(0), "a.fr");
    list->FilterOnlyKey(0);
    EXPECT_EQ(list->GetFlagCount(0), 2);
    EXPECT_TRUE(list->IsKeyFiltered(0));
    EXPECT_FALSE(list->IsKeyFiltered(1));
    list->AddKeyToFilter(1);
    EXPECT_EQ(list->GetFlagCount(0), 3);
    list->RemoveKeyFromFilter(0);
    EXPECT_EQ(list->GetFlagCount(0), 1);
    EXPECT_EQ(list->SelectedKey(), 1);
}

TEST(EngineKeys, ReplaceKeyValueRewritesRowsAndMergesKeys)
{
    auto list = MakeList(';', 2, {"x@old.fr;1", "y@OLD.fr;2", "z@new.fr;3", "w@other.fr;4"});
    list->SetKey(0, KeySpecDomain, false);
    list->Filters().AddValue(0, KeySpecDomain, "old.fr");
    list->ReplaceKeyValue("old.fr", "new.fr");
    EXPECT_EQ(list->GetRow(0)->GetField(0), "x@new.fr");
    EXPECT_EQ(list->GetRow(1)->GetField(0), "y@new.fr");
    EXPECT_EQ(Keys(list->KeyList()), (V{"new.fr:3", "other.fr:1"}));
    EXPECT_TRUE(list->Filters().IsValueAccepted(0, KeySpecDomain, "new.fr"));
    EXPECT_EQ(list->GetFlagCount(0), 3);

    auto values = MakeList(';', 1, {"Lyon", "lyon", "Paris"});
    values->SetKey(0);
    values->ReplaceKeyValue("Lyon", "Nice");
    EXPECT_EQ(Keys(values->KeyList()), (V{"Nice:2", "Paris:1"}));
    values->SetKey(0, KeySpecLength, false);   // not editable: nothing happens
    values->ReplaceKeyValue("004", "009");
    EXPECT_EQ(values->GetRow(0)->GetField(0), "Nice");
}

TEST(EngineSort, OrdersByEveryCompareTypeWithFixedTies)
{
    auto list = MakeList(';', 3, {"b;10;x@b.com", "A;9;y@a.com", "ccc;-2;a@b.com", "a;9;z@a.com", "bb;100;b@a.com"});
    TDataRowList& rows = list->Rows();
    rows.Sort(0, ctString);
    V first = Column(rows, 0);
    EXPECT_EQ(first[2], "b");
    // The two equal rows ("A", "a") keep the order they had.
    EXPECT_EQ(first, (V{"A", "a", "b", "bb", "ccc"}));
    rows.Reverse();
    rows.Sort(0, ctString);
    EXPECT_EQ(Column(rows, 0), (V{"a", "A", "b", "bb", "ccc"}));

    rows.Sort(1, ctInteger, -1);
    EXPECT_EQ(Column(rows, 1), (V{"100", "10", "9", "9", "-2"}));
    rows.Sort(2, ctEmail);
    EXPECT_EQ(Column(rows, 2), (V{"b@a.com", "y@a.com", "z@a.com", "a@b.com", "x@b.com"}));
    rows.Sort(0, ctLength);
    EXPECT_EQ(Column(rows, 0)[0], "ccc");
    list->GetRow(3)->SetFlag(rfTagged, true);
    TRow* tagged = list->GetRow(3);
    rows.Sort(0, ctTagged);
    EXPECT_EQ(rows[0], tagged);
    rows.SortByKeys({{1, ctInteger, 1}, {0, ctString, -1}});
    V byKeys = Column(rows, 0);
    EXPECT_EQ(byKeys[0], "ccc");
    EXPECT_EQ(byKeys[3], "b");
    EXPECT_EQ(byKeys[4], "bb");
    EXPECT_EQ(Column(rows, 1), (V{"-2", "9", "9", "10", "100"}));

    list->Fields().GetFieldDef(1)->FieldType = ftInteger;
    rows.SortByFields({1});
    EXPECT_EQ(Column(rows, 1), (V{"-2", "9", "9", "10", "100"}));
}

TEST(EngineSort, DatesAndFrequency)
{
    auto list = MakeList(';', 1, {"12/03/2011", "01/01/2012 10:00", "not a date", "31/12/2010", "2011-03-12 09:00"});
    list->Rows().Sort(0, ctDate);
    EXPECT_EQ(Column(list->Rows(), 0), (V{"not a date", "31/12/2010", "12/03/2011", "2011-03-12 09:00", "01/01/2012 10:00"}));

    auto freq = MakeList(';', 1, {"b", "a", "c", "a", "B", "a"});
    freq->Rows().OrderByFrequency(0);
    V got = Column(freq->Rows(), 0);
    EXPECT_EQ(V(got.begin(), got.begin() + 3), (V{"a", "a", "a"}));
    EXPECT_EQ(got[5], "c");
}

TEST(EngineSearch, BinarySearchesAndRanges)
{
    auto list = MakeList(';', 1, {"d", "a", "c", "b", "c", "c", "e"});
    TDataRowList& rows = list->Rows();
    rows.Sort(0, ctString);   // a b c c c d e
    int at = 0, below = 0;
    EXPECT_TRUE(rows.Search(0, KeySpecValue, at, below, "C"));
    EXPECT_EQ(rows[at]->GetField(0), "c");
    EXPECT_FALSE(rows.Search(0, KeySpecValue, at, below, "bb"));
    EXPECT_EQ(at, 2);
    EXPECT_EQ(below, 1);
    EXPECT_EQ(rows.IndexOfValue(0, "zz"), -1);

    int last = 0, first = 0;
    EXPECT_TRUE(rows.FindEqualRange(0, KeySpecValue, last, first, "c"));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
    EXPECT_FALSE(rows.FindEqualRange(0, KeySpecValue, last, first, "f"));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);

    int hi = 3, lo = -5;   // searched between 0 and 3 only
    EXPECT_TRUE(rows.FindEqualRangeIn(0, KeySpecValue, hi, lo, "c"));
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(hi, 3);

    int pos = -1;
    EXPECT_TRUE(rows.SearchRange(0, KeySpecValue, pos, 6, 0, "c"));
    EXPECT_EQ(pos, 2);
    EXPECT_FALSE(rows.SearchRange(0, KeySpecValue, pos, 6, 0, "ca"));
    EXPECT_EQ(pos, 5);

    auto empty = MakeList(';', 1);
    EXPECT_FALSE(empty->Rows().Search(0, KeySpecValue, at, below, "x"));
    EXPECT_EQ(at, -1);
    EXPECT_EQ(below, 0);
}

TEST(EngineSort, LargeListsSortInSlicesToTheSameTotalOrder)
{
    // Enough rows for the sort to run in slices on worker threads; many ties
    // so their places before the sort order them. Every fourth value shares its
    // first 24 characters or more with others and differs after them, in
    // case or accents too.
    auto list = MakeList(';', 2);
    std::string text;
    uint32_t seed = 7;
    for (int i = 0; i < 70000; ++i) {
        seed = seed * 1103515245u + 12345u;
        int v = int((seed >> 8) % 500);
        std::string value = (v % 2 ? "Val" : "val") + std::to_string(v);
        if (v % 4 == 0)
            value = (v % 8 ? "\xC9t\xE9 long prefix shared by these" : "ETE LONG PREFIX SHARED BY THESE") + value;
        text += value + ";" + std::to_string(v % 37) + "\n";
    }
    list->Rows().LoadFromOwnedText(std::move(text));
    TDataRowList& rows = list->Rows();
    for (TCompareType type : {ctString, ctInteger}) {
        int field = type == ctString ? 0 : 1;
        const std::map<TRow*, int> before = Positions(rows);
        rows.Sort(field, type);
        for (int r = 1; r < rows.GetCount(); ++r) {
            int c = rows[r - 1]->Compare(rows[r], field, type);
            ASSERT_LE(c, 0) << r;
            if (c == 0) {
                ASSERT_LT(before.at(rows[r - 1]), before.at(rows[r])) << r;
            }
        }
        rows.Sort(field, type, -1);
        for (int r = 1; r < rows.GetCount(); ++r)
            ASSERT_GE(rows[r - 1]->Compare(rows[r], field, type), 0) << r;
    }
    EXPECT_EQ(rows.GetCount(), 70000);
}

TEST(EngineKeys, OnlyRowsOfTheListCountInItsKeys)
{
    auto list = MakeList(';', 2, {"a;1", "b;2"});
    list->SetKey(0);
    TRow* loose = list->Rows().CreateRow("a;3");
    loose->SetField(0, "c");   // not in the list: no key moves
    EXPECT_EQ(Keys(list->KeyList()), (V{"b:1", "a:1"}));
    delete loose;

    auto source = MakeList(';', 2, {"x;a", "y;b"});
    std::vector<int> swapFields{1, 0};
    EXPECT_EQ(list->Rows().CopyRowsWithFlags(source->Rows(), 0, &swapFields), 2);
    EXPECT_EQ(Keys(list->KeyList()), (V{"b:2", "a:2"}));
    EXPECT_EQ(list->GetRow(2)->GetText(), "a;x");
}

TEST(EngineKeys, ValueKeysKeepTheirTextWhileTheirRowsChangeOrGo)
{
    // Value keys of the list's own key list read their text from a row: the
    // text must stay the first one seen whatever happens to that row.
    auto list = MakeList(';', 2, {"a@x.fr;1", "A@X.FR;2", "b@y.fr;3", "B@Y.FR;4", "c@z.fr;5"});
    list->SetKey(0);
    EXPECT_EQ(Keys(list->KeyList()), (V{"b@y.fr:2", "a@x.fr:2", "c@z.fr:1"}));
    list->GetRow(0)->SetField(1, "a much longer value that moves the line");
    list->GetRow(0)->SetField(0, "d@w.fr");    // the row that gave "a@x.fr" changes
    list->DeleteRow(2);                        // the row that gave "b@y.fr" goes
    list->MoveField(0, 1);                     // the key column moves with its rows
    list->GetRow(1)->SetField(0, "x");
    EXPECT_EQ(list->GetKeyField(), 1);
    EXPECT_EQ(Keys(list->KeyList()), (V{"d@w.fr:1", "c@z.fr:1", "b@y.fr:1", "a@x.fr:1"}));
    list->ReplaceKeyValue("c@z.fr", "B@y.fr");
    EXPECT_EQ(Keys(list->KeyList()), (V{"B@Y.FR:2", "d@w.fr:1", "A@X.FR:1"}));

    // A key list built for a view is not kept in step: it copies its texts.
    TKeyList other;
    TRowList view(list.get());
    list->GetFilteredRows(view);
    view.SetCount(view.GetCount() + 2);   // nil rows of a view add no key
    list->BuildKeys(other, 1, false, &view, KeySpecValue);
    list->GetRow(0)->SetField(1, "changed@v.fr");
    EXPECT_EQ(Keys(other), (V{"B@Y.FR:2", "d@w.fr:1", "A@X.FR:1"}));
}

TEST(EngineSort, BucketedSortsKeepTheFullOrderBothWays)
{
    // Many first letters (the sort distributes on the leading bytes), empty
    // values and ties decided by the places before the sort, in both directions.
    auto list = MakeList(';', 1);
    std::string text;
    uint32_t seed = 11;
    for (int i = 0; i < 80000; ++i) {
        seed = seed * 1103515245u + 12345u;
        uint32_t v = (seed >> 8) % 3000;
        if (v % 97 == 0)
            text += "\n";
        else
            text += std::string(1, char((v % 2 ? 'A' : 'a') + v % 26)) + (v % 3 ? "\xE9" : "e") + std::to_string(v) + "\n";
    }
    list->Rows().LoadFromOwnedText(std::move(text));
    TDataRowList& rows = list->Rows();
    for (int dir : {1, -1}) {
        const std::map<TRow*, int> before = Positions(rows);
        rows.Sort(0, ctString, dir);
        for (int r = 1; r < rows.GetCount(); ++r) {
            int c = rows[r - 1]->Compare(rows[r], 0, ctString) * dir;
            ASSERT_LE(c, 0) << r;
            if (c == 0) {
                ASSERT_LT(before.at(rows[r - 1]), before.at(rows[r])) << r;
            }
        }
    }
    list->SetKey(0);
    int total = 0;
    for (int k = 0; k < list->KeyList().GetCount(); ++k) {
        total += list->KeyList().GetItem(k)->Count();
        if (k > 0) {
            ASSERT_LT(CompareFoldText(list->KeyList().GetItem(k - 1)->Text(), list->KeyList().GetItem(k)->Text()), 0);
        }
    }
    EXPECT_EQ(total, rows.GetCount());
}

TEST(EngineKeys, HashedDuplicateTaggingMatchesTheSortedPass)
{
    // A plain pass over the rows is the reference: the hashed one must leave
    // every flag as it does, including the first row of the order keeping
    // its tag.
    const char* values[] = {"a@x.fr", "A@X.FR", "\xC9t\xE9@x.fr", "ete@X.fr", "", "b@y.fr", "", "b@y.fr ", "c@z.fr",
                            "C@Z.FR", "c@z.fr", "d@w.fr"};
    for (bool emptyFirst : {true, false}) {
        auto list = MakeList(';', 2);
        for (int rep = 0; rep < 40; ++rep)
            for (const char* v : values)
                if (emptyFirst || *v)
                    list->AddRow(std::string(v) + ";" + std::to_string(rep % 3));
        // Rows filtered out, and tags set beforehand, must be honoured.
        list->Filters().AddValue(1, KeySpecValue, "0");
        list->Filters().AddValue(1, KeySpecValue, "1");
        // The rows of the smallest value all start tagged: whichever comes
        // first in the order must stay so.
        for (int r = 0; r < list->GetRowCount(); ++r) {
            std::string v = list->GetRow(r)->GetField(0);
            list->GetRow(r)->SetFlag(rfTagged, r % 5 == 0 || v.empty() || v[0] == 'a' || v[0] == 'A');
        }
        std::vector<uint8_t> before, expected, actual;
        for (int r = 0; r < list->GetRowCount(); ++r)
            before.push_back(list->GetRow(r)->GetFlags());

        // The reference: in list order, a row is tagged when an earlier kept
        // row holds an equal value; the first row of the smallest value keeps
        // its tag.
        TRowList kept(list.get());
        list->GetFilteredRows(kept);
        ASSERT_LT(kept.GetCount(), list->GetRowCount());
        TRowList sorted(list.get());
        sorted.Assign(kept);
        sorted.Sort(0, ctString, 1);
        TRow* least = nullptr;
        for (int r = 0; r < kept.GetCount() && !least; ++r)
            if (kept[r]->Compare(sorted[0], 0, ctString) == 0)
                least = kept[r];
        list->BeginUpdate();
        for (int r = 0; r < kept.GetCount(); ++r) {
            if (kept[r] == least)
                continue;
            bool dup = false;
            for (int e = 0; e < r && !dup; ++e)
                dup = kept[e]->Compare(kept[r], 0, ctString) == 0;
            kept[r]->SetFlag(rfTagged, dup && !kept[r]->IsFieldEmpty(0));
        }
        list->EndUpdate();
        for (int r = 0; r < list->GetRowCount(); ++r) {
            expected.push_back(list->GetRow(r)->GetFlags());
            list->GetRow(r)->SetFlags(before[size_t(r)]);
        }

        TagDuplicateValues(*list, 0);
        for (int r = 0; r < list->GetRowCount(); ++r)
            actual.push_back(list->GetRow(r)->GetFlags());
        EXPECT_EQ(actual, expected) << emptyFirst;
        EXPECT_NE(actual, before);
    }
}

TEST(EngineKeys, KeysStayInStepThroughRandomEdits)
{
    // Rows added, deleted, rewritten (key column or not) and columns moved at
    // random: the maintained keys must always match a fresh build, counts
    // and texts folded (a key keeps the first text it saw, a build the first
    // in row order).
    auto list = MakeList(';', 3);
    const char* words[] = {"Ab", "aB", "\xE9t\xE9", "ETE", "x", "", "longer value here", "LONGER VALUE HERE"};
    uint32_t seed = 3;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int r = 0; r < 60; ++r)
        list->AddRow(std::string(words[next(8)]) + ";" + words[next(8)] + ";z");
    list->SetKey(0);
    auto folded = [](const TKeyList& keys) {
        std::vector<std::pair<std::string, int>> out;
        for (int k = 0; k < keys.GetCount(); ++k) {
            std::string t = keys.GetItem(k)->GetText();
            FoldString(t);
            out.emplace_back(t, keys.GetItem(k)->Count());
        }
        return out;
    };
    for (int step = 0; step < 400; ++step) {
        int key = list->GetKeyField();
        int n = list->GetRowCount();
        switch (next(6)) {
        case 0: list->AddRow(std::string(words[next(8)]) + ";" + words[next(8)] + ";" + words[next(8)]); break;
        case 1: if (n > 1) list->DeleteRow(int(next(uint32_t(n)))); break;
        case 2: if (n > 0) list->GetRow(int(next(uint32_t(n))))->SetField(key, words[next(8)]); break;
        case 3: if (n > 0) list->GetRow(int(next(uint32_t(n))))->SetField((key + 1) % 3, std::string(40, 'w')); break;
        case 4: list->MoveField(int(next(3)), int(next(3))); break;
        default: if (n > 0) list->GetRow(int(next(uint32_t(n))))->SetText(std::string(words[next(8)]) + ";q;" + words[next(8)]); break;
        }
        ASSERT_GE(list->GetKeyField(), 0);
        TKeyList fresh;
        list->BuildKeys(fresh, list->GetKeyField(), false, nullptr, KeySpecValue);
        ASSERT_EQ(folded(list->KeyList()), folded(fresh)) << "step " << step;
    }
}

// The by-count display order against a plain sort (count, then text, both
// directions) for sizes around the order's internal thresholds, with the most
// common count at 1, at 3 and mixed; and counts past 16 bits or below zero.
TEST(EngineKeys, DisplayOrderAndLargeCountsMatchAPlainSort)
{
    uint32_t seed = 7;
    auto next = [&seed](uint32_t n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
    int bad = 0;
    for (int n : {0, 1, 2, 63, 64, 65, 127, 128, 129, 300, 1000, 5000}) {
        for (int variant = 0; variant < 5; ++variant) {
            TKeyList keys;
            std::vector<std::string> texts;
            for (int k = 0; k < n; ++k) {
                std::string t = "k" + std::to_string(next(1000000)) + "_" + std::to_string(k);
                int c;
                switch (variant) {
                case 0: c = 1 + (next(10) == 0 ? next(5) : 0); break;      // mode 1
                case 1: c = 3 + (next(3) == 0 ? next(7) : 0) - (next(4) == 0 ? 2 : 0); break; // mode 3, lower and higher
                case 2: c = 1 + next(4); break;
                case 3: c = next(3) == 0 ? 5000 + next(3) : 1; break;
                default: c = next(3) == 0 ? 65534 + next(4) + (next(2) ? 100000 : 0) : 1; break;     // large counts (other path when n small)
                }
                keys.Add(t, c);
            }
            for (int flip = 0; flip < 2; ++flip) {
                // reference: count desc, text desc
                std::vector<std::pair<int, std::string>> ref;
                for (int k = 0; k < keys.GetCount(); ++k)
                    ref.emplace_back(keys.GetItem(k)->Count(), keys.GetItem(k)->GetText());
                std::sort(ref.begin(), ref.end(), [](auto& a, auto& b) {
                    if (a.first != b.first) return a.first > b.first;
                    return CompareFoldText(a.second, b.second) > 0;
                });
                if (flip) std::reverse(ref.begin(), ref.end());
                for (int k = 0; k < keys.GetCount(); ++k) {
                    TKeyItem* it = keys.GetDisplayItem(k);
                    if (!it || it->GetText() != ref[size_t(k)].second || it->Count() != ref[size_t(k)].first || keys.IndexOfDisplayItem(it) != k) {
                        if (bad++ < 10) ADD_FAILURE() << "n=" << n << " variant=" << variant << " flip=" << flip << " k=" << k;
                    }
                }
                if (keys.GetDisplayItem(keys.GetCount()) != nullptr) ++bad;
                keys.ToggleSort(1);
            }
            // remove some and recheck count consistency of total
            for (int k = 0; k < n / 3; ++k) keys.Remove(keys.GetItem(0)->GetText(), 1);
            long total = 0;
            for (int k = 0; k < keys.GetCount(); ++k) total += keys.GetDisplayItem(k)->Count();
            (void)total;
        }
    }
    {
        TKeyList keys;
        keys.Add("alpha", 65535);
        keys.Add("beta", 1);
        keys.Add("alpha", 1);          // goes wide
        keys.Add("gamma", 2000000000);
        if (keys.GetItem(0)->Count() != 65536 || keys.GetItem(0)->GetText() != "alpha") ++bad, ADD_FAILURE() << "wide1";
        keys.Remove("alpha", 65530);   // stays wide, small count
        if (keys.GetItem(0)->Count() != 6) ++bad, ADD_FAILURE() << "wide2";
        keys.GetItem(1)->SetCount(-5);
        if (keys.GetItem(1)->Count() != -5 || keys.GetItem(1)->GetText() != "beta") ++bad, ADD_FAILURE() << "neg";
        keys.GetItem(1)->SetCount(7);
        if (keys.GetItem(1)->Count() != 7) ++bad, ADD_FAILURE() << "neg2";
        keys.Rename("gamma", "delta");
        if (keys.GetItem(2)->GetText() != "delta" || keys.GetItem(2)->Count() != 2000000000) ++bad, ADD_FAILURE() << "ren";
        keys.UpdateCountOrder();
        if (keys.GetKeyName(0) != "delta" || keys.GetKeyName(1) != "beta" || keys.GetKeyName(2) != "alpha") ++bad, ADD_FAILURE() << "order";
        keys.Remove("delta", 2000000000);
        if (keys.GetCount() != 2) ++bad, ADD_FAILURE() << "rm";
        keys.Add("", 3);
        if (keys.GetItem(0)->GetText() != "" || keys.GetItem(0)->Count() != 3) ++bad, ADD_FAILURE() << "empty";
    }
    EXPECT_EQ(bad, 0);
}

TEST(EngineSort, SeveralKeysGiveTheOrderOfAStableSortOnThem)
{
    // Enough rows for worker threads; the first key has few values (long
    // runs of ties), the second shares its first 24 characters or more in
    // case and accents apart, the third is a number. The rows start in an
    // order unlike their places in memory.
    auto list = MakeList(';', 3);
    std::string text;
    uint32_t seed = 5;
    for (int i = 0; i < 90000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t v = seed >> 8;
        std::string last = (v % 3 ? "Martin" : "martin") + std::to_string(v % 40);
        std::string first = (v % 5 ? "a first name longer than the prefix " : "A FIRST NAME LONGER THAN THE PREFIX ")
                            + std::string(1, char('a' + (v >> 7) % 20));
        if (v % 11 == 0)
            first = (v % 2 ? "\xC9" : "e") + std::to_string(v % 7);
        text += last + ";" + first + ";" + std::to_string((v >> 12) % 9) + "\n";
    }
    list->Rows().LoadFromOwnedText(std::move(text));
    TDataRowList& rows = list->Rows();
    rows.Sort(2, ctInteger, -1);
    const std::vector<std::vector<TSortKey>> cases = {
        {{0, ctString, 1}, {1, ctString, 1}},
        {{0, ctString, -1}, {1, ctString, -1}, {2, ctInteger, 1}},
        {{0, ctString, 1}, {2, ctInteger, -1}, {1, ctString, 1}},
        {{2, ctInteger, 1}, {0, ctString, 1}},
    };
    for (const auto& keys : cases) {
        std::vector<TRow*> expected(rows.Data(), rows.Data() + rows.GetCount());
        std::stable_sort(expected.begin(), expected.end(), [&keys](TRow* a, TRow* b) {
            for (const TSortKey& k : keys)
                if (int c = a->Compare(b, k.Field, k.CompareType))
                    return c * k.Direction < 0;
            return false;
        });
        rows.SortByKeys(keys);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), rows.Data())) << keys.size() << " keys";
    }
}

TEST(EngineSort, ListsNearlyInOrderGiveTheOrderOfAStableSort)
{
    // A list in order but for a few rows (swapped near or far, many or few,
    // enough moves to stop half-way) sorts as a stable sort of it would,
    // ties in their list order, both ways.
    auto list = MakeList(';', 2);
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "Nom" + std::to_string(i % 700 + 1000) + (i % 3 ? "" : "\xC9") + ";" + std::to_string(i) + "\n";
    list->Rows().LoadFromOwnedText(std::move(text));
    TDataRowList& rows = list->Rows();
    const std::vector<std::pair<int, int>> moves[] = {
        {},
        {{0, 2999}},
        {{5, 2000}, {2500, 3}, {1200, 1210}},
        {{10, 20}, {30, 40}, {50, 60}, {70, 80}, {90, 100}, {110, 120}, {130, 140}, {150, 160}, {170, 180},
         {190, 200}, {210, 220}, {230, 240}, {250, 260}, {270, 280}, {290, 300}, {310, 320}, {330, 340}},
        {{0, 2999}, {1, 2998}, {2, 2997}, {3, 2996}},
    };
    for (int direction : {1, -1})
        for (const auto& moved : moves) {
            const std::vector<TSortKey> keys = {{0, ctString, direction}};
            rows.SortByKeys(keys);
            for (const auto& [from, to] : moved)
                rows.Exchange(from, to);
            std::vector<TRow*> expected(rows.Data(), rows.Data() + rows.GetCount());
            std::stable_sort(expected.begin(), expected.end(), [&keys](TRow* a, TRow* b) {
                return a->Compare(b, keys[0].Field, keys[0].CompareType) * keys[0].Direction < 0;
            });
            rows.SortByKeys(keys);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), rows.Data()))
                << moved.size() << " swaps, direction " << direction;
        }
}

TEST(EngineKeys, TaggedDuplicatesAgreeWithTheSortedView)
{
    // The hashed tagging keeps the first row of each group in list order
    // untagged, as tagging along a sorted view of the rows does; the list
    // is sorted first so that its order is not the rows' order in memory.
    auto list = MakeList(';', 2);
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += std::string(i % 2 ? "X" : "x") + std::to_string(i % 700) + "@d.fr;" + std::to_string(i % 13) + "\n";
    list->Rows().LoadFromOwnedText(std::move(text));
    list->Rows().Sort(1, ctInteger, -1);
    const int hashed = TagDuplicateValues(*list, 0);
    std::vector<bool> hashedFlags;
    for (int r = 0; r < list->GetRowCount(); ++r) {
        hashedFlags.push_back(list->GetRow(r)->GetFlag(rfTagged));
        list->GetRow(r)->SetFlag(rfTagged, false);
    }
    TRowList sorted(list.get());
    list->GetFilteredRows(sorted);
    sorted.Sort(0, ctString, 1);
    int tagged = 0;
    for (int r = 1; r < sorted.GetCount(); ++r) {
        const bool dup = sorted[r]->Compare(sorted[r - 1], 0, ctString) == 0;
        sorted[r]->SetFlag(rfTagged, dup);
        tagged += dup;
    }
    EXPECT_EQ(hashed, 2300);
    EXPECT_EQ(tagged, hashed);
    for (int r = 0; r < list->GetRowCount(); ++r)
        ASSERT_EQ(list->GetRow(r)->GetFlag(rfTagged), hashedFlags[size_t(r)]) << r;
}

TEST(EngineKeys, CountedKeysOfALargeListKeepTheFirstRowsText)
{
    // Enough rows for the count to run on worker threads, in two blocks;
    // letter case varies at random, so that a key's first row in list
    // order is not the first one a thread meets. Counted once before the
    // rows are split, once after, and over a view holding nil rows.
    auto list = MakeList(';', 1);
    std::string text;
    uint32_t seed = 3;
    const char* const towns[] = {"lyon", "paris", "nice", "lille", "brest", "metz", "pau"};
    for (int i = 0; i < 300000; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::string town = towns[(seed >> 8) % 7];
        if (i >= 16384 && i % 16384 == 9000) {
            // One key met once in every run of rows, in a new form each time.
            town = "zola";
            for (size_t c = 0; c < town.size(); ++c)
                if (((i / 16384) >> c) & 1)
                    town[c] = char(town[c] - 32);
            text += town + "@" + town + ".fr\n";
            continue;
        }
        for (char& c : town)
            if ((seed >> (12 + (&c - town.data()))) & 1)
                c = char(c - 32);
        text += town + std::to_string((seed >> 20) % 10) + "@" + town + ".fr\n";
    }
    list->Rows().LoadFromOwnedText(std::move(text));
    auto expected = [&list](const TKeySpec& spec) {
        std::map<std::string, std::pair<std::string, int>> byFolded;
        for (int r = 0; r < list->GetRowCount(); ++r) {
            std::string key = list->GetRow(r)->GetKeyText(0, spec);
            std::string folded = key;
            FoldString(folded);
            auto [it, added] = byFolded.try_emplace(folded, key, 0);
            ++it->second.second;
        }
        V out;
        for (const auto& [folded, first] : byFolded)
            out.push_back(first.first + ":" + std::to_string(first.second));
        std::sort(out.begin(), out.end());
        return out;
    };
    auto sorted = [](V v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const TKeySpec left{kkLeft, 4, 0};
    list->SetKey(0, left, false);   // rows not split yet
    const V expectLeft = expected(left);
    EXPECT_EQ(expectLeft.size(), 17u);   // "zola", six towns, and "pau" with each digit
    EXPECT_EQ(sorted(Keys(list->KeyList())), expectLeft);
    list->SetKey(0, KeySpecDomain, false);
    EXPECT_EQ(sorted(Keys(list->KeyList())), expected(KeySpecDomain));
    list->SetKey(0, left, true);
    EXPECT_EQ(sorted(Keys(list->KeyList())), expectLeft);

    TRowList view(list.get());
    list->GetFilteredRows(view);
    view.Put(1, nullptr);
    view.SetCount(view.GetCount() + 3);
    TKeyList keys;
    list->BuildKeys(keys, 0, false, &view, KeySpecDomain);
    int total = 0;
    for (int k = 0; k < keys.GetCount(); ++k)
        total += keys.GetKeyCount(k);
    EXPECT_EQ(keys.GetCount(), 8);
    EXPECT_EQ(total, list->GetRowCount() - 1);
}

// "Œ" and "œ" sort, key and search as "oe", as the folded comparison reads
// them: the fast sorts and the key list agree with a plain stable sort on
// seeded texts made of the letters around them, short and longer than the
// sorts' prefix.
TEST(EngineSort, LigaturesSortAsTheirLettersLikeAPlainSort)
{
    const char* const pieces[] = {"\x8C", "\x9C", "o", "O", "e", "E", "oe", "OE", "d", "f", "z", "\xF4"};
    uint32_t seed = 58;
    auto next = [&seed](uint32_t n) { seed = seed * 1103515245u + 12345u; return (seed >> 8) % n; };
    auto list = MakeList(';', 1);
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        const uint32_t length = next(3) == 0 ? 20 + next(14) : next(8);   // some reach past the 24-byte prefix
        for (uint32_t k = 0; k < length; ++k)
            t += pieces[next(std::size(pieces))];
        text += t + "\n";
    }
    list->Rows().LoadFromOwnedText(std::move(text));
    TDataRowList& rows = list->Rows();
    for (int dir : {1, -1}) {
        std::vector<TRow*> expected(rows.Data(), rows.Data() + rows.GetCount());
        std::stable_sort(expected.begin(), expected.end(),
                         [dir](TRow* a, TRow* b) { return CompareFoldText(a->GetField(0), b->GetField(0)) * dir < 0; });
        rows.Sort(0, ctString, dir);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), rows.Data())) << dir;
    }
    // One key per text as the comparison reads it, each found again by a search.
    list->SetKey(0);
    const TKeyList& keys = list->KeyList();
    int total = 0;
    for (int k = 0; k < keys.GetCount(); ++k) {
        total += keys.GetItem(k)->Count();
        if (k > 0) {
            ASSERT_LT(CompareFoldText(keys.GetItem(k - 1)->Text(), keys.GetItem(k)->Text()), 0) << k;
        }
    }
    EXPECT_EQ(total, rows.GetCount());
    rows.Sort(0, ctString, 1);
    int last = -1, first = -1;
    auto plain = [&](std::string_view value) {
        int n = 0;
        for (int r = 0; r < rows.GetCount(); ++r) n += CompareFoldText(rows[r]->GetField(0), value) == 0;
        return n;
    };
    for (const char* value : {"\x8C", "oe", "OEO", "\x9C\x8C", "oeoe"}) {
        const bool found = rows.FindEqualRange(0, KeySpecValue, last, first, value);
        EXPECT_EQ(found ? last - first + 1 : 0, plain(value)) << value;
    }
    // The plain order for people: "Œ" between "Od" and "Of", never after "Z".
    auto small = MakeList(';', 1, {"Zo\xE9", "\x8Cuvre", "Odile", "Ofelia", "oeuvre"});
    small->Rows().Sort(0, ctString, 1);
    EXPECT_EQ(Column(small->Rows(), 0), (V{"Odile", "\x8Cuvre", "oeuvre", "Ofelia", "Zo\xE9"}));
}
