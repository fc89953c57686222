// The data list: change lock and events, progress and its pump, the parse
// timer, columns, the field layout and the filters.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

#include "datalist/data_list.h"
#include "datalist/pump_clock.h"
#include "engine_test_util.h"
#include "platform/error.h"

namespace {

using engine_test::MakeList;

// Reads the rfFiltered flag that the last filter pass left on the rows and applies no filter
// itself, so a caller sees exactly what the list's own code decided. New rows start with the flag
// set; a list without filters therefore returns all its rows, in list order.
std::vector<std::string> Filtered(TDataList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetRowCount(); ++i)
        if (list.GetRow(i)->GetFlag(rfFiltered))
            out.push_back(list.GetRow(i)->GetText());
    return out;
}

using engine_test::V;

}  // namespace

// Three nested BeginUpdate calls hold the events back until the matching third EndUpdate. The key
// index is brought up to date before the row event, so a row handler may query KeyList.
TEST(EngineList, NestedLockFiresEachEventOnceAfterIndexesAreUpToDate)
{
    auto list = MakeList('\t', 1);
    // The key is set before the handlers are attached, so building it leaves no entry in the
    // recorded events.
    list->SetKey(0);
    std::vector<std::string> events;
    list->OnFileChange = [&](TCustomDataList*) { events.push_back("file"); };
    std::vector<int> keyCounts;   // the keys are in step by the time the events fire
    list->OnRowCountChange = [&](TCustomDataList* l) {
        events.push_back("rows");
        keyCounts.push_back(l->KeyList().GetCount());
    };
    list->OnFormatChange = [&](TCustomDataList*) { events.push_back("format"); };
    list->OnChange = [&](TCustomDataList*) { events.push_back("change"); };
    list->OnFlagChange = [&](TCustomDataList*) { events.push_back("flags"); };
    list->KeyList().OnKeyChange = [&](TKeyList*) { events.push_back("keys"); };
    for (int i = 0; i < 3; ++i)
        list->BeginUpdate();
    list->AddRow("x");
    list->AddRow("y");
    list->AddRow("x");
    // Tagging changes flags but no data; it is what puts "flags" at the end of the expected
    // sequence.
    list->GetRow(0)->SetFlag(rfTagged, true);
    EXPECT_TRUE(events.empty());
    for (int i = 0; i < 3; ++i)
        list->EndUpdate();
    // Three AddRow calls give one "rows" and one "change". Neither "file" nor "format" appears,
    // since nothing in the lock touched the name or the layout.
    EXPECT_EQ(events, (V{"keys", "rows", "change", "flags"}));
    EXPECT_TRUE(list->Modified());

    events.clear();
    list->SetFileName("/tmp/list.txt");
    list->Clear(true);
    // Clear(true) also drops the file name and the format, hence the two extra events. "keys"
    // still leads, ahead of "file".
    EXPECT_EQ(events, (V{"keys", "file", "rows", "format", "change", "flags"}));
    EXPECT_FALSE(list->Modified());
    // The rows x, y, x make two distinct keys, not three; after Clear the index is already empty
    // when the row event fires.
    EXPECT_EQ(keyCounts, (std::vector<int>{2, 0}));
}

// An event without a handler is not lost. Its pending flag survives the end of the update and is
// delivered with the next change, once a handler is there.
TEST(EngineList, UnassignedEventsKeepTheirFlagAccumulated)
{
    auto list = MakeList('\t', 1);
    int rows = 0;
    list->AddRow("a");   // no handler yet: flag 8 stays pending
    list->OnRowCountChange = [&](TCustomDataList*) { ++rows; };
    list->GetRow(0)->SetFlag(rfTagged, true);
    // Tagging does not alter the row count, so this one call is the event left over from AddRow.
    EXPECT_EQ(rows, 1);
}

// With AllowEmpty off, AddRow returns null and adds nothing while the list already holds an empty
// row. The row being added need not be empty itself: "c;d" is refused because ";" is there.
// Callers must check the result before using it.
TEST(EngineList, AddRowRefusesASecondEmptyRowWhenAsked)
{
    auto list = MakeList(';', 2, {"a;b", ";"});
    list->AllowEmpty = false;
    EXPECT_EQ(list->AddRow("c;d"), nullptr);
    EXPECT_EQ(list->GetRowCount(), 2);
    list->AllowEmpty = true;
    EXPECT_NE(list->AddRow("c;d"), nullptr);

    std::vector<std::string> deleting;
    // The handler runs before the row is freed, so it may still read the text of the row about to
    // go.
    list->OnDataChanging = [&](TCustomDataList*, TRow* row) { deleting.push_back(row->GetText()); };
    list->DeleteRow(0);
    EXPECT_EQ(deleting, (V{"a;b"}));
}

// SetLoading(true) lets rows be added without marking the list as modified. Once it is off, what
// counts is whether the change would alter the saved data.
TEST(EngineList, LoadingStateKeepsTheListUnmodified)
{
    auto list = MakeList('\t', 1);
    list->SetLoading(true);
    list->AddRow("a");
    EXPECT_FALSE(list->Modified());
    list->SetLoading(false);
    list->GetRow(0)->SetFlag(rfTagged, true);   // tagging is no modification
    EXPECT_FALSE(list->Modified());
    // A deletion mark counts as a modification, unlike a tag, although both are set through
    // SetFlag.
    list->GetRow(0)->SetFlag(rfDelete, true);
    EXPECT_TRUE(list->Modified());

    list->SetModified(false);
    // Changing dfCompressed alone leaves the list unmodified; adding dfNamesLine to it does not.
    list->SetFormatFlags(dfCompressed);
    EXPECT_FALSE(list->Modified());
    list->SetFormatFlags(dfCompressed | dfNamesLine);   // the names line is part of the data
    EXPECT_TRUE(list->Modified());
}

// Progress calls nest. The outermost BeginProgress returns true and owns the reports; an inner
// operation can begin, step and end without the handler hearing of it.
TEST(EngineProgress, OnlyTheOutermostReportsAndOnlyOnNewPercents)
{
    auto list = MakeList('\t', 1);
    std::vector<std::vector<int>> calls;
    list->OnProgress = [&](TCustomDataList*, int action, int pos, int max, int percent, bool&) {
        calls.push_back({action, pos, max, percent});
    };
    EXPECT_TRUE(list->BeginProgress());
    EXPECT_FALSE(list->BeginProgress());
    EXPECT_FALSE(list->StepProgress(50, 100, false));   // nested: nothing
    // Closes the nested level and reports nothing; the outer operation is still running, so the
    // steps below count again.
    list->EndProgress();
    list->StepProgress(0, 100, false);     // 0 %, as at the start: nothing
    list->StepProgress(50, 100, false);
    list->StepProgress(50, 100, false);    // same percent: nothing
    // 300 of 200 would be 150 %. The percent is capped at 100, while position and maximum reach
    // the handler as given.
    list->StepProgress(300, 200, false);   // at most 100
    // A maximum of 0 avoids the division and gives 0 %. It is reported because the previous report
    // was 100 %: a step has to differ from the last one, not exceed it.
    list->StepProgress(5, 0, false);       // max below 1: 0 %
    list->EndProgress();
    list->EndProgress();                   // unbalanced end: ignored
    // In the start call the percent argument carries ProgressCursorFrames instead of a percentage.
    // Three EndProgress calls give a single paEnd, from the one that closed the outermost level.
    EXPECT_EQ(calls, (std::vector<std::vector<int>>{
                         {paStart, 0, 0, ProgressCursorFrames}, {paStep, 50, 100, 50}, {paStep, 300, 200, 100},
                         {paStep, 5, 0, 0}, {paEnd, 0, 0, 0}}));
}

// With its third argument true, StepProgress may run the Qt event loop, at most once per 200 ms.
// Key presses met there are swallowed, Escape among them, but Escape also makes the step return
// true to ask for an abort.
TEST(EngineProgress, EscapeDuringThePumpAbortsAndInputIsDropped)
{
    auto list = MakeList('\t', 1);
    // The test steps the pump's clock instead of sleeping through its 200 ms.
    static int64_t now = 1000000;
    // The clock in use is kept so that it can be put back at the end. The variable it reads is
    // static, which lets the lambda do without a capture.
    const TPumpClock steady = SetPumpClock([] { return now; });
    // A receiver that records what reaches it through the event loop.
    struct Probe : QObject {
        int keys = 0, others = 0;
        // Counts what gets through to the object and reports it as handled. A key swallowed by the
        // pump never arrives here, so the key counter stays at 0.
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress)
                ++keys;
            else if (e->type() == QEvent::User)
                ++others;
            return true;
        }
    } probe;
    list->BeginProgress();
    QCoreApplication::postEvent(&probe, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    // Exactly 200 ms after the start is enough for the first pump.
    now += 200;
    EXPECT_FALSE(list->StepProgress(1, 10, true));   // pumped: the key was dropped, the rest delivered
    EXPECT_EQ(probe.keys, 0);
    EXPECT_EQ(probe.others, 1);

    QCoreApplication::postEvent(&probe, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // At 199 ms the step returns false and the Escape stays in the queue. One more millisecond
    // makes 200, and the next step finds it.
    now += 199;
    EXPECT_FALSE(list->StepProgress(2, 10, true));   // under 200 ms since the last pump: no pump
    now += 1;
    EXPECT_TRUE(list->StepProgress(3, 10, true));
    list->EndProgress();
    // The clock is shared beyond this list, so the usual one must be back before other code steps
    // a progress.
    SetPumpClock(steady);
    EXPECT_EQ(probe.keys, 0);
    // Outside the pump the filter is gone.
    QCoreApplication::postEvent(&probe, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    // Delivers the last key through the plain event loop. It reaches the probe, raising its count
    // from 0 to 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.keys, 1);
}

// An aborted key build leaves no key at all. A partly filled index would answer wrongly for the
// rows it had not reached, so the key field returns to -1 and the index is emptied.
TEST(EngineProgress, AbortStopsKeyBuilding)
{
    auto list = MakeList('\t', 1);
    for (int i = 0; i < 1000; ++i)
        list->AddRow(std::to_string(i));
    list->OnProgress = [](TCustomDataList*, int action, int, int, int percent, bool& abort) {
        abort = action == paStep && percent >= 10;
    };
    list->SetKey(0);
    EXPECT_EQ(list->KeyFieldIndex(), -1);
    EXPECT_EQ(list->KeyList().GetCount(), 0);
    // Without the handler nothing asks for an abort, and the same call completes. The 1000 texts
    // are all different, so there are as many keys as rows.
    list->OnProgress = nullptr;
    list->SetKey(0);
    EXPECT_EQ(list->KeyList().GetCount(), 1000);
}

// Loading leaves the rows unsplit. The timer then splits them in batches of 5000 from the event
// loop, and any row it has not reached is split when a field is read.
TEST(EngineList, ParseTimerSplitsFiveThousandRowsPerTick)
{
    auto list = MakeList(';', 2);
    std::string text;
    for (int i = 0; i < 12000; ++i)
        text += "a;" + std::to_string(i) + "\n";
    list->Rows().LoadFromOwnedText(std::move(text));
    auto parsed = [&] {
        int n = 0;
        for (int i = 0; i < list->GetRowCount(); ++i)
            n += list->GetRow(i)->GetFlag(rfParsed);
        return n;
    };
    EXPECT_EQ(parsed(), 0);
    list->StartParseTimer();
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop until the timer stops by itself; the 5 seconds keep a timer that never
    // stops from hanging the test.
    while (list->IsParseTimerActive() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Without AutoParsing the timer stops after one batch, leaving 7000 of the 12000 rows unsplit.
    EXPECT_EQ(parsed(), 5000);
    EXPECT_EQ(list->GetRow(11999)->GetField(1), "11999");   // on first use

    // With AutoParsing the timer carries on from batch to batch until the last row is split.
    list->AutoParsing = true;
    list->StartParseTimer();
    clock.restart();
    while (list->IsParseTimerActive() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(parsed(), 12000);
    // Splitting also records the longest value of a column: "11999" has five characters.
    EXPECT_EQ(list->Fields().GetFieldDef(1)->MaxLength, 5);
}

// A column operation has to change the definitions and all the rows together, or values would end
// up under the wrong heading.
TEST(EngineColumns, InsertDeleteAndMoveAcrossRows)
{
    auto list = MakeList(';', 3, {"a;b;c", "d;e;f"});
    EXPECT_EQ(list->GetFieldCaption(0), "Champ 0");
    // Index -1 appends and the new index comes back, here 3. The last argument is the value the
    // existing rows receive in the new column.
    EXPECT_EQ(list->InsertField(-1, ftString, 0, 0, "New", "z"), 3);
    EXPECT_EQ(list->GetRow(0)->GetText(), "a;b;c;z");
    EXPECT_EQ(list->GetFieldCaption(3), "New");
    // Column 3 is taken out and put in front, so the second row goes from "d;e;f;z" to "z;d;e;f",
    // and its definition follows.
    list->MoveField(3, 0);
    EXPECT_EQ(list->GetRow(1)->GetText(), "z;d;e;f");
    EXPECT_EQ(list->Fields().GetFieldDef(0)->Name, "New");
    list->DeleteField(1);
    EXPECT_EQ(list->GetRow(1)->GetText(), "z;e;f");
    EXPECT_EQ(list->GetFieldCount(), 3);
    EXPECT_EQ(list->FindContentField(12), -1);
    list->Fields().GetFieldDef(2)->ContentKey = TContentKey{12, 0};
    EXPECT_EQ(list->FindContentField(12), 2);
    // An empty name finds no column, even where columns have no name. The lookups by name and by
    // caption below ignore case.
    EXPECT_EQ(list->Fields().IndexOfName(""), -1);
    EXPECT_EQ(list->Fields().IndexOfName("new"), 0);
    EXPECT_EQ(list->Fields().IndexOfCaption("CHAMP 1"), 1);

    // A row split before the list had its last columns moves with the others.
    auto shortRows = MakeList(';', 1, {"a"});
    // Reading the field splits the row now, while the list has one column, so its field table has
    // no room for the two columns added next.
    EXPECT_EQ(shortRows->GetRow(0)->GetField(0), "a");
    shortRows->Fields().Add()->Name = "B";
    shortRows->Fields().Add()->Name = "C";
    shortRows->MoveField(0, 2);
    EXPECT_EQ(shortRows->GetRow(0)->GetField(2), "a");
    // The row is widened to a, empty, empty before the move, which gives two empty fields ahead of
    // "a".
    EXPECT_EQ(shortRows->GetRow(0)->GetText(), ";;a");
}

// The key belongs to a column, not to a position: it moves when the column moves and disappears
// when the column is deleted.
TEST(EngineColumns, KeyFollowsItsColumnAndGoesWithIt)
{
    auto list = MakeList(';', 3, {"a;b;c", "d;e;f"});
    list->SetKey(2);
    // The rows become "c;a;b" and "f;d;e", and the key index from 2 becomes 0.
    list->MoveField(2, 0);
    EXPECT_EQ(list->GetKeyField(), 0);
    // Editing a key column replaces the key: "x" enters the index and "c" leaves it.
    list->GetRow(0)->SetField(0, "x");   // kept in step on the moved column
    EXPECT_TRUE(list->KeyList().Contains("x"));
    EXPECT_FALSE(list->KeyList().Contains("c"));
    list->DeleteField(0);
    EXPECT_EQ(list->GetKeyField(), -1);
    EXPECT_EQ(list->KeyList().GetCount(), 0);
}

// Covers the lookup of types by name and the binary form of the field definitions, written and
// read back.
TEST(EngineFields, TypeNamesEnumValuesAndBinaryLayout)
{
    TFieldDef def;
    def.SetTypeName("Integer");
    EXPECT_EQ(def.FieldType, ftInteger);
    // The name need not be exact: "int" finds Integer, and "xDate" below finds Date.
    def.SetTypeName("int");
    EXPECT_EQ(def.FieldType, ftInteger);
    def.SetTypeName("xDate");
    EXPECT_EQ(def.GetTypeName(), "Date");
    // Dates are compared as strings unless told otherwise.
    EXPECT_EQ(def.GetDefaultCompareType(), ctString);

    auto list = MakeList(';', 0);
    TFieldDef* a = list->Fields().AddField(ftDecimal, 12, "Pr\xE9nom", 2);
    // Too large for 16 bits, so it proves the full width is stored: 70000 is hexadecimal 11170,
    // written low byte first as 70 11 01 00.
    a->MaxLength = 70000;
    a->DisplayWidth = -1;
    a->ContentScore = -5;
    a->MergeOperation = fmAdd;
    list->SetEnumText(0, 1, "Oui");
    list->SetEnumText(0, 2, "Non");
    // Setting a key that exists replaces its text in place. The list stays "1=Yes", "2=Non" and
    // does not grow to three entries.
    list->SetEnumText(0, 1, "Yes");
    list->Fields().Add();
    std::string text = "1";
    // The argument is both input and output: the stored value "1" goes in and its display text
    // comes back.
    list->GetEnumText(0, text);
    EXPECT_EQ(text, "Yes");

    std::string bytes;
    list->Fields().SaveToStream(bytes);
    // Byte for byte: count; type, max length, name, content id, qualifiers,
    // score, width, enumerated values; the merge operation is not written.
    const std::string expected = std::string("\x02\0\0\0", 4)
        + std::string("\x02" "\x70\x11\x01\0" "\x06\0" "Pr\xE9nom" "\x0C\0" "\x02" "\xFB\xFF\xFF\xFF" "\xFF\xFF\xFF\xFF"
                      "\x02\0\0\0" "\x05\0" "1=Yes" "\x05\0" "2=Non", 42)
        + std::string("\0" "\0\0\0\0" "\0\0" "\0\0" "\0" "\0\0\0\0" "\xFF\xFF\xFF\xFF" "\0\0\0\0", 22);
    // The literals contain zero bytes, so their lengths are given explicitly: 4 for the count, 42
    // for the first field, 22 for the second, 68 in all.
    EXPECT_EQ(bytes, expected);

    TFieldList loaded;
    size_t used = 0;
    // Data may follow the fields. The second argument receives the number of bytes consumed, 68
    // here, so a caller can go on reading from there.
    loaded.LoadFromStream(bytes + "trailing", &used);
    EXPECT_EQ(used, bytes.size());
    ASSERT_EQ(loaded.GetCount(), 2);
    TFieldDef* b = loaded.GetFieldDef(0);
    EXPECT_EQ(b->FieldType, ftDecimal);
    EXPECT_EQ(b->MaxLength, 70000);
    EXPECT_EQ(b->Name, "Pr\xE9nom");
    EXPECT_EQ(b->ContentKey, (TContentKey{12, 2}));
    EXPECT_EQ(b->ContentScore, -5);
    EXPECT_EQ(b->DisplayWidth, -1);
    // Set to fmAdd before saving, but not part of the stream, so a loaded definition has the
    // default.
    EXPECT_EQ(b->MergeOperation, fmNone);
    ASSERT_NE(b->EnumValues(), nullptr);
    EXPECT_EQ(*b->EnumValues(), (V{"1=Yes", "2=Non"}));
    // A stored count of 0 gives a null pointer, not an empty list; callers must test for it.
    EXPECT_EQ(loaded.GetFieldDef(1)->EnumValues(), nullptr);

    // Damaged data is an error and leaves nothing half-read.
    for (size_t cut : {size_t(3), size_t(10), bytes.size() - 1}) {
        // The cuts fall inside the field count, inside the first name's length and inside the
        // second field's last number. The list held two fields before the first cut, so a failed
        // load also discards the old content.
        EXPECT_THROW(loaded.LoadFromStream(std::string_view(bytes).substr(0, cut)), EKestrapError) << cut;
        EXPECT_EQ(loaded.GetCount(), 0);
    }
    // A count of 2147483647 with no record behind it must fail as damaged data.
    EXPECT_THROW(loaded.LoadFromStream(std::string("\xFF\xFF\xFF\x7F", 4)), EKestrapError);
}

// Filters on different columns widen the result instead of narrowing it. A change is applied at
// once, and a filter set that would hide all rows is removed.
TEST(EngineFilters, CombineWithOrAndDropWhatHidesEverything)
{
    auto list = MakeList(';', 2, {"75;Paris", "69;Lyon", "13;Marseille", "75;Paris"});
    list->Filters().AddValue(0, KeySpecValue, "75");
    EXPECT_EQ(Filtered(*list), (V{"75;Paris", "75;Paris"}));
    // Counter 0 follows the filtered flag, so it matches the number of visible rows without a
    // scan.
    EXPECT_EQ(list->GetFlagCount(0), 2);
    // No row is both 75 and Lyon, so combining with AND would show nothing. The value matches
    // "Lyon" whatever its case.
    list->Filters().AddValue(1, KeySpecValue, "LYON");   // another column: OR
    EXPECT_EQ(Filtered(*list), (V{"75;Paris", "69;Lyon", "75;Paris"}));
    EXPECT_TRUE(list->Filters().IsValueAccepted(1, KeySpecValue, "lyon"));
    list->Filters().DropValue(0, KeySpecValue, "75");
    EXPECT_EQ(Filtered(*list), (V{"69;Lyon"}));
    // Dropping the last value of a column removes that column's filter too, leaving the one on the
    // city.
    EXPECT_EQ(list->Filters().GetCount(), 1);

    // SetOnly also discards the Lyon filter; otherwise that row would still be shown. With "99"
    // alone nothing matches, so the filter goes and all four rows return.
    list->Filters().SetOnly(0, KeySpecValue, "99");   // no row has it
    EXPECT_EQ(Filtered(*list).size(), 4u);
    EXPECT_EQ(list->Filters().GetCount(), 0);

    // KeySpecFirstLetter compares the first letter alone, ignoring case, so "m" accepts Marseille.
    list->Filters().AddValue(1, KeySpecFirstLetter, "m");
    EXPECT_EQ(Filtered(*list), (V{"13;Marseille"}));
    list->DeleteFieldDef(1);   // the filtered column goes: so does its filter
    list->Filters().Refresh();
    EXPECT_EQ(list->Filters().GetCount(), 0);
    EXPECT_EQ(Filtered(*list).size(), 4u);
}

// Between Suspend and Resume the values accumulate but the row flags stay as they were. Resume
// applies them in one pass, with one flag event for both.
TEST(EngineFilters, SuspendedChangesApplyOnceAtResume)
{
    auto list = MakeList(';', 1, {"a", "b", "c"});
    int flagEvents = 0;
    list->OnFlagChange = [&](TCustomDataList*) { ++flagEvents; };
    list->Filters().Suspend();
    list->Filters().AddValue(0, KeySpecValue, "a");
    list->Filters().AddValue(0, KeySpecValue, "c");
    EXPECT_EQ(Filtered(*list).size(), 3u);
    list->Filters().Resume();
    EXPECT_EQ(Filtered(*list), (V{"a", "c"}));
    EXPECT_EQ(flagEvents, 1);
    // The new value comes before the old one: "b" takes the place of "c", so a and c become a and
    // b.
    list->Filters().ReplaceAcceptedValue(0, KeySpecValue, "b", "c");
    EXPECT_EQ(Filtered(*list), (V{"a", "b"}));
    list->ClearFilter();
    EXPECT_EQ(Filtered(*list).size(), 3u);
}

// CopyFrom takes the rows carrying a flag of the mask, or all rows for mask 0, along with the
// source's separator. OnFileChanging can refuse the replacement.
TEST(EngineList, CopyFromTakesTheRowsWithTheMaskAndCanBeRefused)
{
    auto source = MakeList(';', 2, {"a;1", "b;2", "c;3"});
    source->GetRow(1)->SetFlag(rfTagged, true);
    // The value contains the separator, so a copy that split the raw text without regard to quotes
    // would break it into two fields.
    source->GetRow(1)->SetField(0, "bb;x");
    TDataList copy;
    copy.CopyFrom(source.get(), RowFlagBit(rfTagged));
    ASSERT_EQ(copy.GetRowCount(), 1);
    EXPECT_EQ(copy.GetSplitChar(), ';');
    EXPECT_EQ(copy.GetRow(0)->GetField(0), "bb;x");
    EXPECT_TRUE(copy.GetRow(0)->GetFlag(rfParsed));

    copy.SetFileName("/tmp/x.txt");
    copy.SetModified(true);
    copy.OnFileChanging = [](TCustomDataList*) { return false; };
    copy.CopyFrom(source.get(), 0);
    // The refused copy left the previous single row in place.
    EXPECT_EQ(copy.GetRowCount(), 1);
    copy.OnFileChanging = nullptr;
    copy.CopyFrom(source.get(), 0);
    EXPECT_EQ(copy.GetRowCount(), 3);
    // The rows now come from another list, so the old file name no longer applies and is cleared.
    EXPECT_EQ(copy.FileName(), "");
}

// Sampling draws from the filtered rows alone; shuffling reorders the whole list and must neither
// lose nor repeat a row.
TEST(EngineList, RandomSampleAndShuffleKeepTheRows)
{
    auto list = MakeList('\t', 1);
    for (int i = 0; i < 50; ++i)
        list->AddRow(std::to_string(i));
    // Hides one row, leaving 49 candidates for the sample of 10.
    list->GetRow(0)->SetFlag(rfFiltered, false);
    TRowList sample(list.get());
    list->RandomSample(sample, 10);
    EXPECT_EQ(sample.GetCount(), 10);
    for (int i = 0; i < sample.GetCount(); ++i)
        EXPECT_TRUE(sample[i]->GetFlag(rfFiltered));
    list->Shuffle(nullptr);
    EXPECT_EQ(list->GetRowCount(), 50);
    std::vector<int> seen;
    // Read as numbers, because as text "10" would sort before "2" and the comparison below would
    // fail.
    for (int i = 0; i < 50; ++i)
        seen.push_back(list->GetRow(i)->GetFieldInt(0));
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[size_t(i)], i);
}

TEST(EngineColumns, FreedDefinitionsAreForgottenByFiltersAndKey)
{
    // New definitions may take the addresses of freed ones: a filter or a key
    // must not carry over to whatever column lands there.
    auto list = MakeList(';', 2, {"a;1", "b;2"});
    list->Filters().AddValue(0, KeySpecValue, "a");
    ASSERT_EQ(Filtered(*list), (V{"a;1"}));
    list->Fields().Clear();
    // Two fresh definitions replace the freed ones. If a filter were still tied to an old address,
    // one of these columns could appear to accept "a".
    list->Fields().Add();
    list->Fields().Add();
    EXPECT_FALSE(list->Filters().IsValueAccepted(0, KeySpecValue, "a"));
    EXPECT_FALSE(list->Filters().IsValueAccepted(1, KeySpecValue, "a"));
    // Applies what is left, which is no filter, and so makes both rows visible again.
    list->Filters().Apply(nullptr, false);
    EXPECT_EQ(list->Filters().GetCount(), 0);
    EXPECT_EQ(Filtered(*list).size(), 2u);

    list->SetKey(0);
    ASSERT_EQ(list->GetKeyField(), 0);
    list->Fields().Clear();
    list->Fields().Add();
    list->Fields().Add();
    // An empty update is enough: when it ends the list brings its key up to date, finds the key's
    // column gone and drops the key with its index.
    list->BeginUpdate();
    list->EndUpdate();
    EXPECT_EQ(list->GetKeyField(), -1);
    EXPECT_EQ(list->KeyList().GetCount(), 0);
}

// With ten rows a unit of work is worth 10 %, so loading and moving a column report ten steps
// without gaps.
TEST(EngineProgress, SmallListsReportEveryPercentAndFilteringStopsOnAbort)
{
    auto list = MakeList(';', 2);
    std::vector<int> steps;
    list->OnProgress = [&](TCustomDataList*, int action, int, int, int percent, bool&) {
        if (action == paStep)
            steps.push_back(percent);
    };
    const std::vector<int> tenths{10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "v" + std::to_string(i) + ";x\n";   // 5 characters a line
    // Loading measures progress in characters: 50 in total, 5 a line, so 10 % a line.
    list->Rows().LoadFromText(text);
    EXPECT_EQ(steps, tenths);
    steps.clear();
    list->MoveField(0, 1);
    EXPECT_EQ(steps, tenths);

    // Filtering steps per row; an abort stops it where it is and keeps the filter.
    list->OnProgress = [](TCustomDataList*, int action, int, int, int percent, bool& abort) {
        abort = action == paStep && percent >= 50;
    };
    // The values moved to column 1 above. The abort comes at the fifth of ten rows: v0 to v4 are
    // already hidden, v5 to v9 keep the flag they had.
    list->Filters().AddValue(1, KeySpecValue, "v9");
    EXPECT_EQ(Filtered(*list), (V{"x;v5", "x;v6", "x;v7", "x;v8", "x;v9"}));
    EXPECT_EQ(list->Filters().GetCount(), 1);

    list->OnProgress = [&](TCustomDataList*, int action, int, int, int percent, bool&) {
        if (action == paStep)
            steps.push_back(percent);
    };
    steps.clear();
    list->Shuffle(nullptr);
    // Stops the test here when nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), 100);
}

// Every row, filtered in or not, in list order; what the vector held goes.
TEST(EngineList, AssignToGivesEveryRowInOrder)
{
    auto list = MakeList('\t', 1, {"a", "b", "c"});
    list->GetRow(1)->SetFlag(rfFiltered, false);
    std::vector<TRow*> rows = {nullptr};
    list->AssignTo(rows);
    ASSERT_EQ(rows.size(), 3u);
    // Compares addresses: the vector receives the list's own rows, not copies, so they stay the
    // list's to free.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[size_t(i)], list->GetRow(i)) << i;
    TDataList empty;
    // An empty list empties the vector, removing the three pointers left from the first call.
    empty.AssignTo(rows);
    EXPECT_TRUE(rows.empty());
}

// A warning reaches the handler with its code and its text; a code the list
// has no text for comes with an empty one; without a handler nothing runs.
TEST(EngineList, WarningsCarryTheirCodeAndText)
{
    auto list = MakeList('\t', 1);
    list->DoWarning(0);
    std::vector<std::pair<int, std::string>> got;
    list->OnWarning = [&](TCustomDataList* sender, int code, const std::string& text) {
        EXPECT_EQ(sender, list.get());
        got.emplace_back(code, text);
    };
    for (int code : {0, 1, 7})
        list->DoWarning(code);
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                       {0, "Pas de champ e-mail identifi\xE9"}, {1, "Num\xE9ro de champ incorrect"}, {7, ""}}));
}
