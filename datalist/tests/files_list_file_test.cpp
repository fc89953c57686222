// List files: header format, every file form saved and loaded back byte for
// byte, the header's bounds, atomic saves and side definitions.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <algorithm>
#include <zlib.h>

#include "datalist/column_actions.h"
#include "datalist/content_kinds.h"
#include "datalist/dico.h"
#include "datalist/list_file.h"
#include "foundation/translate.h"
#include "platform/cp1252.h"
#include "platform/profile_ini.h"
#include "platform/special_folders.h"
#include "test_env.h"

namespace {

// The length goes along with the pointer, so zero bytes inside a compressed body are kept; built
// from a bare char pointer, the array would end at the first of them.
QByteArray Bytes(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }

// The string is built from pointer and size, so a comparison of two files also covers what follows
// a zero byte.
std::string ReadAll(const QString& path)
{
    QByteArray b = test_env::ReadFile(path);
    return std::string(b.constData(), size_t(b.size()));
}

// Collects each row's text with its separators and quotes, not its field values, so two lists
// compare equal only if their quoting matches too.
std::vector<std::string> RowTexts(TCustomDataList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetRowCount(); ++i)
        out.push_back(list.GetRow(i)->GetText());
    return out;
}

// Rows that exercise quoting: a field holding the separator, doubled quotes,
// an empty field, accents (Windows-1252) and the "¤" byte.
void FillSample(TCustomDataList& list)
{
    // Names the three columns and makes ";" the separator; the header written from this list then
    // starts its counts with 59, the code of ";".
    list.SetLineFormat("Email;Nom;Ville");
    list.AddRow("jean@example.fr;Dupont;Paris");
    // The literal is split after \xE9 because a hex escape takes every hex digit that follows, and
    // the "e" of the next letter would be read as part of it.
    list.AddRow("marie@example.fr;\"Le Gall; n\xE9""e Durand\";Brest");
    list.AddRow("luc@example.fr;;Nantes");
    list.AddRow("anne@example.fr;\"a\"\"b\";\xA4 Lyon");
    // This kind is written as "Em" in the definition; columns left without a kind have an empty
    // item there.
    list.Fields().GetFieldDef(0)->ContentKey = MakeContentKey(ckEmail, 0);
    // The other two columns keep the width -1, which is what their header lines show.
    list.Fields().GetFieldDef(2)->DisplayWidth = 120;
    // Gives column 1 the text "Un, deux" for the value 1. The comma also separates one enumerated
    // value from the next, so the definition has to quote this one: "1=Un, deux".
    list.SetEnumText(1, 1, "Un, deux");
}

class ListFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        InstallDataListFiles();
        Dir = test_env::NewFolder("lists");
    }
    // The dictionary list outlives a single list object, so it is freed after each test and does
    // not reach the next one.
    void TearDown() override { FreeDictionaryList(); }
    QString Dir;
};

TEST_F(ListFileTest, EmbeddedHeaderHasTheDocumentedLayout)
{
    TDataList list;
    FillSample(list);
    SetSpecMode(list, smEmbedded);
    QString path = Dir + "/x.txt";
    ASSERT_EQ(SaveToFile(list, path), 0);
    // The rows are expected as they were added, quotes included, each ended by CR LF. That makes
    // 30 + 46 + 24 + 31 = 131 bytes, the length the header must announce.
    const std::string body =
        "jean@example.fr;Dupont;Paris\r\n"
        "marie@example.fr;\"Le Gall; n\xE9""e Durand\";Brest\r\n"
        "luc@example.fr;;Nantes\r\n"
        "anne@example.fr;\"a\"\"b\";\xA4 Lyon\r\n";
    // The second line holds the separator's code, the number of fields, the flags and the body's
    // length in bytes, here 59;3;2;131. One line for each field follows with type, kind, name,
    // width and, when there are any, the enumerated values. The empty line ends the header, and
    // the body starts right after it.
    const std::string expected = "{RODAZUDAZED}\r\n"
                                 "59;3;2;" + std::to_string(body.size()) + "\r\n"
                                 "Str;Em;Email;-1\r\n"
                                 "Str;;Nom;-1;\"1=Un, deux\"\r\n"
                                 "Str;;Ville;120\r\n"
                                 "\r\n" + body;
    EXPECT_EQ(ReadAll(path), expected);
    // A successful save clears the modified state that adding the rows had set.
    EXPECT_FALSE(list.Modified());
}

struct FormCase {
    // Becomes the last part of the test's name, so it may hold letters and digits but no blanks or
    // dots.
    const char* Name;
    int SpecMode;
    bool Compressed;
    // The extension counts: a .dico name gets the embedded header whatever SpecMode says.
    const char* FileName;
};

class ListFileFormTest : public ListFileTest, public testing::WithParamInterface<FormCase> {};

// Saves the sample in one form, loads it into a fresh list, compares rows and definition, then
// saves the loaded list again and compares the two files. The second save catches a loss that the
// first comparison would miss, such as a flag that was not read back.
TEST_P(ListFileFormTest, RoundTripKeepsEveryRowByteForByte)
{
    const FormCase& c = GetParam();
    TDataList list;
    FillSample(list);
    SetSpecMode(list, c.SpecMode);
    if (c.Compressed)
        list.Format().Flags |= dfCompressed;
    // Taken before the save, so the comparison is with the rows as they were added and not with
    // anything the save may have done to them.
    const std::vector<std::string> before = RowTexts(list);
    QString path = Dir + "/" + c.FileName;
    std::string error;
    ASSERT_EQ(SaveToFile(list, path, false, nullptr, &error), 0) << error;

    TDataList back;
    ASSERT_TRUE(LoadFromFile(back, path, {}, 0, 0, &error)) << error;
    EXPECT_EQ(RowTexts(back), before);
    EXPECT_EQ(back.GetSplitChar(), ';');
    ASSERT_EQ(back.GetFieldCount(), 3);
    // The row's text keeps its quotes, but the field is read without them and with its ";" inside.
    EXPECT_EQ(back.GetRow(1)->GetField(1), "Le Gall; n\xE9""e Durand");
    // Only a definition carries kinds, widths and enumerated values, so a names line alone cannot
    // bring them back. The .dico cases have the mode smNone and are not checked here.
    if (c.SpecMode == smEmbedded || c.SpecMode == smSideFile) {
        EXPECT_EQ(back.Fields().GetFieldDef(0)->Name, "Email");
        EXPECT_EQ(back.Fields().GetFieldDef(0)->ContentKey, MakeContentKey(ckEmail, 0));
        EXPECT_EQ(back.Fields().GetFieldDef(2)->DisplayWidth, 120);
        ASSERT_NE(back.Fields().GetFieldDef(1)->EnumValues(), nullptr);
        EXPECT_EQ(*back.Fields().GetFieldDef(1)->EnumValues(), std::vector<std::string>{"1=Un, deux"});
    }
    if (c.SpecMode == smNamesLine || c.SpecMode == smSideFile) {
        EXPECT_EQ(back.GetLineFormat(), "Email;Nom;Ville");
    }
    EXPECT_FALSE(back.Modified());

    // Saved again unchanged, the file is the same byte for byte.
    QString again = Dir + "/again_" + c.FileName;
    SetSpecMode(back, c.SpecMode);
    ASSERT_EQ(SaveToFile(back, again), 0);
    // In the side form only the result of the second save is checked; the bytes of the two list
    // files are compared for the other forms.
    if (c.SpecMode != smSideFile) {
        EXPECT_EQ(ReadAll(again), ReadAll(path));
    }
}

// The same test runs once for each form. The two .dico cases use smNone and differ in the case of
// the extension as well as in compression, so both spellings must be recognised. The plain
// uncompressed form is not in the table; PlainRowsWithoutDefinitionRoundTrip covers it.
INSTANTIATE_TEST_SUITE_P(
    Forms, ListFileFormTest,
    testing::Values(FormCase{"Embedded", smEmbedded, false, "a.txt"},
                    FormCase{"EmbeddedCompressed", smEmbedded, true, "b.txt"},
                    FormCase{"SideFile", smSideFile, false, "c.txt"},
                    FormCase{"SideFileCompressed", smSideFile, true, "d.txt"},
                    FormCase{"NamesLine", smNamesLine, false, "e.txt"},
                    // No definition to say so: these bodies are written plain.
                    FormCase{"NamesLineCompressed", smNamesLine, true, "h.txt"},
                    FormCase{"PlainCompressed", smNone, true, "i.txt"},
                    FormCase{"Dico", smNone, false, "f.dico"},
                    FormCase{"DicoCompressed", smNone, true, "g.DICO"}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.Name); });

TEST_F(ListFileTest, PlainRowsWithoutDefinitionRoundTrip)
{
    // The last line is a row of three empty fields, not an empty line, and has to come out again
    // as ";;".
    QString path = test_env::WriteFile(Dir + "/plain.txt", "a;b;c\r\nd;\"e;f\";g\r\n;;\r\n");
    TDataList list;
    ASSERT_TRUE(LoadFromFile(list, path));
    EXPECT_EQ(list.GetSplitChar(), ';');
    std::vector<std::string> rows = RowTexts(list);
    QString out = Dir + "/plain_out.txt";
    SetSpecMode(list, smNone);
    // A list just loaded counts as unmodified; it is marked here so that the save is that of a
    // changed list.
    list.SetModified(true);
    ASSERT_EQ(SaveToFile(list, out), 0);
    EXPECT_EQ(ReadAll(out), "a;b;c\r\nd;\"e;f\";g\r\n;;\r\n");
    TDataList back;
    ASSERT_TRUE(LoadFromFile(back, out));
    EXPECT_EQ(RowTexts(back), rows);
}

TEST_F(ListFileTest, StreamGivesRowsOnlyWhenAllBytesAreThere)
{
    TDataList list;
    list.SetLineFormat("A;B");
    // The text holds 8 bytes and 20 are asked for, so the load fails and leaves no row, not even
    // the complete first one.
    EXPECT_FALSE(LoadFromStream(list, "a;b\r\nc;d", 20));
    EXPECT_EQ(list.GetRowCount(), 0);
    // Ten bytes are exactly the two rows with their CR LF; what follows belongs to whoever reads
    // the stream next and must not become a row.
    EXPECT_TRUE(LoadFromStream(list, "a;b\r\nc;d\r\nignored", 10));
    ASSERT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(list.GetRow(1)->GetField(1), "d");
}

TEST_F(ListFileTest, ChangedRowIsRebuiltFromItsFields)
{
    TDataList list;
    FillSample(list);
    // The new value holds the separator, so the row's text has to be made again with quotes around
    // this field, while its neighbours stay bare. Without the quotes the row would read back with
    // four fields.
    list.GetRow(0)->SetField(1, "Du;pont");
    SetSpecMode(list, smEmbedded);
    QString path = Dir + "/r.txt";
    ASSERT_EQ(SaveToFile(list, path), 0);
    TDataList back;
    ASSERT_TRUE(LoadFromFile(back, path));
    EXPECT_EQ(back.GetRow(0)->GetText(), "jean@example.fr;\"Du;pont\";Paris");
    EXPECT_EQ(back.GetRow(0)->GetField(1), "Du;pont");
}

// A list read with ";" and written with TAB: every row is made again with
// the new separator (a field holding a TAB quoted, one holding ";" no
// longer), untouched rows included, and reads back field for field.
TEST_F(ListFileTest, AnotherSeparatorRewritesEveryRow)
{
    TDataList list;
    FillSample(list);
    // This field was empty. With the TAB in it, it needs no quotes while ";" is the separator and
    // needs them once TAB is.
    list.GetRow(2)->SetField(1, "tab\there");
    // The values are taken field by field before the separator changes, since the rows' texts are
    // meant to differ afterwards and only the fields can be compared.
    std::vector<std::vector<std::string>> fields;
    for (int r = 0; r < list.GetRowCount(); ++r)
        fields.push_back({list.GetRow(r)->GetField(0), list.GetRow(r)->GetField(1), list.GetRow(r)->GetField(2)});
    SetListSeparator(list, '\t');
    EXPECT_EQ(list.GetSplitChar(), '\t');
    EXPECT_EQ(list.GetRow(0)->GetText(), "jean@example.fr\tDupont\tParis");
    EXPECT_EQ(list.GetRow(1)->GetText(), "marie@example.fr\tLe Gall; n\xE9""e Durand\tBrest");
    EXPECT_EQ(list.GetRow(2)->GetText(), "luc@example.fr\t\"tab\there\"\tNantes");
    // The side definition records the separator, so the load below gets TAB from it.
    SetSpecMode(list, smSideFile);
    const QString path = Dir + "/tabbed.txt";
    ASSERT_EQ(SaveToFile(list, path), 0);
    TDataList back;
    ASSERT_TRUE(LoadFromFile(back, path));
    EXPECT_EQ(back.GetSplitChar(), '\t');
    ASSERT_EQ(back.GetRowCount(), int(fields.size()));
    for (int r = 0; r < back.GetRowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(back.GetRow(r)->GetField(c), fields[size_t(r)][size_t(c)]) << r << "," << c;
}

// One header text and what reading it must give. The body of each accepted case starts with "x",
// which lets the test see where the header was taken to end.
struct HeaderCase {
    const char* Name;
    const char* Text;
    bool Accepted;
    int Fields;
};

// Each refused case breaks a single rule, so a failure names the rule that no longer holds. A
// refusal must leave the read position where it was, because the caller then reads the same bytes
// again as plain rows.
TEST_F(ListFileTest, HeaderParsingAcceptsAndRejects)
{
    // The accepted cases show what may vary: the marker's case, its second spelling, blanks around
    // items, LF alone as line end, and a counts line of three items without the body's length. The
    // refused ones show the bounds: at least one field, a separator that is a number below 256, as
    // many field lines as announced, an empty line at the end, and a body length that is neither
    // negative nor too large.
    const HeaderCase cases[] = {
        {"lower-case marker", "{rodazudazed}\r\n59;1;2;3\r\nStr;;A;-1\r\n\r\nx\r\n", true, 1},
        {"second marker spelling", "{SPECIALISTE}\r\n59;1;2;3\r\nStr;;A;-1\r\n\r\nx\r\n", true, 1},
        {"other marker", "{RODAZUDAZE}\r\n59;1;2;3\r\nStr;;A;-1\r\n\r\nx\r\n", false, 0},
        {"LF line ends and blanks", "  {RODAZUDAZED}\n 59 ; 2 ; 0 \nStr;;A\nInt;;B;abc\n\nx;1\n", true, 2},
        {"no field", "{RODAZUDAZED}\r\n9;0;3;120\r\n\r\nx\r\n", false, 0},
        {"separator out of range", "{RODAZUDAZED}\r\n256;1;2;3\r\nStr;;A;-1\r\n\r\nx\r\n", false, 0},
        {"separator not a number", "{RODAZUDAZED}\r\nx;1;2;3\r\nStr;;A;-1\r\n\r\nx\r\n", false, 0},
        {"fewer field lines than fields", "{RODAZUDAZED}\r\n59;3;2;3\r\nStr;;A;-1\r\n\r\nx\r\n", false, 0},
        {"two items", "{RODAZUDAZED}\r\n59;1\r\nStr;;A;-1\r\n\r\nx\r\n", false, 0},
        {"no empty line", "{RODAZUDAZED}\r\n59;1;2;3\r\nStr;;A;-1\r\n", false, 0},
        {"body length beyond bounds", "{RODAZUDAZED}\r\n59;1;2;99999999999\r\nStr;;A;-1\r\n\r\nx\r\n", false, 0},
        {"negative body length", "{RODAZUDAZED}\r\n59;1;2;-5\r\nStr;;A;-1\r\n\r\nx\r\n", false, 0},
    };
    for (const auto& c : cases) {
        TDataSpec spec;
        std::string data = c.Text;
        size_t pos = 0;
        // Starts at a value no accepted header gives, as a negative length is refused.
        int64_t body = -1;
        bool ok = spec.ReadHeader(data, pos, body);
        EXPECT_EQ(ok, c.Accepted) << c.Name;
        if (ok) {
            EXPECT_EQ(spec.Format.Fields().GetCount(), c.Fields) << c.Name;
            // The position must be just past the empty line, on the first byte of the body; one
            // byte off would damage the first row or a compressed stream.
            EXPECT_EQ(data.substr(pos, 1), "x") << c.Name;
            // The embedded flag comes from the fact that a header was read and not from the number
            // in it: the case with blanks has the flags 0 and still ends up with it.
            EXPECT_TRUE(spec.Format.Flags & dfEmbeddedSpec) << c.Name;
        } else {
            EXPECT_EQ(pos, 0u) << c.Name;
        }
    }
    // Enumerated values run to the end of their line, ";" included.
    {
        TDataSpec spec;
        std::string data = "{RODAZUDAZED}\r\n59;1;2;0\r\nStr;;A;-1;\"1=a;b\",2=c\r\n\r\n";
        size_t pos = 0;
        int64_t body = 0;
        ASSERT_TRUE(spec.ReadHeader(data, pos, body));
        ASSERT_NE(spec.Format.Fields().GetFieldDef(0)->EnumValues(), nullptr);
        EXPECT_EQ(*spec.Format.Fields().GetFieldDef(0)->EnumValues(), (std::vector<std::string>{"1=a;b", "2=c"}));
    }
    // A width that is no number reads -1; flags lose the side-spec bit.
    TDataSpec spec;
    std::string data = "{RODAZUDAZED}\n59;2;5\nStr;;A\nInt;;B;abc\n\n";
    size_t pos = 0;
    int64_t body = 0;
    ASSERT_TRUE(spec.ReadHeader(data, pos, body));
    EXPECT_EQ(spec.Format.Fields().GetFieldDef(1)->FieldType, ftInteger);
    EXPECT_EQ(spec.Format.Fields().GetFieldDef(1)->DisplayWidth, -1);
    // The header says 5. The side-spec bit, 4, is taken off and the embedded bit, 2, is added: 5 -
    // 4 + 2 = 3.
    EXPECT_EQ(spec.Format.Flags, 3);
    EXPECT_EQ(body, 0);
}

// Every prefix of a header that is cut before its empty line is refused and
// leaves the position alone; the whole header is read.
TEST_F(ListFileTest, HeaderCutAnywhereIsRefused)
{
    TDataList list;
    FillSample(list);
    TDataSpec full;
    // Copies the sample's columns; the flags that come with them are then replaced so that the
    // header announces the embedded form and nothing else.
    full.Format.Assign(list.Format());
    full.Format.Flags = dfEmbeddedSpec;
    // The 42 stands for the length of a body that is not there; BuildHeader writes the number it
    // is given, and reading has to return the same one.
    const std::string header = full.BuildHeader(42);
    // Starts with an empty text and stops one byte short of the whole header, which is read on its
    // own after the loop.
    for (size_t n = 0; n < header.size(); ++n) {
        TDataSpec spec;
        std::string cut = header.substr(0, n);
        size_t pos = 0;
        int64_t body = 0;
        bool ok = spec.ReadHeader(cut, pos, body);
        // Only the last CR LF may be missing its LF (a lone CR ends a line).
        EXPECT_EQ(ok, n == header.size() - 1) << n;
        if (!ok) {
            EXPECT_EQ(pos, 0u) << n;
        }
    }
    TDataSpec spec;
    size_t pos = 0;
    int64_t body = 0;
    ASSERT_TRUE(spec.ReadHeader(header, pos, body));
    EXPECT_EQ(pos, header.size());
    EXPECT_EQ(body, 42);
    // Building again from what was read gives the same text, so nothing in the header is lost or
    // put in another form on the way.
    EXPECT_EQ(spec.BuildHeader(42), header);
}

TEST_F(ListFileTest, RejectedHeaderReadsAsPlainRows)
{
    // The marker is right but the counts line announces no field, so the header is refused and the
    // file is taken as plain text.
    QString path = test_env::WriteFile(Dir + "/h.txt", "{RODAZUDAZED}\r\n9;0;3;120\r\n\r\nalpha\r\nbeta\r\n");
    TDataList list;
    ASSERT_TRUE(LoadFromFile(list, path, {}, 0, '\t'));
    // The marker, the counts line, the empty line, alpha and beta are five rows: nothing of a
    // refused header is dropped, and the empty line counts.
    ASSERT_EQ(list.GetRowCount(), 5);
    EXPECT_EQ(list.GetRow(0)->GetText(), "{RODAZUDAZED}");
    EXPECT_EQ(list.GetRow(3)->GetText(), "alpha");
}

// An embedded header holds at most 127 fields (128 lines and the empty one);
// a wider list saved that way reads back as plain rows.
TEST_F(ListFileTest, WidestEmbeddedHeaderIs127Fields)
{
    // 127 is the last count that fits and 128 the first that does not; 130 shows that it stays so
    // further on.
    for (int count : {127, 128, 130}) {
        TDataList list;
        std::string names, row;
        for (int i = 0; i < count; ++i) {
            // The first literal is a plain pointer, so one side has to be made a std::string
            // before "+" can join them.
            names += (i ? ";" : "") + std::string("f") + std::to_string(i);
            row += (i ? ";" : "") + std::to_string(i);
        }
        list.SetLineFormat(names);
        ASSERT_EQ(list.GetFieldCount(), count);
        list.AddRow(row);
        SetSpecMode(list, smEmbedded);
        QString path = Dir + "/wide" + QString::number(count) + ".txt";
        ASSERT_EQ(SaveToFile(list, path), 0);
        TDataList back;
        ASSERT_TRUE(LoadFromFile(back, path));
        // For 127 fields the header is understood and one row remains. For 128 it is refused and
        // the file reads as 1 + 1 + 128 + 1 + 1 = 132 rows.
        if (count == 127) {
            ASSERT_EQ(back.GetRowCount(), 1) << count;
            EXPECT_EQ(back.GetFieldCount(), 127);
            EXPECT_EQ(back.GetRow(0)->GetField(126), "126");
            // The column was named "f126"; its name comes back with a capital.
            EXPECT_EQ(back.Fields().GetFieldDef(126)->Name, "F126");
        } else {
            // marker, counts, the field lines, empty, row
            EXPECT_EQ(back.GetRowCount(), 1 + 1 + count + 1 + 1) << count;
        }
    }
}

// Puts a compressed file together by hand, so that the length recorded in the header can disagree
// with the stream, which a file written by SaveToFile would not show.
TEST_F(ListFileTest, CompressedBodyShorterThanRecordedGivesEmptyList)
{
    std::string body = "a;b\r\nc;d\r\n";
    // compress2 takes the room available in this variable and puts the length really used in its
    // place, so the buffer starts at the largest size needed and is cut afterwards.
    uLongf size = compressBound(uLong(body.size()));
    std::string z(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(body.data()),
                        uLong(body.size()), Z_DEFAULT_COMPRESSION), Z_OK);
    z.resize(size);
    // The flags 10 are 8 for a compressed body and 2 for the embedded header. The stream itself is
    // whole and gives 10 bytes, but the header announces 500, so the load must fail and not hand
    // over the two rows it could read.
    std::string file = "{RODAZUDAZED}\r\n59;2;10;500\r\nStr;;A;-1\r\nStr;;B;-1\r\n\r\n" + z;
    QString path = test_env::WriteFile(Dir + "/short.txt", Bytes(file));
    TDataList list;
    std::string error;
    EXPECT_FALSE(LoadFromFile(list, path, {}, 0, 0, &error));
    EXPECT_EQ(list.GetRowCount(), 0);
    EXPECT_FALSE(error.empty());

    // The same stream with the right length reads; a damaged one does not.
    file = "{RODAZUDAZED}\r\n59;2;10;" + std::to_string(body.size()) + "\r\nStr;;A;-1\r\nStr;;B;-1\r\n\r\n" + z;
    test_env::WriteFile(path, Bytes(file));
    // The list has already been given this name, and a load of the same name does nothing unless
    // loReload asks for it.
    ASSERT_TRUE(LoadFromFile(list, path, {}, loReload));
    EXPECT_EQ(list.GetRowCount(), 2);
    // A zlib stream ends with a four-byte checksum of the uncompressed data, and this byte lies in
    // it. The rows would still unpack correctly; only the checksum shows the damage.
    file[file.size() - 3] ^= 0x55;
    test_env::WriteFile(path, Bytes(file));
    EXPECT_FALSE(LoadFromFile(list, path, {}, loReload));
    // The two rows of the earlier load are gone as well: a failed reload leaves an empty list, not
    // the old content.
    EXPECT_EQ(list.GetRowCount(), 0);
}

TEST_F(ListFileTest, LineLongerThanSixteenBitOffsetsIsRefused)
{
    std::string line(70000, 'x');
    // The first line is short and valid, yet the whole load is refused: a list missing some of its
    // rows could later be saved over the complete file.
    QString path = test_env::WriteFile(Dir + "/long.txt", Bytes("short\r\n" + line + "\r\n"));
    TDataList list;
    std::string error;
    EXPECT_FALSE(LoadFromFile(list, path, {}, 0, 0, &error));
    EXPECT_EQ(list.GetRowCount(), 0);
    EXPECT_NE(error.find("65535"), std::string::npos);
    EXPECT_NE(error.find("Line 2 "), std::string::npos);  // the user can find it

    // A row grown past the limit is not saved: the old file stays.
    TDataList edit;
    edit.SetLineFormat("A;B");
    // Saved first while it fits, so that there is an old file to keep when the next save fails.
    edit.AddRow("x;y");
    QString out = Dir + "/kept.txt";
    ASSERT_EQ(SaveToFile(edit, out), 0);
    const std::string old = ReadAll(out);
    edit.AddRow("z;" + line);
    // The row added is 70,002 characters long. The save stops with -1, the file on disk keeps its
    // bytes and the list stays modified, so the user can shorten the row and save again.
    EXPECT_EQ(SaveToFile(edit, out, false, nullptr, &error), -1);
    EXPECT_NE(error.find("Row 2 of the list is longer than 65,535 characters"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(out), old);
    EXPECT_TRUE(edit.Modified());
}

TEST_F(ListFileTest, FailedOrAbortedSaveKeepsOldFileAndModifiedState)
{
    TDataList list;
    FillSample(list);
    QString path = Dir + "/keep.txt";
    ASSERT_EQ(SaveToFile(list, path), 0);
    const std::string old = ReadAll(path);
    list.AddRow("new@example.fr;New;Town");
    ASSERT_TRUE(list.Modified());

    // Escape while rows are written.
    list.OnProgress = [](TCustomDataList*, int action, int, int, int, bool& abort) { abort = action == paStep; };
    std::string error;
    // The callback asks to stop at the first step reported while rows are written. The save then
    // returns -1 with a reason and must not have touched the file at the target name.
    EXPECT_EQ(SaveToFile(list, path, false, nullptr, &error), -1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadAll(path), old);
    EXPECT_TRUE(list.Modified());
    // Taken off so that the next failure comes from the target itself and not from another abort.
    list.OnProgress = nullptr;

    // A target that cannot be written (a folder of that name).
    QDir(Dir).mkpath("busy.txt");
    // The list takes a new name only once a save has succeeded; after this failure it still
    // belongs to keep.txt, and a later save without a name goes there.
    EXPECT_EQ(SaveToFile(list, Dir + "/busy.txt", false, nullptr, &error), -1);
    EXPECT_TRUE(list.Modified());
    EXPECT_EQ(ListFileName(list), path);   // the list keeps its file
}

TEST_F(ListFileTest, OnlyIfModifiedWritesNothingForUnchangedList)
{
    TDataList list;
    FillSample(list);
    QString path = Dir + "/m.txt";
    ASSERT_EQ(SaveToFile(list, path), 0);
    // With the third argument true, an unmodified list is not written and the result is -1, the
    // same value as for a failure. A caller who needs to tell them apart has to look at Modified
    // first.
    EXPECT_EQ(SaveToFile(list, Dir + "/other.txt", true), -1);
    EXPECT_FALSE(QFileInfo::exists(Dir + "/other.txt"));
    EXPECT_EQ(SaveToFile(list, {}, false), 0);   // empty name: the list's file
}

TEST_F(ListFileTest, NamesLineFileSavedEmbeddedKeepsAllDataRows)
{
    QString path = test_env::WriteFile(Dir + "/n.csv", "Nom;Email\r\nDupont;a@example.fr\r\nMartin;b@example.fr\r\n");
    TDataList list;
    ASSERT_TRUE(LoadFromFile(list, path));
    // Three lines in the file and two rows in the list: the first line was recognised as column
    // names and is not counted.
    ASSERT_EQ(list.GetRowCount(), 2);
    // No definition gives the kind here; it was worked out from the file when it was loaded.
    EXPECT_EQ(list.FindContentField(ckEmail), 1);
    SetSpecMode(list, smEmbedded);
    QString out = Dir + "/n.txt";
    ASSERT_EQ(SaveToFile(list, out), 0);
    TDataList back;
    ASSERT_TRUE(LoadFromFile(back, out));
    // The names now stand in the header. Were the names line also written into the body, it would
    // read back as a first row; were it still skipped on loading, Dupont would be lost.
    EXPECT_EQ(RowTexts(back), (std::vector<std::string>{"Dupont;a@example.fr", "Martin;b@example.fr"}));
    EXPECT_EQ(back.GetLineFormat(), "Nom;Email");
}

// A list without rows saved with its definition comes back with its columns
// (an empty file reads as an empty list too).
TEST_F(ListFileTest, ListWithoutRowsKeepsItsDefinition)
{
    // Both forms that keep a definition are tried, each with a file of its own, because the
    // columns come back from a different place in each.
    for (int mode : {smEmbedded, smSideFile}) {
        TDataList list;
        list.SetLineFormat("Domaine;Etat");
        list.SetEnumText(1, 0, "Non test\xE9");
        SetSpecMode(list, mode);
        QString path = Dir + "/empty" + QString::number(mode) + ".txt";
        ASSERT_EQ(SaveToFile(list, path), 0);
        TDataList back;
        // The result tells whether the file could be read, not whether it had rows, so an empty
        // list is a success.
        EXPECT_TRUE(LoadFromFile(back, path)) << mode;
        EXPECT_EQ(back.GetRowCount(), 0);
        EXPECT_EQ(back.GetLineFormat(), "Domaine;Etat") << mode;
        EXPECT_NE(back.Fields().GetFieldDef(1)->EnumValues(), nullptr) << mode;
        EXPECT_EQ(ListFileName(back), path);
    }
    QString none = test_env::WriteFile(Dir + "/zero.txt", "");
    TDataList list;
    EXPECT_TRUE(LoadFromFile(list, none));
    EXPECT_EQ(list.GetRowCount(), 0);
    // A file that is not there is a failure, unlike the empty one above.
    EXPECT_FALSE(LoadFromFile(list, Dir + "/missing.txt"));
}

TEST_F(ListFileTest, DicoNameForcesEmbeddedHeader)
{
    TDataList list;
    FillSample(list);
    SetSpecMode(list, smSideFile);
    // The side flag is set as well, so the list asks for the side form in both ways and the name
    // still has to win.
    list.Format().Flags |= dfSideSpec;
    QString path = Dir + "/x.DICO";
    ASSERT_EQ(SaveToFile(list, path), 0);
    // Fifteen characters are the marker's 13 and its CR LF.
    EXPECT_EQ(ReadAll(path).substr(0, 15), "{RODAZUDAZED}\r\n");
    EXPECT_FALSE(QFileInfo::exists(Dir + "/x.tabdefkst"));
}

TEST_F(ListFileTest, SideSpecIsWrittenAndCheckedForStaleness)
{
    TDataList list;
    FillSample(list);
    SetSpecMode(list, smSideFile);
    QString path = Dir + "/s.txt";
    ASSERT_EQ(SaveToFile(list, path), 0);
    // The definition lies beside the list under the same base name, with its own extension.
    QString side = Dir + "/s.tabdefkst";
    ASSERT_TRUE(QFileInfo::exists(side));
    ProfileIni ini(side);
    EXPECT_EQ(ini.ReadInteger("Datalist", "SplitChar", 0), 59);
    EXPECT_EQ(ini.ReadInteger("Datalist", "FieldCount", 0), 3);
    // The size recorded is that of the list file as saved; the rows appended below make it out of
    // date, which by itself must not cost the list its definition.
    EXPECT_EQ(ini.ReadInteger("Datalist", "FileSize", 0), QFileInfo(path).size());
    EXPECT_EQ(ini.ReadString("Field0", "Content", ""), "Em");
    EXPECT_EQ(ini.ReadString("Field1", "Enums", ""), "\"1=Un, deux\"");

    // Rows added by another program, same shape: the side spec still holds.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("zoe@example.fr;Zo\xE9;Nice\r\n");
    f.close();
    TDataList same;
    ASSERT_TRUE(LoadFromFile(same, path));
    EXPECT_EQ(same.GetRowCount(), 5);
    // The kind comes through although the file has grown, since its rows still have the three
    // columns of the definition.
    EXPECT_EQ(same.Fields().GetFieldDef(0)->ContentKey, MakeContentKey(ckEmail, 0));

    // Another field count: the side spec is dropped and the format detected.
    test_env::WriteFile(path, "a;b;c;d\r\ne;f;g;h\r\n");
    TDataList other;
    ASSERT_TRUE(LoadFromFile(other, path));
    // The definition described three columns and the rows now have four, so separator and count
    // are found from the file's own text.
    EXPECT_EQ(other.GetSplitChar(), ';');
    EXPECT_EQ(other.GetFieldCount(), 4);
    EXPECT_EQ(other.GetRowCount(), 2);
}

TEST_F(ListFileTest, SideSpecFollowsTheNamesLineOfARewrittenFile)
{
    TDataList list;
    FillSample(list);
    // With this flag the list file also starts with its column names, next to the definition in
    // the side file. Those names are what lets a load follow columns that have moved.
    list.Format().Flags |= dfNamesLine;
    SetSpecMode(list, smSideFile);
    QString path = Dir + "/n.txt";
    ASSERT_EQ(SaveToFile(list, path), 0);

    // Columns moved by another program: each keeps its kind, width and values.
    test_env::WriteFile(path, "Ville;EMAIL;Nom\r\nParis;jean@example.fr;Dupont\r\n");
    TDataList moved;
    ASSERT_TRUE(LoadFromFile(moved, path));
    ASSERT_EQ(moved.GetRowCount(), 1);
    EXPECT_EQ(moved.GetFieldCaption(0), "Ville");
    // Ville was column 2 with the width 120 and is now column 0; the width went with the name and
    // not with the position.
    EXPECT_EQ(moved.Fields().GetFieldDef(0)->DisplayWidth, 120);
    // "EMAIL" is matched with the definition's "Email": case does not count when columns are
    // looked up by name.
    EXPECT_EQ(moved.Fields().GetFieldDef(1)->ContentKey, MakeContentKey(ckEmail, 0));
    EXPECT_NE(moved.Fields().GetFieldDef(2)->EnumValues(), nullptr);
    // When saved, the definition had this kind under Field0. Reading it under Field1 shows that
    // the load has written the new order back to disk, so the next load starts from columns that
    // agree with the file.
    EXPECT_EQ(ProfileIni(Dir + "/n.tabdefkst").ReadString("Field1", "Content", ""), "Em");

    // The names line gone: the first line is data and stays a row.
    test_env::WriteFile(path, "Paris;jean@example.fr;Dupont\r\nBrest;marie@example.fr;Le Gall\r\n");
    TDataList plain;
    ASSERT_TRUE(LoadFromFile(plain, path));
    // The definition says that a names line comes first, but this first line does not hold the
    // names. Skipping it on the flag's word would lose Paris without notice.
    EXPECT_EQ(plain.GetRowCount(), 2);
    EXPECT_EQ(plain.FindContentField(ckEmail), 1);
}

TEST_F(ListFileTest, SameNameIsNotReloadedUnlessAsked)
{
    QString path = test_env::WriteFile(Dir + "/same.txt", "a@example.fr\r\n");
    TDataList list;
    ASSERT_TRUE(LoadFromFile(list, path));
    test_env::WriteFile(path, "a@example.fr\r\nb@example.fr\r\n");
    // The name differs from the list's own only in case and is taken as the same file. Nothing is
    // read, the result is false, and the list keeps its one row although the file now has two.
    EXPECT_FALSE(LoadFromFile(list, path.toUpper() == path ? path : Dir + "/SAME.txt"));
    EXPECT_EQ(list.GetRowCount(), 1);
    {
        // Another program writes the file later: the list sees it changed
        // until its age is recorded again.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The date is moved a minute ahead because a write made so soon after the load might leave
        // a file time too close to the first to be told apart.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(FileChanged(list));
    // Records the file's present date without reading it: the list then counts as up to date while
    // still holding the old row, so a caller should do this only when the content on disk is
    // known.
    TouchFileAge(list);
    EXPECT_FALSE(FileChanged(list));
    EXPECT_TRUE(LoadFromFile(list, path, {}, loReload));
    EXPECT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(ListFileName(list), path);   // kept as given: Linux names have case
}

TEST_F(ListFileTest, GivenLineFormatReplacesDetection)
{
    QString path = test_env::WriteFile(Dir + "/g.txt", "1|Paris\r\n2|Lyon\r\n");
    TDataList list;
    // The separator comes from the given format too: "|" is the one that stands between Code and
    // Ville.
    ASSERT_TRUE(LoadFromFile(list, path, "Code|Ville"));
    EXPECT_EQ(list.GetSplitChar(), '|');
    EXPECT_EQ(list.GetLineFormat(), "Code|Ville");
    // Both lines stay rows; with the names given by the caller, the first line is not taken for
    // them.
    EXPECT_EQ(list.GetRowCount(), 2);
}

}  // namespace

namespace {

// The search goes on after the text just put in, so a replacement that contains the searched text
// is not replaced again. The searched text must not be empty: it would match at each position and
// the loop would not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Gives a path as the warnings show it, with the system's separators and in Windows-1252, so that
// it can be searched for in their text.
std::string NativeName(const QString& path) { return cp1252::FromQString(QDir::toNativeSeparators(path)); }

// UTF-16 in the machine's order (little endian here), without its mark.
QByteArray Utf16(std::u16string_view text)
{
    // The size is in bytes, two for each UTF-16 unit. The caller puts the byte order mark in front
    // where it wants one.
    return QByteArray(reinterpret_cast<const char*>(text.data()), qsizetype(text.size() * 2));
}

// A list saved as the campaign saves its recipients (names line, side
// definition), and the load's warnings kept by code.
struct TWarned {
    TDataList List;
    std::vector<std::pair<int, std::string>> Warnings;
    TWarned()
    {
        List.TimerParsing = false;
        // The callback keeps the address of this object, so a TWarned must stay where it was made;
        // a copy's list would report to the first one's Warnings.
        List.OnWarning = [this](TCustomDataList*, int code, const std::string& text) { Warnings.emplace_back(code, text); };
    }
    int Count(int code) const
    {
        return int(std::count_if(Warnings.begin(), Warnings.end(), [&](const auto& w) { return w.first == code; }));
    }
};

}  // namespace

// A side definition cut short, damaged or naming other columns would give
// the file columns that are not its own (its sent marks read as another
// column): it is set aside with a word naming it, the columns come from the
// file, and the definition stays on disk until the list is saved.
TEST_F(ListFileTest, SideDefinitionThatIsNotTheFilesIsSetAsideWithAWord)
{
    const QString path = Dir + "/r.txt";
    const QString side = Dir + "/r.tabdefkst";
    // Writes the list and its definition afresh. An ASSERT that fails in here leaves only the
    // lambda, and the test goes on after the call.
    const auto save = [&] {
        TDataList list;
        list.SetLineFormat("Email\tNom\tVille\tEnvoy\xE9");
        list.AddRow("ann@example.fr\tAnn\tParis\t1");
        list.AddRow("bob@example.fr\tBob\tBrest\t1");
        list.Fields().GetFieldDef(0)->ContentKey = MakeContentKey(ckEmail, 0);
        list.Format().Flags |= dfNamesLine;
        SetSpecMode(list, smSideFile);
        ASSERT_EQ(SaveToFile(list, path), 0);
    };
    save();
    // The damaged definitions below are cut from a real one, so they differ from it only in the
    // damage named by the case.
    const std::string whole = ReadAll(side);
    const size_t field2 = whole.find("[Field2]");
    ASSERT_NE(field2, std::string::npos);
    const struct {
        const char* Why;
        std::string Bytes;  // empty: a folder in its place
    } cases[] = {
        {"cut at a section", whole.substr(0, field2)},
        {"cut inside a line", whole.substr(0, field2 + 12)},
        {"cut before its counts", whole.substr(0, 30)},
        {"other names", ReplaceAll(whole, "Caption=Ville", "Caption=Pays")},
        {"a folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        // Each case starts again from a matching pair of files; otherwise the damage of the case
        // before would still be there.
        save();
        // The file has to go first, as a folder cannot be made where a file of that name stands.
        QFile::remove(side);
        if (c.Bytes.empty())
            ASSERT_TRUE(QDir().mkpath(side));
        else
            test_env::WriteFile(side, Bytes(c.Bytes));
        // The definition keeps its recorded size and date: only its own
        // damage tells it is not the file's.
        TWarned w;
        ASSERT_TRUE(LoadFromFile(w.List, path));
        ASSERT_EQ(w.Count(lwSpecRefused), 1);
        const std::string& said = std::find_if(w.Warnings.begin(), w.Warnings.end(),
                                               [](const auto& x) { return x.first == lwSpecRefused; })->second;
        EXPECT_NE(said.find(NativeName(side)), std::string::npos) << said;
        // The warning has to name the right reason: a folder in the definition's place, columns
        // with other names, or a damaged text for the three cut ones. The comparison goes through
        // std::string because two char pointers would compare addresses.
        EXPECT_NE(said.find(c.Bytes.empty() ? "folder" : c.Why == std::string("other names") ? "columns" : "damaged"),
                  std::string::npos)
            << said;
        ASSERT_EQ(w.List.GetFieldCount(), 4);
        EXPECT_EQ(w.List.GetFieldCaption(2), "Ville");
        EXPECT_EQ(w.List.GetFieldCaption(3), "Envoy\xE9");
        ASSERT_EQ(w.List.GetRowCount(), 2);
        // The fourth column is the sent mark. Had the columns been taken from a definition cut at
        // Field2, this value would have no column or the wrong one.
        EXPECT_EQ(w.List.GetRow(1)->GetField(3), "1");
        // The load only sets the definition aside: the folder is still a folder, and a damaged
        // file still has exactly the bytes given to it.
        if (c.Bytes.empty())
            EXPECT_TRUE(QFileInfo(side).isDir());
        else
            EXPECT_EQ(ReadAll(side), c.Bytes);
        // Removes the folder of the last case, which would otherwise stand where the next save has
        // to write its definition.
        QDir(side).removeRecursively();
    }
    // The whole definition says nothing.
    save();
    TWarned whole2;
    ASSERT_TRUE(LoadFromFile(whole2.List, path));
    EXPECT_TRUE(whole2.Warnings.empty());
}

// What the user reads of a list that cannot be read is in the interface
// language, as is every other text of the program (the shipped dictionary).
TEST_F(ListFileTest, ReasonsAreInTheInterfaceLanguage)
{
    // The language files are looked for from the program's folder, so it has to be set before they
    // are opened.
    special_folders::SetProgramFolder(QStringLiteral(KESTRAP_BIN_DIR));
    OpenLanguageFiles();
    const QString folder = Dir + "/dossier.txt";
    ASSERT_TRUE(QDir().mkpath(folder));
    // A compressed body cut short; a body shorter than its header says.
    std::string packed(64, '\0');
    // Holds the room available before the call and the compressed length after it.
    uLongf packedLength = uLongf(packed.size());
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
                       reinterpret_cast<const Bytef*>("a\r\nb\r\n"), 6),
              Z_OK);
    // Half the stream is left. The header below still announces the 6 bytes of the whole body, so
    // what is wrong is the stream itself and not the length recorded.
    packed.resize(packedLength / 2);
    const QString cut =
        test_env::WriteFile(Dir + "/cut.txt", Bytes("{RODAZUDAZED}\r\n9;1;10;6\r\nStr;;A;-1\r\n\r\n" + packed));
    // The expected texts are in Windows-1252, like the messages themselves: \xE9 is the "é" and
    // \xEA the "ê" of the French ones.
    const struct {
        const char* Language;
        const char* Folder;
        const char* Damaged;
        const char* Short;
    } languages[] = {
        {"fr", "C'est un dossier et non un fichier.", "Le contenu compress\xE9 du fichier est endommag\xE9.",
         "Le fichier est plus court que ne l'annonce son en-t\xEAte."},
        {"us", "It is a folder, not a file.", "The compressed content of the file is damaged.",
         "The file is shorter than its header says."},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.Language);
        SetLanguage(l.Language);
        for (const auto& [file, said] : {std::pair{folder, l.Folder}, std::pair{cut, l.Damaged}}) {
            TDataList list;
            std::string error;
            EXPECT_FALSE(LoadFromFile(list, file, {}, 0, 0, &error));
            EXPECT_EQ(error, said);
        }
        // The same reason can be had for a path without loading it into a list, and both ways must
        // give the same words.
        EXPECT_EQ(ListFileRefusal(folder), l.Folder);
        TDataList list;
        std::string error;
        // Three bytes are there and ten are asked for, which is the case of a body shorter than
        // its header says.
        EXPECT_FALSE(LoadFromStream(list, "abc", 10, &error));
        EXPECT_EQ(error, l.Short);
    }
    // Language files, language and program folder are not part of the fixture, so they are put
    // back by hand for the tests that follow.
    CloseLanguageFiles();
    SetLanguage("US");
    special_folders::SetProgramFolder(QString());
}

// Letters the program's Windows-1252 cannot hold show as "?": the warning
// counts them and names the rows that show them (the names line aside, a
// quoted line break kept in its row).
TEST_F(ListFileTest, ReplacedLettersAreToldWithTheirRows)
{
    const struct {
        const char* Why;
        QByteArray Bytes;
        int Options;
        const char* Rows;
    } cases[] = {
        {"UTF-8, names line", "Email\tNom\r\na@x.fr\t\xC5\x81ukasz\r\nb@x.fr\tAnn\r\nc@x.fr\t\xC5\x9E" "ahin\r\n", 0,
         "row(s) 1, 3."},
        {"UTF-16, no names line", QByteArray("\xFF\xFE", 2) + Utf16(u"a@x.fr;\u0141\r\nb@x.fr;Bo\r\n"), 0, "row(s) 1."},
        {"quoted line break", "Email;Note\r\na@x.fr;\"deux\r\nlignes\"\r\nb@x.fr;\xC5\x81\r\n", 4, "row(s) 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Why);
        const QString path = test_env::WriteFile(Dir + "/utf.txt", c.Bytes);
        TWarned w;
        // Set before the load, which reads the rows by it; the third case needs it for a line
        // break inside quotes to stay in its row.
        w.List.ParseOptions = c.Options;
        ASSERT_TRUE(LoadFromFile(w.List, path, {}, loReload));
        // One warning covers the whole file, however many rows are concerned.
        ASSERT_EQ(w.Count(lwCharactersReplaced), 1);
        for (const auto& [code, text] : w.Warnings)
            if (code == lwCharactersReplaced) {
                EXPECT_NE(text.find(c.Rows), std::string::npos) << text;
            }
    }
}

// A file that stops without a line break after its last row was cut only
// when that row stops before the list's last column or inside a quoted
// value: a whole row typed by hand without the break is no cut, in a list
// the program wrote (side definition) as in a plain one.
TEST_F(ListFileTest, OnlyARowCutShortIsCalledIncomplete)
{
    const QString path = Dir + "/r.txt";
    // The rows have four columns, so three separators outside quotes make a row whole even when
    // nothing follows the last: "Nice" and a TAB is complete with an empty fourth value, while
    // "Cy" and a TAB stops at the third column. A TAB inside closed quotes does not count, and an
    // open quote takes in the rest of the line.
    const struct {
        const char* Why;
        const char* LastRow;
        bool Cut;
    } cases[] = {
        {"ended by a line break", "cy@example.fr\tCy\tNice\t1\r\n", false},
        {"whole, typed without the break", "cy@example.fr\tCy\tNice\t1", false},
        {"whole, its last value empty", "cy@example.fr\tCy\tNice\t", false},
        {"a quoted value holding the separator", "cy@example.fr\t\"Cy\tjr\"\tNice\t1", false},
        {"stops inside a value", "cy@example.fr\tCy\tNi", true},
        {"stops after a separator", "cy@example.fr\tCy\t", true},
        {"stops inside quotes", "cy@example.fr\tCy\t\"Nice\t1", true},
    };
    for (const bool definition : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Why) + (definition ? ", side definition" : ", plain file"));
            // The plain run uses the same path as the run with a definition, so one left over from
            // an earlier pass would be found and the case would not be plain.
            QFile::remove(Dir + "/r.tabdefkst");
            if (definition) {
                TDataList list;
                list.SetLineFormat("Email\tNom\tVille\tEnvoy\xE9");
                list.AddRow("ann@example.fr\tAnn\tParis\t1");
                list.Format().Flags |= dfNamesLine;
                SetSpecMode(list, smSideFile);
                ASSERT_EQ(SaveToFile(list, path), 0);
            }
            // Written over the list just saved, with the same names line but more rows. The
            // definition beside it stays as it was, as when another program has changed the file.
            test_env::WriteFile(path, Bytes(std::string("Email\tNom\tVille\tEnvoy\xE9\r\nann@example.fr\tAnn\tParis\t1\r\n"
                                                        "bob@example.fr\tBob\tBrest\t0\r\n") + c.LastRow));
            TWarned w;
            ASSERT_TRUE(LoadFromFile(w.List, path, {}, loReload));
            // The cut row is kept and only reported; dropping it would lose what could still be
            // read of it.
            ASSERT_EQ(w.List.GetRowCount(), 3);
            ASSERT_EQ(w.Count(lwRowIncomplete), c.Cut ? 1 : 0);
            for (const auto& [code, text] : w.Warnings) {
                if (code == lwRowIncomplete) {
                    // Rows are counted from 1 without the names line, so the file's fourth line is
                    // row 3.
                    EXPECT_NE(text.find("Row 3 "), std::string::npos) << text;
                }
            }
        }
    }
}
