/*
 * Exercises the blacklists from entry to file and back: matching, adding, importing, saving and
 * searching. The fixture gives each of its tests a fresh temporary folder and the same small
 * lists, and several expected row numbers and counts follow from those entries. Lookups through
 * the shared form need OpenLookup and then SortLookup first, which the fixture does last. The
 * remaining tests build their own lists or call static helpers.
 */
#include "recipients/blacklist.h"

#include "datalist/list_file.h"
#include "datalist/row.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

namespace {

class Blacklists : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    // Dir must stay declared above Folder, since members are initialised in declaration order. The
    // final slash lets file names be appended directly.
    QString Folder = Dir.path() + "/";
    TBlacklists B;

    void SetUp() override
    {
        // The folder is still empty here, so the lists hold just what follows: addresses in rows 0
        // and 1, and three domain entries.
        B.Load(Folder);
        B.AddEmail("anne@exemple.fr");
        // The hex escape ends at "r"; a letter from a to f in that place would be read as part of
        // it.
        B.AddEmail("ch\xE9ri@maison.fr");
        B.AddDomain("spam.biz");
        B.AddDomain(".ru");
        B.AddDomain("xn");  // an ending written without its dot matches nothing
        B.OpenLookup();
        B.SortLookup();
    }
};

TEST_F(Blacklists, AddressDomainAndEnding)
{
    struct {
        const char* address;
        bool listed;
    } const cases[] = {
        {"anne@exemple.fr", true},
        {"  ANNE@Exemple.FR \t", true},        // trimmed, case ignored
        {"CHERI@maison.fr", true},             // accents ignored
        {"paul@exemple.fr", false},
        {"x@spam.biz", true},                  // whole domain
        {"x@mail.spam.biz", false},            // not its sub-domains
        {"ivan@mail.ru", true},                // ending with its dot
        {"ivan@truc.xn", false},               // ending listed without the dot
        {"xn", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(B.IsBlacklisted(c.address), c.listed) << c.address;
    // The standalone form makes copies of its own.
    B.CloseLookup();
    EXPECT_TRUE(B.IsBlacklisted("Anne@exemple.fr ", true));
    // Once the lookup is closed, the default form answers false even for a listed address, so a
    // caller that forgets to open it gets no hit.
    EXPECT_FALSE(B.IsBlacklisted("Anne@exemple.fr "));
}

TEST_F(Blacklists, AddingAnAddressListedInAnotherCaseAddsNothing)
{
    const int rows = B.Emails().GetRowCount();
    // AddEmail gives the index of the new row, or -1 when nothing was added; the next new address
    // therefore returns the old row count. AddDomain only tells whether it added.
    EXPECT_EQ(B.AddEmail(" ANNE@exemple.fr"), -1);
    EXPECT_EQ(B.Emails().GetRowCount(), rows);
    EXPECT_EQ(B.AddEmail("new@exemple.fr"), rows);
    EXPECT_FALSE(B.AddDomain("SPAM.biz"));
    EXPECT_FALSE(B.AddDomain("  "));
}

TEST_F(Blacklists, ImportRepeatsAddressesButNotDomains)
{
    const QString file = Folder + "import.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Nom;Email\nA;neuf@exemple.fr\nB;neuf@exemple.fr\nC;autre@exemple.fr\nD;pas une adresse\n"
            "E;encore@exemple.fr\nF;f@exemple.fr\nG;g@exemple.fr\nH;h@exemple.fr\n");
    // Closed before the import so that the buffered text is on disk when the file is opened by
    // name.
    f.close();
    const int before = B.Emails().GetRowCount();
    const TBlacklists::TImportResult result = B.Import(file, true);
    EXPECT_EQ(result.Added, 7);
    EXPECT_EQ(result.Refused, (std::vector<std::string>{"D;pas une adresse"}));
    EXPECT_EQ(B.Emails().GetRowCount(), before + 7);

    QFile d(Folder + "domains.txt");
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write("neuf.fr\nneuf.fr\n");
    d.close();
    const int domains = B.Domains().GetRowCount();
    B.Import(Folder + "domains.txt", false);
    // Two equal lines add a single row, unlike the addresses above.
    EXPECT_EQ(B.Domains().GetRowCount(), domains + 1);
}

// Addresses added together end as they would added one by one: on seeded
// random lists and additions, with repeats, other cases and accents,
// blanks around and addresses listed already.
TEST(BlacklistEmails, AddedTogetherAsOneByOne)
{
    const std::vector<std::string> names = {"anne", "ANNE", "ch\xE9ri", "cheri", "paul", " paul ", "zo\xEB", "zoe", ""};
    const std::vector<std::string> domains = {"@exemple.fr", "@EXEMPLE.fr", "@mail.ru"};
    // The fixed seed repeats the same rounds at each run, so a failure can be reproduced.
    std::mt19937 random(20260412);
    const auto address = [&] { return names[random() % names.size()] + domains[random() % domains.size()]; };
    for (int round = 0; round < 200; ++round) {
        TBlacklists one, together;
        // Both lists start with the same zero to five addresses, so that the batch also meets
        // entries that are already there.
        for (int i = int(random() % 6); i > 0; --i) {
            const std::string a = address();
            one.AddEmail(a);
            together.AddEmail(a);
        }
        std::vector<std::string> added;
        for (int i = int(random() % 10); i > 0; --i) added.push_back(address());
        int count = 0, changes = 0;
        for (const std::string& a : added) count += one.AddEmail(a) >= 0;
        // Set only after the first addresses are in, so that it counts the batch alone: one notice
        // however many rows were added, none when all were refused.
        together.OnCountsChanged = [&] { ++changes; };
        EXPECT_EQ(together.AddEmails(added), count);
        EXPECT_EQ(changes, count ? 1 : 0);
        // Stops the test on a difference, because the loop below reads the same row index in both
        // lists. Comparing row by row also checks the order and which spelling was kept.
        ASSERT_EQ(together.Emails().GetRowCount(), one.Emails().GetRowCount());
        for (int r = 0; r < one.Emails().GetRowCount(); ++r)
            EXPECT_EQ(together.Emails().GetRow(r)->GetTextView(), one.Emails().GetRow(r)->GetTextView());
    }
}

TEST(BlacklistDomains, AnEntryIsADomainOrAnEndingFromItsDot)
{
    const std::pair<const char*, bool> cases[] = {
        {"exemple.fr", true},   {" .ru ", true},  {"mail.exemple-2.co.uk", true},
        {"ceci n est pas un domaine", false}, // blanks inside
        {"fr", false},          // an ending without its dot matches nothing
        {"exemple.", false},    {"a..b", false},  {"@exemple.fr", false}, {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(TBlacklists::IsDomainEntry(text), valid) << text;
}

TEST_F(Blacklists, SaveAndLoadKeepTheListsAndDeleteEmptyFiles)
{
    ASSERT_TRUE(B.Save(Folder));
    EXPECT_TRUE(QFile::exists(Folder + kBlacklistDomainsFile));
    TBlacklists again;
    again.Load(Folder);
    EXPECT_EQ(again.Emails().GetRowCount(), 2);
    // The entry "xn" is saved and loaded like the others although it matches nothing.
    EXPECT_EQ(again.Domains().GetRowCount(), 3);
    EXPECT_EQ(again.Emails().FindContentField(ckEmail), 0);
    // A loaded list has no lookup yet; it must be opened and sorted before the default form can
    // find anything.
    again.OpenLookup();
    again.SortLookup();
    EXPECT_TRUE(again.IsBlacklisted("x@SPAM.biz"));

    again.ClearDomains();
    EXPECT_EQ(again.Domains().GetFieldCount(), 1);  // the column stays
    // Saving an empty list removes the file left by the earlier save, so the cleared domains
    // cannot return at the next load; the addresses' file stays.
    ASSERT_TRUE(again.Save(Folder));
    EXPECT_FALSE(QFile::exists(Folder + kBlacklistDomainsFile));
    EXPECT_TRUE(QFile::exists(Folder + kBlacklistEmailsFile));
}

TEST_F(Blacklists, SearchPatterns)
{
    // Blanks around are dropped and each letter matches both cases. A lone star becomes ".*", but
    // one that already follows a dot is left alone, as is a bracketed set.
    EXPECT_EQ(TBlacklists::SearchPattern(" Ab "), "[aA][bB]");
    EXPECT_EQ(TBlacklists::SearchPattern("a*"), "[aA].*");
    EXPECT_EQ(TBlacklists::SearchPattern("a.*[x]"), "[aA].*[x]");
    B.AddEmail("JEAN@DOMAINE.FR");
    // The result is a row index: the address just added follows the fixture's two, hence 2, while
    // "an.e" finds anne in row 0. No match gives -1, and a pattern with an unclosed bracket throws
    // instead.
    EXPECT_EQ(B.SearchEmail("*@domaine*"), 2);
    EXPECT_EQ(B.SearchEmail("an.e"), 0);  // a dot stands for any character
    EXPECT_EQ(B.SearchEmail("personne"), -1);
    EXPECT_THROW(B.SearchEmail("[a"), EKestrapError);
}

}  // namespace
