// Content kinds and recognition: text forms of content keys, scoring, the
// assignment order with its thresholds, the fax and birth-date rules, field
// types; dictionaries come from a small program folder made per test.
#include <QDate>
#include <gtest/gtest.h>

#include "datalist/content_kinds.h"
#include "datalist/dico.h"
#include "datalist/list_file.h"
#include "platform/special_folders.h"
#include "test_env.h"

namespace {

// Fixture for the recognition tests. SetUp points the program folder at a new directory and writes
// ten small dictionaries there, so a column's score follows from word lists that stand in this
// code. The dictionary list is freed once the files are written and again in TearDown, so words
// loaded from one folder do not carry over into the next test. Tests then fill a list, run
// Recognise or an analysis, and read the kinds back through Kind.
class RecogniseTest : public testing::Test {
protected:
    void SetUp() override
    {
        InstallDataListFiles();
        Program = test_env::NewFolder("prog");
        // Program must be set before the first WriteDico, which builds its paths from it.
        special_folders::SetProgramFolder(Program);
        WriteDico("Cat1\\d4", {"Jean", "Marie", "Pierre", "Anne", "Luc", "Paul", "Sophie", "Julie"});
        WriteDico("Cat1\\d3", {"Dupont", "Martin", "Durand", "Petit", "Bernard"});
        WriteDico("Cat1\\d1", {"Monsieur", "Madame", "M.", "Mme", "Mlle"});
        WriteDico("Cat2\\d8", {"Paris", "Lyon", "Marseille", "Brest", "Nantes", "Lille"});
        WriteDico("Cat2\\d7", {"France", "Belgique", "Suisse", "Canada"});
        WriteDico("Cat2\\d2", {"rue", "avenue", "boulevard", "place", "chemin"});
        WriteDico("Cat2\\d1", {"bat", "residence", "appartement", "etage"});
        WriteDico("Cat3\\d4", {"com", "fr", "net", "org"});
        WriteDico("Cat5\\d2", {"directeur", "ingenieur", "comptable"});
        WriteDico("Cat5\\d3", {"sa", "sarl", "sas", "groupe"});
        FreeDictionaryList();
    }
    void TearDown() override
    {
        FreeDictionaryList();
        special_folders::SetProgramFolder({});
    }
    // Saves the values as a list file with one row per word, such as "Jean;x". The backslash in
    // the name becomes a folder level: "Cat1\\d4" ends up as Datas/Cat1/d4.dico under Program. A
    // failed save ends this helper alone; within SetUp it still keeps the test body from running.
    void WriteDico(const char* name, std::vector<std::string> values)
    {
        TDataList d;
        d.SetLineFormat("Valeur;Info");
        for (const auto& v : values)
            d.AddRow(v + ";x");
        QString path = Program + "/Datas/" + QString(name).replace('\\', '/') + ".dico";
        ASSERT_EQ(SaveToFile(d, path), 0);
    }
    // The line format comes first because it defines the fields that the rows are split into.
    static void Fill(TDataList& list, const std::string& format, const std::vector<std::string>& rows)
    {
        list.SetLineFormat(format);
        for (const auto& r : rows)
            list.AddRow(r);
    }
    // Returns the id without the qualifiers, so a test that cares about those has to read
    // ContentKey itself.
    static uint16_t Kind(TDataList& list, int f) { return list.Fields().GetFieldDef(f)->ContentKey.Id; }
    QString Program;
};

// Qualifiers add up as bits: "back" is 1 and "state" is 2, so "state+back+Em" gives 3. An unknown
// name leaves id 0 but keeps its qualifier, which is why "back+Inconnu" is written back as plain
// "back".
TEST(FilesContentKinds, TextFormsAndCaptions)
{
    InstallDataListFiles();
    struct Case {
        const char* Text;
        uint16_t Id;
        uint8_t Qualifiers;
        const char* Back;
    } cases[] = {
        {"Em", 12, 0, "Em"},
        {"back+Em", 12, 1, "back+Em"},
        {"state+back+Em", 12, 3, "state+back+Em"},
        {"back+Inconnu", 0, 1, "back"},
        {"Email", 12, 0, "Em"},           // a caption reads too
        {"CODE POSTAL", 6, 0, "zip"},
        {"TVA-CEE", 24, 0, "TVA-CEE"},
        {"Copie de %s+city", 7, 1, "back+city"},
        {"", 0, 0, ""},
    };
    // Each case goes from text to key and back. Captions are read but not written: "CODE POSTAL"
    // comes back as "zip".
    for (const auto& c : cases) {
        TContentKey k = ContentKeyFromText(c.Text);
        EXPECT_EQ(k.Id, c.Id) << c.Text;
        EXPECT_EQ(k.Qualifiers, c.Qualifiers) << c.Text;
        EXPECT_EQ(ContentKeyToText(k), c.Back) << c.Text;
        EXPECT_TRUE(ContentKeyEquals(k, MakeContentKey(c.Id, c.Qualifiers))) << c.Text;
        // Only the empty text reads as the empty key: a qualifier alone ("back") is a key.
        EXPECT_EQ(IsContentKeyEmpty(k), *c.Text == '\0') << c.Text;
    }
    // Keys are equal only with the same id and the same qualifiers.
    EXPECT_FALSE(ContentKeyEquals(MakeContentKey(12, 0), MakeContentKey(12, 1)));
    // The same qualifier on two different ids must not compare as equal.
    EXPECT_FALSE(ContentKeyEquals(MakeContentKey(12, 1), MakeContentKey(7, 1)));
    EXPECT_FALSE(IsContentKeyEmpty(MakeContentKey(12, 0)));
    EXPECT_EQ(ContentCaption(ftString, MakeContentKey(12, 0)), "Email");
    // The qualifier's caption goes in front of the kind's caption, with its %s left as it is.
    EXPECT_EQ(ContentCaption(ftString, MakeContentKey(12, 1)), "Copie de %s Email");
    // With no kind in the key, the caption falls back to that of the field type.
    EXPECT_EQ(ContentCaption(ftInteger, MakeContentKey(0, 0)), FieldTypeCaption(ftInteger));

    // The catalogue order puts 13 before 11 and 22 before 21.
    TDataContents& c = DataContents();
    // GetKind takes a position counted from zero and GetKindById takes an id. The two do not run
    // in step: position 10 holds id 12, while position 12 holds id 11.
    ASSERT_GE(c.GetKindCount(), 24);   // user kinds follow the built-in ones
    EXPECT_EQ(c.GetKind(23)->Id, 24);
    EXPECT_EQ(c.GetKind(10)->Id, 12);
    EXPECT_EQ(c.GetKind(12)->Id, 11);
    EXPECT_EQ(c.GetKind(20)->Id, 22);
    // Id 0 means no kind, so there is nothing to look up and no caption to set.
    EXPECT_EQ(c.GetKindById(0), nullptr);
    EXPECT_FALSE(c.SetCaption(0, "x"));

    // User kinds, translated captions and Reset.
    ASSERT_NE(c.AddUserKind(ckUserField1, "Champ 1", "u1", "u1"), nullptr);
    EXPECT_EQ(ContentKeyFromText("u1").Id, ckUserField1);
    EXPECT_EQ(c.GetKindById(ckUserField1)->Category, 5);
    ASSERT_TRUE(c.SetCaption(12, "E-mail address"));
    EXPECT_EQ(c.GetCaption(12), "E-mail address");
    // The catalogue is shared with the other tests, so the changed caption must not outlive this
    // one.
    c.Reset();
    EXPECT_EQ(c.GetCaption(12), "Email");
}

TEST(FilesContentKinds, DateTextAndPhoneNormalisation)
{
    // Day and month may have one or two digits and the year two or four, with the same separator
    // in both places.
    for (const char* yes : {"25/12/2010", "1-2-99", "31 12 1999", "05/06/07"})
        EXPECT_TRUE(IsDateText(yes)) << yes;
    // Each text breaks one rule: mixed separators, day 32, year first, month 13 (the day is read
    // first, so 1/13 is not turned round), and a year of three digits.
    for (const char* no : {"25/12-2010", "32/01/2010", "2010-12-25", "1/13/2010", "25/12/201"})
        EXPECT_FALSE(IsDateText(no)) << no;
    // A leading 0 is replaced by 0033 and a leading + by 00, so the first three spellings meet in
    // one form. Nine digits without the leading 0, or too few digits, give an empty text.
    EXPECT_EQ(NormalisePhone("01 45 67 89 10"), "0033145678910");
    EXPECT_EQ(NormalisePhone("+33 1 45 67 89 10"), "0033145678910");
    EXPECT_EQ(NormalisePhone("0033145678910"), "0033145678910");
    EXPECT_EQ(NormalisePhone("1 45 67 89 10"), "");
    EXPECT_EQ(NormalisePhone("12345"), "");
}

TEST_F(RecogniseTest, ScoresCountEachDistinctValueOnce)
{
    TSampleList s;
    // The third address repeats the first in capitals, which leaves three distinct values. Two of
    // them are addresses: 2 * 100 / 3 is 66 in whole numbers.
    for (const char* v : {"a@example.fr", "b@example.fr", "A@EXAMPLE.FR", "nothing"})
        s.Offer(v, nullptr);
    ASSERT_EQ(s.DistinctCount(), 3);   // case and accents do not make values distinct
    EXPECT_EQ(ScoreField(ckEmail, s, false, 80), 2 * 100 / 3);
    // A value repeated many times never lifts a score above 100.
    TSampleList repeated;
    // Fifty offers make one distinct value and one hit, hence 100; counting hits per offer against
    // distinct values would give 5000.
    for (int i = 0; i < 50; ++i)
        repeated.Offer("x@example.fr", nullptr);
    EXPECT_EQ(ScoreField(ckEmail, repeated, false, 80), 100);
    EXPECT_EQ(ScoreField(ckUrl, s, false, 80), 0);   // no rule
    TSampleList words;
    for (const char* v : {"12 rue de la Paix", "3 avenue Foch", "Bat. B", "le 12"})
        words.Offer(v, nullptr);
    // Two of the four texts count, which makes 50. With the third argument false the same sample
    // scores 0.
    EXPECT_EQ(ScoreField(ckAddress, words, true, 50), 2 * 100 / 4);
    EXPECT_EQ(ScoreField(ckAddress, words, false, 50), 0);
}

// Eight rows with one column per expected kind. The last name and town columns each hold six
// distinct values, one of them unknown (Zorglub, Trifouillis), so 5 of 6, or 83 percent, must be
// enough for the kind.
TEST_F(RecogniseTest, AssignsKindsInOrderWithThresholds)
{
    TDataList list;
    std::vector<std::string> rows;
    const char* first[] = {"Jean", "Marie", "Pierre", "Anne", "Luc", "Paul", "Sophie", "Julie"};
    const char* last[] = {"Dupont", "Martin", "Durand", "Petit", "Bernard", "Dupont", "Martin", "Zorglub"};
    const char* town[] = {"Paris", "Lyon", "Brest", "Nantes", "Lille", "Paris", "Trifouillis", "Lyon"};
    const char* civ[] = {"M.", "Mme", "M.", "Mme", "M.", "M.", "Mme", "Mme"};
    // Postal codes run from 75010 to 75017 and addresses from p0 to p7, so those columns hold
    // eight distinct values, while country, domain, profession and company repeat a single one.
    for (int i = 0; i < 8; ++i)
        rows.push_back(std::string(civ[i]) + ";" + first[i] + ";" + last[i] + ";" + std::to_string(i + 1) +
                       " rue de la Paix;750" + std::to_string(10 + i) + ";" + town[i] + ";France;p" +
                       std::to_string(i) + "@example.fr;example.com;directeur;Groupe SA");
    Fill(list, "c;f;l;a;z;t;p;e;d;j;s", rows);
    DataContents().Recognise(list);
    EXPECT_EQ(Kind(list, 0), ckGreeting);
    EXPECT_EQ(Kind(list, 1), ckFirstName);
    EXPECT_EQ(Kind(list, 2), ckLastName);
    EXPECT_EQ(Kind(list, 3), ckAddress);
    EXPECT_EQ(Kind(list, 4), ckPostalCode);
    EXPECT_EQ(Kind(list, 5), ckTown);
    EXPECT_EQ(Kind(list, 6), ckCountry);
    EXPECT_EQ(Kind(list, 7), ckEmail);
    EXPECT_EQ(Kind(list, 8), ckDomain);
    EXPECT_EQ(Kind(list, 9), ckProfession);
    EXPECT_EQ(Kind(list, 10), ckCompany);
    // The score is stored on the field next to its kind; the eight addresses match without
    // exception.
    EXPECT_EQ(list.Fields().GetFieldDef(7)->ContentScore, 100);
}

TEST_F(RecogniseTest, RepeatedTownThatIsADomainSuffixStaysATown)
{
    // Adds "paris" to the suffix words. The dictionary list has to be freed after this, or the
    // words loaded earlier could still be used.
    WriteDico("Cat3\\d4", {"com", "fr", "net", "org", "paris"});
    FreeDictionaryList();
    TDataList list;
    // "Paris" four times among other towns; phones are mostly mobiles in 07.
    const char* rows[] = {"Paris;07 12 34 56 78", "Lyon;07 22 34 56 78", "Paris;06 12 34 56 79",
                          "Brest;07 32 34 56 78", "Paris;09 12 34 56 78", "Nantes;07 42 34 56 78",
                          "Paris;01 45 67 89 10"};
    // Counted by rows, "paris" would match 4 of 7; counted by distinct values it matches 1 of 4,
    // while the town dictionary knows all four. The phone column mixes the prefixes 07, 06, 09 and
    // 01 and must still come out as a phone.
    Fill(list, "A;B", std::vector<std::string>(std::begin(rows), std::end(rows)));
    DataContents().Recognise(list);
    EXPECT_EQ(Kind(list, 0), ckTown);
    EXPECT_EQ(Kind(list, 1), ckPhone);
}

TEST_F(RecogniseTest, EveryAddressColumnGetsTheKindAndDefinedKindsStay)
{
    TDataList list;
    std::vector<std::string> rows;
    for (int i = 0; i < 150; ++i)
        rows.push_back("a" + std::to_string(i) + "@example.fr;b" + std::to_string(i) + "@example.com;x" +
                       std::to_string(i) + "@example.org");
    Fill(list, "A;B;C", rows);
    // Set after Fill, since the field exists only once the line format is given. The values are
    // mail addresses, so a kind that stays ckUrl shows that recognition left it alone.
    list.Fields().GetFieldDef(2)->ContentKey = MakeContentKey(ckUrl, 0);   // as a table definition says
    DataContents().Recognise(list);
    EXPECT_EQ(Kind(list, 0), ckEmail);
    EXPECT_EQ(Kind(list, 1), ckEmail);
    EXPECT_EQ(list.Fields().GetFieldDef(1)->ContentScore, 100);
    EXPECT_EQ(Kind(list, 2), ckUrl);
}

TEST_F(RecogniseTest, SecondPhoneColumnOneAboveIsFax)
{
    TDataList list;
    std::vector<std::string> rows;
    for (int i = 0; i < 20; ++i) {
        // The first row gives 0145678900, 0145678901 and 0145678905. Steps of ten keep the columns
        // apart by their last digit: B is always A plus 1, which makes it the fax, and C is A plus
        // 5, which leaves it a phone. The leading 0 is added as text because an int cannot hold
        // it.
        int n = 145678900 + i * 10;
        rows.push_back("0" + std::to_string(n) + ";0" + std::to_string(n + 1) + ";0" + std::to_string(n + 5));
    }
    Fill(list, "A;B;C", rows);
    DataContents().Recognise(list);
    EXPECT_EQ(Kind(list, 0), ckPhone);
    EXPECT_EQ(Kind(list, 1), ckFax);
    EXPECT_EQ(Kind(list, 2), ckPhone);
}

TEST_F(RecogniseTest, BirthDatesAreSpreadAndOld)
{
    // Taken from today's date so that "last year" stays recent whenever the test runs.
    const int year = QDate::currentDate().year();
    // A thousand dates spread over the year, `oneDay` of them on 7 March and
    // `recent` of them last year.
    auto dates = [&](int oneDay, int recent) {
        std::vector<std::string> rows;
        for (int i = 0; i < 1000; ++i) {
            // Rows that are not recent fall in the years 1950 to 1989.
            QDate d(i < recent ? year - 1 : 1950 + i % 40, 1, 1);
            // The last oneDay rows move to 7 March of their own year. For the others, 37 shares no
            // factor with 365, so 365 rows in a row touch each day offset once.
            d = i >= 1000 - oneDay ? QDate(d.year(), 3, 7) : d.addDays((i * 37) % 365);
            // Leaves no row whose day equals its month: 5 May becomes 6 May.
            if (d.day() == d.month())
                d = d.addDays(1);
            rows.push_back(d.toString("dd/MM/yyyy").toStdString());
        }
        return rows;
    };
    TDataList birth;
    // 30 of 1000 dates share one day and 20 are from last year, which still reads as birth dates.
    Fill(birth, "A", dates(30, 20));
    AnalyseFields(birth);
    EXPECT_EQ(birth.Fields().GetFieldDef(0)->FieldType, ftDate);
    EXPECT_EQ(Kind(birth, 0), ckBirthDate);

    TDataList orders;
    // With 800 of 1000 dates from last year the column remains a date, but gets no kind.
    Fill(orders, "A", dates(0, 800));
    AnalyseFields(orders);
    EXPECT_EQ(orders.Fields().GetFieldDef(0)->FieldType, ftDate);
    EXPECT_EQ(Kind(orders, 0), 0);
}

TEST_F(RecogniseTest, FieldTypesFromSample)
{
    TDataList list;
    std::vector<std::string> rows;
    // Column A holds 0 and 1 and stays an integer, while "oui" and "non" make B a yes/no field. D
    // is empty for 25 rows and then "x" for five, so the empty values must not decide its type.
    for (int i = 0; i < 30; ++i)
        rows.push_back(std::string(i % 2 ? "1" : "0") + ";" + (i % 2 ? "oui" : "non") + ";" + std::to_string(i) +
                       ".5;" + (i < 25 ? "" : "x") + ";" + std::to_string(i * 7));
    Fill(list, "A;B;C;D;E", rows);
    AnalyseFields(list);
    const TFieldType expected[] = {ftInteger, ftBool, ftDecimal, ftString, ftInteger};
    for (int f = 0; f < 5; ++f)
        EXPECT_EQ(list.Fields().GetFieldDef(f)->FieldType, expected[f]) << f;
}

// Kinds given before (by a definition, or wrong) hold against a plain
// analysis; a new analysis forgets them all first, inside one update.
TEST_F(RecogniseTest, ReanalysisForgetsTheKindsGivenBefore)
{
    const char* towns[] = {"Paris", "Lyon", "Marseille", "Brest", "Nantes", "Lille"};
    std::vector<std::string> rows;
    for (int i = 0; i < 30; ++i)
        rows.push_back("p" + std::to_string(i) + "@example.fr;" + towns[i % 6] + ";" + std::to_string(i));
    TDataList list;
    Fill(list, "A;B;C", rows);
    // Both kinds are wrong for their columns on purpose: A holds mail addresses and B towns. B
    // also carries a qualifier, to see whether that is dropped too.
    list.Fields().GetFieldDef(0)->ContentKey = MakeContentKey(ckPhone, 0);
    list.Fields().GetFieldDef(1)->ContentKey = MakeContentKey(ckCompany, 1);
    AnalyseFields(list);
    EXPECT_EQ(Kind(list, 0), ckPhone);
    EXPECT_EQ(Kind(list, 1), ckCompany);
    // Kinds set beforehand do not stop the analysis from finding the field types.
    EXPECT_EQ(list.Fields().GetFieldDef(2)->FieldType, ftInteger);

    int changes = 0;
    // Attached only now, so that changes made by filling and by the first analysis are not
    // counted.
    list.OnChange = [&](TCustomDataList*) { ++changes; };
    ReanalyseFields(list);
    EXPECT_EQ(Kind(list, 0), ckEmail);
    EXPECT_EQ(Kind(list, 1), ckTown);
    EXPECT_EQ(list.Fields().GetFieldDef(1)->ContentKey.Qualifiers, 0);
    EXPECT_EQ(Kind(list, 2), 0);
    EXPECT_EQ(list.Fields().GetFieldDef(2)->FieldType, ftInteger);
    EXPECT_LE(changes, 1);
}

}  // namespace
