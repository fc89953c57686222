// Format detection: the rules over small samples, and real files as users
// produce them (spreadsheet CSV, TAB export, bare addresses, web log).
#include <gtest/gtest.h>

#include "datalist/content_kinds.h"
#include "datalist/data_format.h"
#include "datalist/dico.h"
#include "datalist/list_file.h"
#include "test_env.h"

namespace {

struct DetectCase {
    const char* Name;
    std::vector<std::string> Lines;
    char Hint;
    bool Found;
    char Separator;
    bool NamesLine;
    int Fields;
    std::vector<std::string> Names;
};

TEST(FilesDetect, RulesOverSamples)
{
    std::vector<std::string> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.push_back("person" + std::to_string(i) + "@example.com");
    std::vector<std::string> tenCurrency(10, "1\xA4" "2\xA4" "3");
    const DetectCase cases[] = {
        {"names line with a known name", {"Nom;Pr\xE9nom;Email", "Dupont;Jean;j@example.fr", "Martin;Luc;l@example.fr"},
         0, true, ';', true, 3, {"Nom", "Pr\xE9nom", "Email"}},
        {"bare addresses", fifty, 0, true, '\t', false, 1, {}},
        {"web log fields line", {"#Fields: date time s-ip cs-method cs-uri-stem", "2010-01-01 10:00:00 1.2.3.4 GET /"},
         0, true, ' ', true, 6, {"#fields:", "Date", "Time", "S-Ip", "Cs-Method", "Cs-Uri-Stem"}},
        {"e-mail vote loses to position penalty", {"word,a@example.com", "other,b@example.com"}, 0, true, '\t', false, 1, {}},
        {"line votes for semicolon", {"a;b", "c;d"}, 0, true, ';', false, 2, {}},
        {"http lines never split at slash", {"http://a/b/c", "http://d/e/f", "http://g/h/i"}, 0, false, '\t', false, 1, {}},
        {"nothing to split", {"alpha", "beta", "gamma"}, 0, false, '\t', false, 1, {}},
        {"hint is kept", {"a,b;c", "d,e;f"}, ';', true, ';', false, 2, {}},
        {"quoted separators do not count", {"\"a;b;c\",d", "\"e;f;g\",h", "\"i;j;k\",l"}, 0, true, ',', false, 2, {}},
        {"names line that holds an address is data", {"name;a@example.com", "x;b@example.com"}, 0, true, ';', false, 2, {}},
        // The position penalty (8 for the last candidate) needs 8 line votes.
        {"currency sign over two lines", {"1\xA4" "2", "3\xA4" "4"}, 0, true, '\t', false, 1, {}},
        {"currency sign over ten lines", tenCurrency, 0, true, '\xA4', false, 3, {}},
    };
    for (const auto& c : cases) {
        TDetectResult r = DetectLines(c.Lines, c.Hint, false);
        EXPECT_EQ(r.Found, c.Found) << c.Name;
        EXPECT_EQ(r.Separator, c.Separator) << c.Name;
        EXPECT_EQ(r.NamesLine, c.NamesLine) << c.Name;
        EXPECT_EQ(r.FieldCount, c.Fields) << c.Name;
        if (!c.Names.empty()) {
            EXPECT_EQ(r.Names, c.Names) << c.Name;
        }
    }
}

TEST(FilesDetect, LogFieldNamesAndKnownColumns)
{
    for (const char* yes : {"s-ip", "cs-uri-stem", "sc-status", "cs(username)", "S-PORT", "cs-bytes"})
        EXPECT_TRUE(IsLogFieldName(yes)) << yes;
    // "uri" alone is found at the very start of the word list, which does not count.
    for (const char* no : {"cs-uri", "cs-method", "s-", "ip", "date", "cs(User-Agent)"})
        EXPECT_FALSE(IsLogFieldName(no)) << no;
    EXPECT_TRUE(IsKnownColumnName("EMAIL"));
    EXPECT_TRUE(IsKnownColumnName("prenom"));
    EXPECT_FALSE(IsKnownColumnName("emails"));
}

TEST(FilesDetect, FormatObjectAppliesResult)
{
    InstallDataListFiles();
    TDataFormat format;
    TFieldDef* kept = format.Fields().Add();
    kept->Name = "kept";
    EXPECT_FALSE(format.Detect({}, 0));
    ASSERT_EQ(format.Fields().GetCount(), 1);   // an empty sample leaves the fields
    EXPECT_EQ(format.Fields().GetFieldDef(0)->Name, "kept");

    TDataList list;
    list.SetLineFormat("Code|Ville");
    EXPECT_EQ(list.GetSplitChar(), '|');
    ASSERT_EQ(list.GetFieldCount(), 2);
    EXPECT_EQ(list.Fields().GetFieldDef(0)->Name, "Code");
    EXPECT_EQ(list.Fields().GetFieldDef(1)->Name, "Ville");
    EXPECT_FALSE(list.GetFormatFlags() & dfNamesLine);
}

// A list detects its format from its first hundred rows as they stand: a
// row past them does not count, a hint is kept, bare addresses have no names
// line whatever the list said before, and a list without rows keeps its fields.
TEST(FilesDetect, ListDetectsFromItsFirstHundredRows)
{
    InstallDataListFiles();
    TDataList list;
    list.AddRow("Nom;Pr\xE9nom;Email");
    for (int i = 0; i < 99; ++i)
        list.AddRow("Dupont;Jean;j" + std::to_string(i) + "@example.fr");
    list.AddRow("a;b;c;d;e");
    list.DetectLineFormat(0);
    EXPECT_EQ(list.GetSplitChar(), ';');
    ASSERT_EQ(list.GetFieldCount(), 3);
    EXPECT_EQ(list.Fields().GetFieldDef(0)->Name, "Nom");
    EXPECT_EQ(list.Fields().GetFieldDef(1)->Name, "Pr\xE9nom");
    EXPECT_EQ(list.Fields().GetFieldDef(2)->Name, "Email");
    EXPECT_TRUE(list.GetFormatFlags() & dfNamesLine);

    TDataList hinted;
    for (const char* line : {"a,b;c", "d,e;f"})
        hinted.AddRow(line);
    hinted.DetectLineFormat(';');
    EXPECT_EQ(hinted.GetSplitChar(), ';');
    EXPECT_EQ(hinted.GetFieldCount(), 2);

    TDataList addresses;
    addresses.SetFormatFlags(dfNamesLine);
    for (const char* line : {"a@example.com", "b@example.com", "c@example.com"})
        addresses.AddRow(line);
    addresses.DetectLineFormat(0);
    EXPECT_EQ(addresses.GetSplitChar(), '\t');
    EXPECT_EQ(addresses.GetFieldCount(), 1);
    EXPECT_FALSE(addresses.GetFormatFlags() & dfNamesLine);

    TDataList empty;
    empty.SetLineFormat("A;B");
    empty.DetectLineFormat(0);
    ASSERT_EQ(empty.GetFieldCount(), 2);
    EXPECT_EQ(empty.Fields().GetFieldDef(1)->Name, "B");
}

class DetectFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        InstallDataListFiles();
    }
    void TearDown() override { FreeDictionaryList(); }
    QString Fixture(const char* name) { return QString(KESTRAP_TEST_DATA_DIR "/files/") + name; }
};

TEST_F(DetectFileTest, SpreadsheetCsvExport)
{
    TDataList list;
    ASSERT_TRUE(LoadFromFile(list, Fixture("spreadsheet_export.csv")));
    EXPECT_EQ(list.GetSplitChar(), ',');
    EXPECT_EQ(list.GetLineFormat(), "Nom,Pr\xE9nom,Email,Adresse,Ville");
    ASSERT_EQ(list.GetRowCount(), 5);
    EXPECT_EQ(list.GetRow(0)->GetField(3), "12, rue de la Paix");
    EXPECT_EQ(list.GetRow(2)->GetField(0), "Le Gall, n\xE9""e Durand");
    EXPECT_EQ(list.GetRow(2)->GetField(3), "R\xE9sidence \"\"Les Pins\"\", b\xE2t. B");
    EXPECT_EQ(list.GetRow(3)->GetField(3), "");
    EXPECT_EQ(list.GetRow(3)->GetField(4), "Nantes");
    EXPECT_EQ(list.FindContentField(ckEmail), 2);
}

TEST_F(DetectFileTest, TabExport)
{
    TDataList list;
    ASSERT_TRUE(LoadFromFile(list, Fixture("tab_export.txt")));
    EXPECT_EQ(list.GetSplitChar(), '\t');
    ASSERT_EQ(list.GetFieldCount(), 4);
    EXPECT_EQ(list.Fields().GetFieldDef(2)->Name, "E-Mail");
    EXPECT_EQ(list.GetRowCount(), 4);
    EXPECT_EQ(list.FindContentField(ckEmail), 2);
    EXPECT_EQ(list.FindContentField(ckPhone), 3);
}

TEST_F(DetectFileTest, BareAddressList)
{
    TDataList list;
    ASSERT_TRUE(LoadFromFile(list, Fixture("addresses.txt")));
    EXPECT_EQ(list.GetSplitChar(), '\t');
    EXPECT_EQ(list.GetFieldCount(), 1);
    EXPECT_EQ(list.GetRowCount(), 40);
    EXPECT_EQ(list.GetRow(39)->GetText(), "user39@example4.com");
    EXPECT_EQ(list.FindContentField(ckEmail), 0);
}

TEST_F(DetectFileTest, WebServerLog)
{
    TDataList list;
    ASSERT_TRUE(LoadFromFile(list, Fixture("web.log")));
    EXPECT_EQ(list.GetSplitChar(), ' ');
    EXPECT_EQ(list.GetRowCount(), 12);
    EXPECT_EQ(list.GetFieldCount(), 11);   // the "#Fields:" line is the widest
    EXPECT_EQ(list.GetRow(6)->GetField(4), "/form.asp");
    // The clients' addresses; the server's one address counts once against
    // the header lines in its column.
    EXPECT_EQ(list.FindContentField(ckIPAddress), 8);
}

}  // namespace
