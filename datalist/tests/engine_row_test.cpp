// Rows: splitting, rebuilding, field edits, flags and the row-list structure.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "datalist/data_list.h"
#include "engine_test_util.h"
#include "platform/error.h"

namespace {

using engine_test::MakeList;

// Goes by the row's own field table, not by the list's column count, so a line with four fields in
// a three-column list gives four values.
std::vector<std::string> Fields(TRow* row)
{
    std::vector<std::string> out;
    for (int i = 0; i < row->GetFieldTableCount(); ++i)
        out.push_back(row->GetField(i));
    return out;
}

using engine_test::V;

}  // namespace

// The list has three columns in all the cases. Shorter lines are filled up with empty fields to
// three; longer ones are not cut.
TEST(EngineRow, SplitsLinesAsReadWithQuotesAndBlanks)
{
    struct Case {
        char sep;
        // In these cases 7 trims blanks and lets quotes protect a separator; 0 does neither.
        uint8_t options;
        std::string line;
        V fields;
    } cases[] = {
        {';', 7, "a;b;", {"a", "b", ""}},             // trailing separator: no extra field, table pre-sized
        {';', 7, "a", {"a", "", ""}},
        {';', 7, "x;\"a;b\";y", {"x", "a;b", "y"}},
        {';', 7, "\"a\"\"b\";;", {"a\"\"b", "", ""}},  // doubled quotes kept as they are
        {';', 7, "x;\"a;b", {"x", "\"a", "b"}},       // unbalanced quote
        {'\t', 7, "  a  \tb", {"a", "b", ""}},
        {' ', 7, "a  b", {"a", "", "b"}},             // blank separator: never trimmed
        {';', 0, " a ;\"b;c\"", {" a ", "\"b", "c\""}},  // quotes not honoured, but enclosing ones still dropped
        {';', 7, "a;b;c;d", {"a", "b", "c", "d"}},    // more fields than the list keeps them
        {';', 7, std::string("a;b\0;c", 6), {"a", "b", ""}},
    };
    for (const Case& c : cases) {
        auto list = MakeList(c.sep, 3);
        // Must be set before the row is read, because splitting follows the options in force at
        // that time.
        list->ParseOptions = c.options;
        TRow* row = list->AddRow(c.line);
        // In the last case the line holds a zero byte after "b". Splitting stops there, so "c"
        // never becomes a field although it is within the given length.
        EXPECT_EQ(Fields(row), c.fields) << c.line.c_str();
    }
}

// Reads with a bad index give a neutral value instead of an error: empty text, 0, false, null or
// ftString. Structural calls on the row list are stricter and throw.
TEST(EngineRow, OutOfRangeReadsAreForgiving)
{
    auto list = MakeList(';', 2, {"12;x"});
    TRow* row = list->GetRow(0);
    EXPECT_EQ(row->GetField(5), "");
    EXPECT_EQ(row->GetField(-1), "");
    EXPECT_EQ(row->GetFieldInt(9), 0);
    EXPECT_EQ(row->GetFieldInt(0), 12);
    EXPECT_TRUE(row->IsFieldEmpty(7));
    EXPECT_FALSE(row->GetFlag(8));
    EXPECT_EQ(list->GetRow(3), nullptr);
    EXPECT_EQ(list->GetFieldKind(9), ftString);
    list->DeleteRow(9);   // ignored
    EXPECT_EQ(list->GetRowCount(), 1);
}

// A value no longer than the old one is written over it; a longer one makes the row repack its
// fields. GetText then returns a line that splits back to the same values.
TEST(EngineRow, SetFieldRebuildsTheLineWithQuotes)
{
    auto list = MakeList(';', 3, {"a;bb;c"});
    TRow* row = list->GetRow(0);
    row->SetField(1, "x");                 // shorter: in place
    EXPECT_EQ(row->GetText(), "a;x;c");
    // The separator inside the value would split it in two, so the line gets quotes around it
    // while GetField still returns it bare.
    row->SetField(0, "long;value");        // longer: repacked, separator quoted
    row->SetField(2, "q\"u;o\"te");        // separator inside quotes: no extra quotes
    EXPECT_EQ(row->GetText(), "\"long;value\";x;q\"u;o\"te");
    EXPECT_EQ(row->GetField(0), "long;value");
    // Once the text has been read the line is current, so no rebuild is pending.
    EXPECT_FALSE(row->GetFlag(rfRebuild));
    EXPECT_TRUE(list->Modified());
    // A rebuilt line splits back to the same fields.
    row->SetText(row->GetText());
    EXPECT_EQ(Fields(row), (V{"long;value", "x", "q\"u;o\"te"}));
}

// Inserting, moving and deleting act on one row's fields, leaving the list's column definitions
// alone.
TEST(EngineRow, FieldStructureEdits)
{
    auto list = MakeList(',', 3, {"a,b,c"});
    TRow* row = list->GetRow(0);
    row->InsertField(1, "N");
    EXPECT_EQ(row->GetText(), "a,N,b,c");
    // The target is the position after the move: from "a,N,b,c", taking out "a" and placing it at
    // index 3 gives "N,b,c,a".
    row->MoveField(0, 3);
    EXPECT_EQ(row->GetText(), "N,b,c,a");
    row->MoveField(3, 1);
    EXPECT_EQ(row->GetText(), "N,a,b,c");
    row->DeleteField(0);
    // An index past the last field is ignored, so three fields remain.
    row->DeleteField(9);
    EXPECT_EQ(row->GetText(), "a,b,c");
}

// ReplaceDomain changes what follows the "@" and leaves text without one alone. ReplaceTopLevel
// changes the part from the last dot; in "jo@fr", with no dot after the "@", the whole domain
// goes, giving "jo@.net". A dot in first place does not count, so ".com" stays.
TEST(EngineRow, ReplaceDomainAndTopLevel)
{
    struct Case {
        const char* value;
        const char* domain;   // after ReplaceDomain(…, "new.org")
        const char* top;      // after ReplaceTopLevel(…, ".net")
    } cases[] = {
        {"jo@mail.fr", "jo@new.org", "jo@mail.net"},
        {"jo@a.b.fr", "jo@new.org", "jo@a.b.net"},
        {"jo@fr", "jo@new.org", "jo@.net"},
        {"jo@.fr", "jo@new.org", "jo@.net"},
        {"site.com", "site.com", "site.net"},
        {".com", ".com", ".com"},
        {"plain", "plain", "plain"},
    };
    for (const Case& c : cases) {
        // The value is loaded twice so that each replacement starts from the original text.
        auto list = MakeList('\t', 1, {c.value, c.value});
        list->GetRow(0)->ReplaceDomain(0, "new.org");
        list->GetRow(1)->ReplaceTopLevel(0, ".net");
        EXPECT_EQ(list->GetRow(0)->GetField(0), c.domain) << c.value;
        EXPECT_EQ(list->GetRow(1)->GetField(0), c.top) << c.value;
    }
}

// The list keeps a counter per flag and the rows adjust it when a flag changes or a row is freed.
// rfTaggedFiltered is derived: it is on exactly while a row is both tagged and filtered.
TEST(EngineRow, FlagsAndCounters)
{
    auto list = MakeList('\t', 1, {"a", "b"});
    EXPECT_EQ(list->GetFlagCount(0), 2);   // creation counts bit 0
    TRow* row = list->GetRow(0);
    // Setting the derived flag directly has no effect, as the row is not tagged yet.
    row->SetFlag(rfTaggedFiltered, true);
    EXPECT_FALSE(row->GetFlag(rfTaggedFiltered));
    row->SetFlag(rfTagged, true);
    EXPECT_TRUE(row->GetFlag(rfTaggedFiltered));
    EXPECT_EQ(list->GetFlagCount(1), 1);
    EXPECT_EQ(list->GetFlagCount(3), 1);
    // Unfiltering takes the derived flag off too, and its counter falls from 1 to 0 although the
    // row is still tagged.
    row->SetFlag(rfFiltered, false);
    EXPECT_FALSE(row->GetFlag(rfTaggedFiltered));
    EXPECT_EQ(list->GetFlagCount(3), 0);
    row->SetFlags(RowFlagBit(0) | RowFlagBit(1) | RowFlagBit(2));
    // Three bits were given and four are on: filtered and tagged together add the derived bit 3.
    EXPECT_EQ(row->GetFlags() & 0x0F, 0x0F);
    EXPECT_EQ(list->GetFlagCount(2), 1);
    list->DeleteRow(0);   // freeing subtracts every counted bit
    EXPECT_EQ(list->GetFlagCount(0), 1);
    EXPECT_EQ(list->GetFlagCount(1), 0);
    EXPECT_EQ(list->GetFlagCount(2), 0);
    EXPECT_EQ(list->GetFlagCount(3), 0);

    // A row made for the list counts before it is added.
    TRow* loose = list->Rows().CreateRow("c");
    EXPECT_EQ(list->GetFlagCount(0), 2);
    // The row was never added, so the caller still owns it and must free it; its destructor takes
    // its share off the counters.
    delete loose;
    EXPECT_EQ(list->GetFlagCount(0), 1);
}

// Bad positions, capacities and counts throw EListError with the offending number in the text, and
// the list is unchanged afterwards.
TEST(EngineRowList, StructureErrorsCarryTheirMessages)
{
    auto list = MakeList('\t', 1, {"a", "b"});
    TDataRowList& rows = list->Rows();
    // Runs one call and returns its message, so a call that fails to throw shows up as "no error"
    // in the comparison.
    auto message = [](auto fn) {
        try {
            fn();
        } catch (const EListError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { rows.Delete(2); }), "Indice de liste hors limites (2)");
    EXPECT_EQ(message([&] { rows.Exchange(0, -3); }), "Indice de liste hors limites (-3)");
    // The position is checked before the row is used, so the null pointer does no harm here.
    EXPECT_EQ(message([&] { rows.Insert(3, nullptr); }), "Indice de liste hors limites (3)");
    EXPECT_EQ(message([&] { list->InsertRow(-1, "x"); }), "Indice de liste hors limites (-1)");
    EXPECT_EQ(message([&] { rows.SetCapacity(134217728); }), "Capacit\xE9 de liste hors limites (134217728)");
    // A capacity of 1 is below the two rows present and would cut one off.
    EXPECT_EQ(message([&] { rows.SetCapacity(1); }), "Capacit\xE9 de liste hors limites (1)");
    EXPECT_EQ(message([&] { rows.SetCount(-1); }), "Compte de liste hors limites (-1)");
    EXPECT_EQ(rows.GetCount(), 2);
    EXPECT_EQ(rows.GetRow(1)->GetText(), "b");
}

// LF, CR and CR LF each end one line, and a line end at the very end of the text adds no empty
// row. Both ways of loading must agree, whether the list copies the text or takes it over.
TEST(EngineRowList, LoadFromTextLineBreaks)
{
    struct Case {
        std::string text;
        V lines;
    } cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},      // LF then CR: the CR starts an empty line
        {"", {}},
    };
    for (const Case& c : cases)
        for (bool owned : {false, true}) {
            // Starts with one row to show that loading replaces the content, even with an empty
            // text.
            auto list = MakeList('\t', 1, {"old"});
            // A fresh copy for each pass, because the owned variant moves the text out and the
            // case is used twice.
            std::string text = c.text;
            if (owned)
                list->Rows().LoadFromOwnedText(std::move(text));
            else
                list->Rows().LoadFromText(text);
            V got;
            for (int i = 0; i < list->GetRowCount(); ++i)
                got.push_back(list->GetRow(i)->GetText());
            EXPECT_EQ(got, c.lines) << c.text;
        }
}

// After an owned load the rows point into one common text. An edit may touch its own stretch of
// it, and a value that does not fit must go to memory of its own.
TEST(EngineRowList, RowsSharingTheLoadedTextEditSafely)
{
    auto list = MakeList(';', 2);
    list->Rows().LoadFromOwnedText(std::string("a;bbb\nc;d\n"));
    // "x" fits where "bbb" was, so the row shrinks without running into its neighbour.
    list->GetRow(0)->SetField(1, "x");          // in place, inside the shared text
    list->GetRow(1)->SetField(0, "longer");     // own copy
    EXPECT_EQ(list->GetRow(0)->GetText(), "a;x");
    EXPECT_EQ(list->GetRow(1)->GetText(), "longer;d");
    // Both rows that used the loaded text go; the list must then still accept and split a new row.
    list->DeleteRow(0);
    list->DeleteRow(0);
    list->AddRow("e;f");
    EXPECT_EQ(list->GetRow(0)->GetField(1), "f");
}

// A TRowList is a view that points at the list's rows, while CopyRowsWithFlags puts copies into
// another data list.
TEST(EngineRowList, DeleteMarkedAndCopies)
{
    auto list = MakeList('\t', 1, {"a", "b", "c", "d"});
    list->GetRow(1)->SetFlag(rfDelete, true);
    list->GetRow(3)->SetFlag(rfDelete, true);
    list->GetRow(2)->SetFlag(rfTagged, true);
    TRowList tagged(list.get());
    list->Rows().CopyRowsByFlags(tagged, RowFlagBit(rfTagged), false, false);
    ASSERT_EQ(tagged.GetCount(), 1);
    EXPECT_EQ(tagged[0]->GetText(), "c");
    // The last argument inverts the test, giving the untagged rows a, b and d. The view is
    // replaced, not extended, or it would hold four.
    list->Rows().CopyRowsByFlags(tagged, RowFlagBit(rfTagged), false, true);
    EXPECT_EQ(tagged.GetCount(), 3);
    tagged.Clear();   // a view frees nothing

    // Frees b and d, which moves "c" from index 2 to 1 and brings the deletion counter back to 0.
    list->PurgeDeleted();
    ASSERT_EQ(list->GetRowCount(), 2);
    EXPECT_EQ(list->GetRow(1)->GetText(), "c");
    EXPECT_EQ(list->GetFlagCount(2), 0);

    TDataList other;
    other.SetSplitChar('\t');
    // The target needs a column of its own before field 0 of a copied row can be read.
    other.Fields().Add();
    int changes = 0;
    other.OnChange = [&](TCustomDataList*) { ++changes; };
    EXPECT_EQ(other.Rows().CopyRowsWithFlags(list->Rows(), RowFlagBit(rfDelete)), 0);
    EXPECT_EQ(changes, 0);   // nothing qualified: no change at all
    EXPECT_EQ(other.Rows().CopyRowsWithFlags(list->Rows(), RowFlagBit(rfTagged)), 1);
    EXPECT_EQ(other.GetRow(0)->GetField(0), "c");
}

// The list can take its order from a view of itself. Rows named in the view must survive the
// assignment, so the list may not free its content first and copy afterwards.
TEST(EngineRowList, AssigningAViewToTheOwnListKeepsItsRows)
{
    auto list = MakeList('\t', 1, {"c", "a", "b", "d"});
    TRowList view(list.get());
    view.Assign(list->Rows());
    view.Sort(0, ctString);
    view.Delete(3);                 // "d" is left out of the view
    list->Rows().Assign(view);      // the list takes the view's order; "d" goes
    ASSERT_EQ(list->GetRowCount(), 3);
    EXPECT_EQ(list->GetRow(0)->GetText(), "a");
    EXPECT_EQ(list->GetRow(2)->GetText(), "c");
    // "d" was freed and its flag taken off the counter, while the other three rows kept theirs.
    EXPECT_EQ(list->GetFlagCount(0), 3);

    list->GetRow(1)->SetFlag(rfTagged, true);
    TRowList all(list.get());
    all.Assign(list->Rows());
    // Here the target is the very list the view points into: the tagged "b" stays and the other
    // two go.
    all.CopyRowsByFlags(list->Rows(), RowFlagBit(rfTagged), false, false);
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_EQ(list->GetRow(0)->GetText(), "b");
    // The surviving row still carries its tag and is counted once.
    EXPECT_EQ(list->GetFlagCount(1), 1);

    list->Rows().SetCount(3);       // grows by empty rows, never by empty slots
    ASSERT_EQ(list->GetRowCount(), 3);
    EXPECT_EQ(list->GetRow(2)->GetText(), "");
}

TEST(EngineRow, MatchingHelpers)
{
    auto list = MakeList('\t', 1, {"\xC9milie Dupont"});
    TRow* row = list->GetRow(0);
    // Counts how many characters agree from the start, ignoring case and accents: "emilie dup"
    // matches all ten.
    EXPECT_EQ(row->MatchLength(0, "emilie dup", false), 10);
    // With true the comparison runs from the end: " DUPONT" agrees, blank included, and stops at
    // "x" against "e", which makes 7.
    EXPECT_EQ(row->MatchLength(0, "x DUPONT", true), 7);
    EXPECT_EQ(row->MatchLength(4, "e", false), 0);
    EXPECT_TRUE(row->MatchesPattern(0, "^\xC9mil.* D"));
    EXPECT_FALSE(row->MatchesPattern(0, "^Dupont"));
    // An invalid expression counts as no match and raises no error.
    EXPECT_FALSE(row->MatchesPattern(0, "(unclosed"));
    EXPECT_FALSE(row->MatchesPattern(3, "."));
}

// Offsets and lengths in the field table have 16 bits. What lies beyond is cut or reads as empty,
// without wrapping round to a wrong place in the line.
TEST(EngineRow, LinesBeyondSixteenBitOffsetsStaySafe)
{
    auto list = MakeList(';', 2);
    std::string line(70000, 'x');
    line += ";b";
    TRow* row = list->AddRow(line);
    EXPECT_EQ(row->GetFieldLength(0), 65535);   // cut to what a field length can say
    // The second field begins at offset 70001, above the limit of 65535.
    EXPECT_EQ(row->GetField(1), "");            // starts past the addressable offsets
    EXPECT_EQ(row->GetText(), line);            // the line itself is kept as read

    auto small = MakeList(';', 2, {"a;b"});
    // A value this long could not be described by the table, so the edit is dropped whole instead
    // of being stored cut.
    small->GetRow(0)->SetField(0, std::string(70000, 'y'));   // refused, row unchanged
    EXPECT_EQ(small->GetRow(0)->GetText(), "a;b");
}

// Rows whose fields all lie in the first 255 bytes keep a compact field
// table and switch to the full one when a field grows past that; random
// edits across the limit must read back exactly as a plain model of strings.
TEST(EngineRows, FieldEditsAcrossTheCompactLimitKeepEveryValue)
{
    // The fixed seed repeats the same edits in each run, so a failing round can be reproduced.
    std::mt19937 rng(20261213);
    auto text = [&](int maxLen) {
        std::string s(std::uniform_int_distribution<int>(0, maxLen)(rng), 'x');
        for (char& c : s)
            c = static_cast<char>('a' + rng() % 26);
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        const int n = 1 + static_cast<int>(rng() % 10);
        std::vector<std::string> model;
        std::string line;
        for (int i = 0; i < n; ++i) {
            // Even rounds start compact: ten fields of at most 5 characters and nine separators
            // make 59 bytes. Odd rounds allow 60 a field, up to 609 bytes, and may start beyond
            // the limit.
            model.push_back(text(round % 2 ? 60 : 5));
            line += (i ? ";" : "") + model.back();
        }
        auto list = MakeList(';', n, {line.c_str()});
        TRow* row = list->GetRow(0);
        for (int edit = 0; edit < 30; ++edit) {
            const int i = static_cast<int>(rng() % n);
            // One edit in three may reach 300 characters, enough for a single field to cross 255;
            // the short ones between bring rows back down.
            model[i] = text(edit % 3 == 0 ? 300 : 20);
            row->SetField(i, model[i]);
            ASSERT_EQ(row->GetFieldTableCount(), n);
            // All fields are read after an edit, because a longer or shorter value may shift its
            // neighbours.
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(row->GetField(k), model[k]) << "round " << round << " edit " << edit << " field " << k;
        }
        std::string expect;
        // The values are lowercase letters, so no quoting is needed and a plain join must equal
        // the row's text.
        for (int k = 0; k < n; ++k)
            expect += (k ? ";" : "") + model[k];
        EXPECT_EQ(row->GetText(), expect);
    }
}
