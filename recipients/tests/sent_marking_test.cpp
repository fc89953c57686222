#include "recipients/sent_marking.h"

#include "recipients/received_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void Fill(TRecipientList& r, const std::vector<std::pair<std::string, std::string>>& rows)
{
    TDataList& list = r.List();
    list.InsertField(0, ftString, 12, 0, "Email", "");
    list.InsertField(1, ftBool, 4096, 0, kSentCaption, "");
    for (const auto& [address, sent] : rows) list.AddRow(address + "\t" + sent);
}

// '1' a row mailed, 's' a row handled without mail (filtered, or without
// address), '.' a row not handled.
std::string Marks(TRecipientList& r)
{
    std::string out;
    for (int i = 0; i < r.List().GetRowCount(); ++i) out += !r.IsRowSent(i) ? '.' : r.IsRowMailed(i) ? '1' : 's';
    return out;
}

TEST(SentMarking, OneRowPerAddressOccurrence)
{
    struct {
        std::vector<std::pair<std::string, std::string>> rows;
        std::vector<std::string> sent;
        const char* marks;
    } const cases[] = {
        {{{"a@x.fr", ""}, {"a@x.fr", ""}}, {"a@x.fr", "A@X.FR"}, "11"},  // twice, once in capitals
        {{{"a@x.fr", ""}, {"a@x.fr", ""}}, {"a@x.fr"}, "1."},            // once: exactly one row
        {{{"a@x.fr", "1"}, {"a@x.fr", ""}}, {"a@x.fr"}, "11"},           // the next duplicate is marked
        {{{"a@x.fr", ""}}, {"b@x.fr"}, "."},                              // unknown address
        {{{" a@x.fr ", ""}, {"", ""}}, {"a@x.fr", ""}, "1s"},            // trimmed; empty line, empty row
        // A filtered address (its line starts with a TAB) is handled, not mailed,
        // and takes one row per line as a sent one does.
        {{{"a@x.fr", ""}, {"a@x.fr", ""}, {"b@x.fr", ""}}, {"\ta@x.fr", "\ta@x.fr", "b@x.fr"}, "ss1"},
    };
    for (const auto& c : cases) {
        TRecipientList r;
        Fill(r, c.rows);
        MarkSentAddresses(r.List(), c.sent);
        EXPECT_EQ(Marks(r), c.marks);
    }
}

TEST(SentMarking, ReceivedFileIsDeletedOnlyAfterASuccessfulSave)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Received.txt";
    auto write = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("b@x.fr\r\n\r\na@x.fr\r\n");
    };
    write();
    TRecipientList r;
    Fill(r, {{"a@x.fr", ""}, {"b@x.fr", ""}, {"c@x.fr", ""}, {"", ""}});
    EXPECT_FALSE(MarkSentFromReceivedFile(r, file, [] { return false; }));
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(MarkSentFromReceivedFile(r, file, [] { return true; }));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(Marks(r), "11.s");
}

// "Received.txt" converted since the send wrote it is read in its letters;
// a file that is not all text gives what lines it can and is set aside,
// never deleted, and the note says so. No file is touched before a save
// holds its marks.
TEST(SentMarking, ReceivedFileIsReadInItsLettersOrSetAside)
{
    const auto utf16 = [](const std::string& text, bool big) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (const char c : text) out += big ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string lines = "b@x.fr\r\n\ta@x.fr\r\n";
    const struct {
        const char* name;
        std::string bytes;
        const char* marks;
        bool text;
    } cases[] = {
        {"utf-16le", utf16(lines, false), "s1.", true},
        {"utf-16be", utf16(lines, true), "s1.", true},
        {"utf-8 with its mark", "\xEF\xBB\xBF" + lines, "s1.", true},
        // UTF-16 without its mark: no line reads as an address.
        {"utf-16 unmarked", utf16(lines, false).substr(2), "...", false},
        // A tail of zeros (a write the system never finished): the lines before it count.
        {"zeros after the lines", lines + std::string(512, '\0'), "s1.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.path() + "/Received.txt";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes.data(), qint64(c.bytes.size()));
        f.close();
        TRecipientList r;
        Fill(r, {{"a@x.fr", ""}, {"b@x.fr", ""}, {"c@x.fr", ""}});
        std::string note;
        EXPECT_FALSE(MarkSentFromReceivedFile(r, file, [] { return false; }, &note));
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_EQ(note, "");
        EXPECT_EQ(MarkSentFromReceivedFile(r, file, [] { return true; }, &note), c.text);
        EXPECT_EQ(Marks(r), c.marks);
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(QFile::exists(file + ".damaged"), !c.text);
        EXPECT_EQ(note.empty(), c.text) << note;
    }
}

TEST(SentMarking, RelayList)
{
    TRecipientList r;
    Fill(r, {{"a@x.fr", ""}, {"b@x.fr", ""}});
    r.List().InsertField(0, ftString, 0, 0, "Nom", "");
    EXPECT_TRUE(MarkSentFromRelayList(r, "Nom\tEmail\tEnvoy\xE9\r\nMartin\tb@x.fr\t\r\n", {}));
    EXPECT_EQ(Marks(r), ".1");
    EXPECT_FALSE(MarkSentFromRelayList(r, "", {}));
}

}  // namespace

namespace {

void WriteBytes(const QString& file, const std::string& bytes, bool append = false)
{
    QFile f(file);
    ASSERT_TRUE(f.open(append ? QIODevice::Append : QIODevice::WriteOnly));
    f.write(bytes.data(), qint64(bytes.size()));
}

std::string ReadBytes(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return "<none>";
    return f.readAll().toStdString();
}

}  // namespace

// A part is the same bytes at the same place: a file changed since keeps
// what is no longer those bytes.
TEST(ReceivedRecord, PartsAreKnownByTheirPlaceAndBytes)
{
    const std::string record = "a@x.fr\r\nb@x.fr\r\nc@x.fr\r\n";
    const struct {
        const char* why;
        std::vector<TRecordPart> parts;
        const char* rest;
    } cases[] = {
        {"the middle line", {RecordPart("b@x.fr\r\n", 8)}, "a@x.fr\r\nc@x.fr\r\n"},
        {"the whole file", {RecordPart(record, 0)}, ""},
        {"other bytes at that place", {RecordPart("B@x.fr\r\n", 8)}, "a@x.fr\r\nb@x.fr\r\nc@x.fr\r\n"},
        {"the same bytes elsewhere", {RecordPart("b@x.fr\r\n", 0)}, "a@x.fr\r\nb@x.fr\r\nc@x.fr\r\n"},
        {"past the end (the file cut short)", {RecordPart("c@x.fr\r\nd@x.fr\r\n", 16)}, "a@x.fr\r\nb@x.fr\r\nc@x.fr\r\n"},
        {"two that overlap", {RecordPart("a@x.fr\r\nb@x.fr\r\n", 0), RecordPart("b@x.fr\r\n", 8)}, "c@x.fr\r\n"},
        {"nowhere", {TRecordPart{}}, "a@x.fr\r\nb@x.fr\r\nc@x.fr\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordWithout(record, c.parts), c.rest) << c.why;
}

// A record applied marks each row once, however often it is applied again
// before a saved list holds its marks: with duplicate addresses a second
// pass would mark the next row of the address, one never mailed. Lines
// written after it was applied mark their own rows; once the list is saved
// the record is gone.
TEST(ReceivedRecord, AppliedLinesMarkNoRowTwice)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/Received.txt";
    TReceivedRecord record(dir.path(), file);
    TRecipientList r;
    Fill(r, {{"a@x.fr", ""}, {"a@x.fr", ""}, {"b@x.fr", ""}, {"b@x.fr", ""}, {"", ""}, {"", ""}});
    WriteBytes(file, "a@x.fr\r\n\r\n");
    ASSERT_TRUE(record.Apply(r.List()));
    EXPECT_EQ(Marks(r), "1...s.");
    ASSERT_TRUE(record.Apply(r.List()));  // the save of its marks failed: applied again
    EXPECT_EQ(Marks(r), "1...s.");
    WriteBytes(file, "b@x.fr\r\n", true);  // the next send's line
    ASSERT_TRUE(record.Apply(r.List()));
    EXPECT_EQ(Marks(r), "1.1.s.");
    EXPECT_EQ(record.Remaining(), "");
    ASSERT_TRUE(record.Drop());
    EXPECT_FALSE(QFile::exists(file));
    // A record the list held nothing of (the list given up and read again) applies whole.
    WriteBytes(file, "a@x.fr\r\n");
    record.Reset(dir.path(), file);
    TRecipientList again;
    Fill(again, {{"a@x.fr", ""}, {"a@x.fr", ""}});
    ASSERT_TRUE(record.Apply(again.List()));
    EXPECT_EQ(Marks(again), "1.");
}

// Lines whose marks the list holds are recorded once: appended, or found
// where they were first written when the folder that took them comes back,
// and never into a campaign folder that is gone. Applying the record then
// marks nothing with them.
TEST(ReceivedRecord, LinesHeldInMemoryAreRecordedOnce)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Promo";
    const QString file = folder + "/Recipients/Received.txt";
    TReceivedRecord record(folder, file);
    record.KeepUnrecorded({"a@x.fr", "b@x.fr"}, 0);
    EXPECT_EQ(record.Flush(), TReceivedRecord::flNoFolder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(record.UnrecordedCount(), 2);

    // The folder back with the lines where the send wrote them, and one more.
    ASSERT_TRUE(QDir().mkpath(folder + "/Recipients"));
    WriteBytes(file, "a@x.fr\r\nb@x.fr\r\nc@x.fr\r\n");
    record.KeepUnrecorded({"d@x.fr"});
    EXPECT_EQ(record.Flush(), TReceivedRecord::flWritten);
    EXPECT_EQ(record.UnrecordedCount(), 0);
    EXPECT_EQ(ReadBytes(file), "a@x.fr\r\nb@x.fr\r\nc@x.fr\r\nd@x.fr\r\n");
    TRecipientList r;
    Fill(r, {{"a@x.fr", "1"}, {"a@x.fr", ""}, {"b@x.fr", "1"}, {"c@x.fr", ""}, {"d@x.fr", "1"}, {"d@x.fr", ""}});
    ASSERT_TRUE(record.Apply(r.List()));
    EXPECT_EQ(Marks(r), "1.111.");
    ASSERT_TRUE(record.Drop());
    EXPECT_FALSE(QFile::exists(file));
}
