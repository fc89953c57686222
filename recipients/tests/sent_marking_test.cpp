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
