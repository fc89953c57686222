/*
 * Checks town and postcode lookup against small tables that each test writes to a temporary
 * folder, so the expected results can be read off the rows in this source. One helper writes a
 * dictionary and another reduces a search to its names; the tests then search by name or postcode
 * prefix, fetch towns by numeric key and step through rows sharing a town code. The last test
 * loads the geographic tables twice, first without and then with a user folder, because the second
 * load must change an answer the first one gave.
 */
#include "map/town_lookup.h"
#include "foundation/text_kernel.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A small postcode dictionary in the shipped layout (Windows-1252, tab-separated).
QString WriteDictionary(const QTemporaryDir& dir) {
    // Ajaccio has two postcodes under one town code, so a search can give it once or twice.
    // Parly's population is text, to exercise the fallback to 0.
    const std::string rows =
        "AJACCIO\t20000\t\t\t\t2A\tAjaccio\t2A004\t71361\r\n"
        "AJACCIO\t20090\t\t\t\t2A\tAjaccio\t2A004\t71361\r\n"
        "PARIS\t75001\t\t\t\t75\tParis 1er Arrondissement\t75101\t15114\r\n"
        "PARIS\t75002\t\t\t\t75\tParis 2e Arrondissement\t75102\t19847\r\n"
        "PARIS\t75116\t\t\t\t75\tParis 16e Arrondissement\t75116\t160000\r\n"
        "PARISOT\t81310\t\t\t\t81\tParisot\t81202\t800\r\n"
        "PARLY\t89240\t\t\t\t89\tParly\t89288\tabc\r\n";
    // The last number is the byte length of the rows alone, computed here so that editing a row
    // cannot leave it stale.
    std::string head = "{RODAZUDAZED}\r\n9;9;2;" + std::to_string(rows.size()) + "\r\n";
    // The order must match the tab-separated fields above: Population comes ninth, hence column
    // index 8 in the test.
    for (const char* f : {"Ville", "Cp", "Acheminement", "Ligne 5", "Lieu-dit", "D\xE9partement", "Ville INSEE",
                          "Code INSEE", "Population"})
        head += std::string("Str;;") + f + ";-1\r\n";
    QString path = dir.filePath("d3.dico");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write((head + "\r\n" + rows).c_str());
    return path;
}

std::vector<std::string> Names(const TDicoCodePostaux& d, const std::string& text, bool arrondissements) {
    std::vector<std::pair<std::string, uint32_t>> list;
    d.SearchByName(text, list, arrondissements);
    std::vector<std::string> out;
    for (auto& [name, key] : list) out.push_back(name);
    return out;
}

}  // namespace

TEST(PostcodeDictionary, SearchGetTownAndCodes) {
    QTemporaryDir dir;
    TDicoCodePostaux d(0, WriteDictionary(dir), "Cat2\\d3");
    ASSERT_EQ(d.GetRowCount(), 7);
    EXPECT_EQ(d.ColPopulation, 8);

    using V = std::vector<std::string>;
    EXPECT_EQ(Names(d, "par", false), (V{"Paris (tous arrondissements)", "Parisot", "Parly"}));
    // This is the order of the rows, not of the text: sorted as text, "16e" would come before
    // "1er".
    EXPECT_EQ(Names(d, "PAR", true),
              (V{"Paris 1er Arrondissement", "Paris 2e Arrondissement", "Paris 16e Arrondissement", "Parisot",
                 "Parly"}));
    // The whole city carries postcode 75000, which starts with 750 but not with 75001, so the next
    // search finds nothing unless arrondissements are asked for.
    EXPECT_EQ(Names(d, "750", false), V{"Paris (tous arrondissements)"});
    EXPECT_EQ(Names(d, "75001", false), V{});
    EXPECT_EQ(Names(d, "75001", true), V{"Paris 1er Arrondissement"});
    EXPECT_EQ(Names(d, "2", false), V{"Ajaccio"});  // one town, once
    EXPECT_EQ(Names(d, "2", true), (V{"Ajaccio", "Ajaccio"}));
    std::vector<std::pair<std::string, uint32_t>> list{{"kept", 1}};
    EXPECT_TRUE(d.SearchByName("zzz", list, false));  // the list is not emptied first
    list.clear();
    d.SearchByName("ajac", list, false);
    ASSERT_EQ(list.size(), 1u);
    // A key is the town code read as hexadecimal, which lets the Corsican 2A and 2B fit in an
    // integer.
    EXPECT_EQ(list[0].second, 0x2A004u);

    TTownInfo info;
    ASSERT_TRUE(d.GetTown(0x75056, info));
    EXPECT_EQ(info.Name, "Paris");
    EXPECT_EQ(info.Dpt, "75");
    // The city has its own figure; the three arrondissement rows above would add up to only
    // 194961.
    EXPECT_EQ(info.Population, 2152423);
    EXPECT_EQ(info.PostCodes, std::vector<std::string>{"75000"});
    ASSERT_TRUE(d.GetTown(0x2A004, info));
    EXPECT_EQ(info.PostCodes, (std::vector<std::string>{"20000", "20090"}));
    EXPECT_EQ(info.Dpt, "2A");
    ASSERT_TRUE(d.GetTown(0x89288, info));
    EXPECT_EQ(info.Population, 0);  // not a number
    info.Name = "untouched";
    EXPECT_FALSE(d.GetTown(0x99999, info));
    EXPECT_EQ(info.Name, "untouched");

    TRow* city = d.FindInseeRow("75056", nullptr);
    ASSERT_EQ(city, d.CityRow(0));
    EXPECT_EQ(d.FindInseeRow("75056", city), nullptr);  // no dictionary row has the city's own code
    TRow* a = d.FindInseeRow("2A004", nullptr);
    // Passing the previous row continues the search after it, and the code matches in either case.
    TRow* b = d.FindInseeRow("2a004", a);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(d.FindInseeRow("2A004", b), nullptr);
}

TEST(PostcodeDictionary, MissingFileIsEmpty) {
    TDicoCodePostaux d(0, "/nonexistent/d3.dico", "Cat2\\d3");
    EXPECT_EQ(d.ColVille, -1);
    std::vector<std::pair<std::string, uint32_t>> list;
    EXPECT_FALSE(d.SearchByName("par", list, false));
    TTownInfo info;
    EXPECT_TRUE(d.GetTown(0x75056, info));  // the whole-city rows are always there
    EXPECT_FALSE(d.GetTown(0x29019, info));
}

TEST(PostcodeDictionary, DepartementOfPostcode) {
    // Two digits do not settle every postcode: 20190 gives 2A and 20290 gives 2B, while 20000
    // gives nothing; 97411 needs three digits, 974.
    const std::pair<const char*, const char*> cases[] = {
        {"20190", "2A"}, {"20290", "2B"}, {"20000", ""}, {"97411", "974"}, {"97811", ""}, {"96100", ""},
        {"2a", "2A"},    {"ABCDE", ""},   {"29200", "29"}, {"00100", ""},  {"123", ""},   {"1234567", ""},
        {"9900", ""},    {"01000", "01"}};
    for (auto [code, dpt] : cases) EXPECT_EQ(DepartementOfPostcode(code), dpt) << code;
    EXPECT_EQ(TownKeyOf("2A004"), 0x2A004u);
    // G is no hexadecimal digit, and key 0 stands for an invalid code.
    EXPECT_EQ(TownKeyOf("7505G"), 0u);
    EXPECT_EQ(TownCodeOf(0x2B033), "2B033");
}

TEST(GeoNames, TablesAndUserCopy) {
    QTemporaryDir map, user;
    auto write = [](const QString& path, const std::string& body) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(("{RODAZUDAZED}\r\n9;3;2;" + std::to_string(body.size()) + "\r\nStr;;A;-1\r\nStr;;B;-1\r\n"
                 "Str;;C;-1\r\n\r\n" + body).c_str());
    };
    write(map.filePath("mmcc.dico"), "DE\tAllemagne\tGermany\r\nFR\tFrance\tFrance\r\n");
    write(map.filePath("mmscc.dico"), "DE\tBY\tBavi\xE8re\r\nFR\t53\tBretagne\r\n");
    write(map.filePath("mm2I.dico"), "53-3030300\t29019\r\n53-1\t29ZZZ\r\n");
    // The first row repeats a key of the map's table with another code, so the answer shows which
    // table wins.
    write(user.filePath("mm2I.dico"), "53-3030300\t2A004\r\n53-2\tXYZ\r\n");

    TGeoNames g;
    g.Load(map.path(), QString());
    std::string country = "DE";
    // The string is both key and result: the code goes in and the name replaces it, or it stays as
    // it was when the table lacks it.
    g.CountryName(country, "us");
    EXPECT_EQ(country, "Germany");
    country = "DE";
    g.CountryName(country, "FR");
    EXPECT_EQ(country, "Allemagne");
    country = "XX";
    g.CountryName(country, "fr");
    EXPECT_EQ(country, "XX");
    std::string region = "53";
    g.SubdivisionName(region, "FR");
    EXPECT_EQ(region, "Bretagne");
    region = "53";
    // Code 53 is listed under FR alone, so the country has to match too.
    g.SubdivisionName(region, "DE");
    EXPECT_EQ(region, "53");
    EXPECT_EQ(g.TownCode("53", "3030300"), "29019");
    EXPECT_EQ(g.TownCode("53", "1"), "");  // not hexadecimal: absent

    g.Load(map.path(), user.path());
    EXPECT_EQ(g.TownCode("53", "3030300"), "2A004");

    struct DB : TTownDB {
        void SearchTowns(const std::string&, std::vector<std::pair<std::string, uint32_t>>&, bool) override {}
        bool GetTown(uint32_t key, TTownInfo& i) override {
            if (key != 0x2A004) return false;
            i.Name = "Ajaccio";
            return true;
        }
    } db;
    std::string city = "3030300";
    g.ResolveGeoTownName("53", city, &db);
    EXPECT_EQ(city, "Ajaccio");
    city = "999";
    g.ResolveGeoTownName("53", city, &db);
    EXPECT_EQ(city, "999");

    city = "3030300";
    g.ResolveGeoTownName("53", city, nullptr);  // no town database: a code, but no name
    EXPECT_EQ(city, "");

    TGeoNames none;
    none.Load("/nonexistent", QString());
    EXPECT_FALSE(none.HasTowns());
}
