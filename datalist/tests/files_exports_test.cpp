// Spreadsheet exports as users have them (written by Python's csv module, see
// tests/data/files/exports/make_exports.py): multi-line cells, CRLF and LF,
// UTF-8 with and without byte-order mark, Windows-1252. Each loads field for
// field as Python's csv module reads it (converted to Windows-1252), and
// comes back the same after a save and a load.
#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>

#include "datalist/list_file.h"
#include "datalist/text_encoding.h"
#include "test_env.h"

namespace {

using Table = std::vector<std::vector<std::string>>;

struct TExport {
    const char* File;
    const char* Encoding;   // as Python names it
    const char* Separator;
    int Replaced;           // characters Windows-1252 cannot hold
};

const TExport kExports[] = {
    {"comma_crlf_bom.csv", "utf-8-sig", ",", 4},
    {"comma_lf_utf8.csv", "utf-8", ",", 4},
    {"tab_lf_utf8.txt", "utf-8", "\t", 4},
    {"semicolon_crlf_1252.csv", "cp1252", ";", 0},
};

QString ExportPath(const char* name) { return QString(KESTRAP_TEST_DATA_DIR "/files/exports/") + name; }

// The rows as Python's csv module reads them, in Windows-1252 ("?" for what
// it cannot hold).
Table PythonRows(const TExport& e)
{
    const char* script =
        "import csv, sys\n"
        "rows = csv.reader(open(sys.argv[1], encoding=sys.argv[2], newline=''), delimiter=sys.argv[3])\n"
        "out = '\\x1e'.join('\\x1f'.join(r) for r in rows)\n"
        "sys.stdout.buffer.write(out.encode('cp1252', 'replace'))\n";
    QProcess python;
    python.start(KESTRAP_PYTHON, {"-c", script, ExportPath(e.File), e.Encoding, e.Separator});
    EXPECT_TRUE(python.waitForFinished(30000));
    const QByteArray out = python.readAllStandardOutput();
    Table table;
    for (const QByteArray& row : out.split('\x1e')) {
        table.emplace_back();
        for (const QByteArray& field : row.split('\x1f'))
            table.back().emplace_back(field.constData(), size_t(field.size()));
    }
    return table;
}

Table ListRows(TDataList& list)
{
    Table table;
    for (int r = 0; r < list.GetRowCount(); ++r) {
        table.emplace_back();
        for (int f = 0; f < list.GetFieldCount(); ++f)
            table.back().push_back(list.GetRow(r)->GetField(f));
    }
    return table;
}

class ExportTest : public testing::TestWithParam<TExport> {};

TEST_P(ExportTest, LoadsAsPythonReadsItAndRoundTrips)
{
    const TExport& e = GetParam();
    Table expected = PythonRows(e);
    ASSERT_GT(expected.size(), 2u);
    const size_t columns = expected.front().size();
    expected.erase(expected.begin());   // the names line
    // A short row reads as empty fields to the list's width. (Written with
    // LF line ends, a lone CR is not quoted: both readers end the row there.)
    for (auto& row : expected)
        row.resize(std::max(row.size(), columns));

    TDataList list;
    list.TimerParsing = false;
    std::vector<int> warnings;
    list.OnWarning = [&](TCustomDataList*, int code, const std::string&) { warnings.push_back(code); };
    std::string error;
    ASSERT_TRUE(LoadFromFile(list, ExportPath(e.File), {}, 0, 0, &error)) << error;
    EXPECT_EQ(list.GetSplitChar(), e.Separator[0]);
    ASSERT_EQ(size_t(list.GetFieldCount()), columns);
    EXPECT_EQ(list.Fields().GetFieldDef(0)->Name, "Email");   // no byte-order mark in it
    EXPECT_EQ(ListRows(list), expected);
    if (e.Replaced)
        EXPECT_EQ(warnings, std::vector<int>{lwCharactersReplaced});
    else
        EXPECT_TRUE(warnings.empty());

    const QString folder = test_env::NewFolder("exports");
    // Saved as a list file (rows untouched: written as read), then with a
    // rewritten multi-line cell and a names line (that row rebuilt).
    SetSpecMode(list, smEmbedded);
    ASSERT_EQ(SaveToFile(list, folder + "/embedded.txt", false, nullptr, &error), 0) << error;
    TDataList back;
    back.TimerParsing = false;
    ASSERT_TRUE(LoadFromFile(back, folder + "/embedded.txt"));
    EXPECT_EQ(ListRows(back), expected);

    list.GetRow(1)->SetField(1, "Si\xE8ge\r\nB\xE2timent 2, porte A");
    expected[1][1] = "Si\xE8ge\r\nB\xE2timent 2, porte A";
    list.Format().Flags &= uint8_t(~dfEmbeddedSpec);
    SetSpecMode(list, smNamesLine);
    ASSERT_EQ(SaveToFile(list, folder + "/names.csv", false, nullptr, &error), 0) << error;
    TDataList again;
    again.TimerParsing = false;
    ASSERT_TRUE(LoadFromFile(again, folder + "/names.csv"));
    EXPECT_EQ(ListRows(again), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ExportTest, testing::ValuesIn(kExports),
                         [](const testing::TestParamInfo<TExport>& info) {
                             std::string name;
                             for (const char* c = info.param.File; *c && *c != '.'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

TEST(ExportRows, Utf8IsRecognisedAndConverted)
{
    struct {
        std::string In;
        bool Utf8;
        std::string Out;   // when converted
        int Replaced;
    } cases[] = {
        {"caf\xE9;cr\xE8me", false, "", 0},   // Windows-1252 with accents: read as it is
        {"plain ascii", false, "", 0},
        {"caf\xC3\xA9 \xE2\x82\xAC", true, "caf\xE9 \x80", 0},
        {"\xEF\xBB\xBFname;x", true, "name;x", 0},   // the byte-order mark goes
        {"\xEF\xBB\xBF", true, "", 0},
        {"a\xF0\x9F\x98\x80" "b \xC5\x81", true, "a?b ?", 2},   // outside Windows-1252
        {"\xEF\xBB\xBF\xFFx\xC3", true, "?x?", 2},   // invalid bytes after a mark
        {"\xC0\xAF", false, "", 0},   // overlong form
        {"\xED\xA0\x80", false, "", 0},   // surrogate
        {"ok \xC3", false, "", 0},   // cut sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(LooksLikeUtf8(c.In), c.Utf8);
        if (!c.Utf8)
            continue;
        std::string text = c.In;
        EXPECT_EQ(Utf8ToWindows1252(text), c.Replaced);
        EXPECT_EQ(text, c.Out);
    }
}

// A quote that opens a field but does not close it as a field closes is
// text: the rows stay one per line.
TEST(ExportRows, StrayQuotesDoNotJoinLines)
{
    const std::string text = "a@x.fr;\"12\" screen;x\r\nb@x.fr;\"open\r\nc@x.fr;y\"z;w\r\nd@x.fr;ok;v\r\n";
    for (char sep : {';', ','}) {
        std::vector<size_t> ends;
        size_t p = 0;
        while (p < text.size()) {
            size_t line = text.find_first_of("\r\n", p);
            size_t end = QuotedRowEnd(text, p, line, sep);
            ends.push_back(end);
            p = end + 2;
        }
        EXPECT_EQ(ends.size(), 4u) << sep;
    }
    // A lone CR inside quotes stays in its row as CR LF and LF do.
    EXPECT_EQ(QuotedRowEnd("a;\"x\r\ny\";z\r\n", 0, 4, ';'), 10u);
    EXPECT_EQ(QuotedRowEnd("a;\"x\ry\";z\r\n", 0, 4, ';'), 9u);
    EXPECT_EQ(QuotedRowEnd("a;\"x\ry\"z;w\r\n", 0, 4, ';'), 4u);   // closed mid-field: text
}

}  // namespace
