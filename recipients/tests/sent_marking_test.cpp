#include "recipients/sent_marking.h"

#include <QFile>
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
