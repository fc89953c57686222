// Hits that name their town with its region, over the shipped tables as the
// program reads them: the postcode dictionary, the geolocation tables and
// the map's regions. Texts are Windows-1252 bytes.
#include "foundation/text_kernel.h"
#include "map/geo_helpers.h"
#include "map/town_lookup.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

const QString kGeoFolder = QStringLiteral(KESTRAP_BIN_DIR "/Datas/Geo");

struct TRegionFacts {
    std::string Code, Name;
    std::set<std::string> Departements;
};

// The regions the map draws, read from its own file, and the overseas
// regions, each a departement of its own.
std::vector<TRegionFacts> ShippedRegions() {
    std::vector<TRegionFacts> out;
    QFile f(kGeoFolder + "/Regions.Datas");
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray bytes = f.readAll();
    TGeoRegions regions;
    regions.LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!regions.Validate().empty()) return out;
    regions.First();
    while (regions.Next()) {
        char code[8];
        std::snprintf(code, sizeof code, "%02u", unsigned(regions.Current.Number));
        out.push_back({code, regions.Current.Name, {regions.Current.Codes.begin(), regions.Current.Codes.end()}});
    }
    out.push_back({"01", "Guadeloupe", {"971"}});
    out.push_back({"02", "Martinique", {"972"}});
    out.push_back({"03", "Guyane", {"973"}});
    out.push_back({"04", "La R\xE9union", {"974"}});
    out.push_back({"06", "Mayotte", {"976"}});
    return out;
}

// The departements the map draws: code -> name.
std::map<std::string, std::string> ShippedDepartements() {
    std::map<std::string, std::string> out;
    QFile f(kGeoFolder + "/Departements.Datas");
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QByteArray bytes = f.readAll();
    TGeoDepartements departements;
    departements.LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!departements.Validate().empty()) return out;
    departements.First();
    while (departements.Next()) out.emplace(departements.Current.Code, departements.Current.Name);
    return out;
}

class ShippedTowns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dictionary = new TDicoCodePostaux(0, QStringLiteral(KESTRAP_BIN_DIR "/Datas/Cat2/d3.dico"), "Cat2\\d3");
        DB = new TCodePostauxDB(Dictionary);
    }
    static void TearDownTestSuite() {
        delete DB;
        delete Dictionary;
    }
    static TDicoCodePostaux* Dictionary;
    static TCodePostauxDB* DB;

    // The towns of the dictionary, the whole cities in place of their arrondissements.
    static std::vector<TTownInfo> AllTowns() {
        std::vector<TTownInfo> towns;
        std::set<uint32_t> seen;
        for (TRow* row : Dictionary->ByCode) {
            const uint32_t key = TGeoCommunes::CityOf(TownKeyOf(Dictionary->Field(row, Dictionary->ColCodeInsee)));
            TTownInfo info;
            if (seen.insert(key).second && DB->GetTown(key, info)) towns.push_back(info);
        }
        return towns;
    }

    // The town `code` names: its name and departement.
    static TTownInfo Town(const std::string& code) {
        TTownInfo info;
        if (!code.empty()) DB->GetTown(TownKeyOf(code), info);
        return info;
    }
};
TDicoCodePostaux* ShippedTowns::Dictionary = nullptr;
TCodePostauxDB* ShippedTowns::DB = nullptr;

}  // namespace

// Every town named with the region it lies in, the region given by its code,
// its name or its name without accents and in lower case, is found in that
// region: the most populated of its name there, never a town of the same
// name in a departement whose number is the region's code.
TEST_F(ShippedTowns, EveryTownIsFoundInTheRegionItIsNamedWith) {
    ASSERT_GT(Dictionary->GetRowCount(), 30000);
    TGeoNames geo;
    geo.Load(kGeoFolder, QString());
    const std::vector<TRegionFacts> regions = ShippedRegions();
    ASSERT_EQ(regions.size(), 18u);

    const std::vector<TTownInfo> towns = AllTowns();

    int pairs = 0;
    std::vector<std::string> wrong;
    for (const TRegionFacts& region : regions) {
        // One pair per name of the region (homonyms inside it share it).
        std::set<std::string> names;
        for (const TTownInfo& town : towns)
            if (region.Departements.count(town.Dpt) && names.insert(FoldedText(town.Name)).second) {
                ++pairs;
                for (const std::string& form : {region.Code, region.Name, FoldedText(region.Name)}) {
                    const std::string code = geo.TownCode(form, town.Name, DB);
                    const TTownInfo found = Town(code);
                    if (!region.Departements.count(found.Dpt) || CompareFoldText(found.Name, town.Name) != 0)
                        wrong.push_back(form + " / " + town.Name + " -> " + (code.empty() ? "none" : code));
                }
            }
    }
    EXPECT_GT(pairs, 30000);
    std::string listed;
    for (size_t i = 0; i < wrong.size() && i < 20; ++i) listed += "\n  " + wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pairs found outside their region:" << listed;
}

// Every town named with its departement's number is found in that
// departement, and its details name the departement: the most populated of
// its name there, whatever larger namesake lies elsewhere. A number that is
// also a region's code names that region first: a town of that name there
// is taken before the departement's ("11": Île-de-France, then Aude).
TEST_F(ShippedTowns, EveryTownIsFoundInTheDepartementItIsNumberedWith) {
    TGeoNames geo;
    geo.Load(kGeoFolder, QString());
    const std::map<std::string, std::string> departements = ShippedDepartements();
    ASSERT_EQ(departements.size(), 102u);  // 96 of the mainland, 971 to 976
    std::map<std::string, TRegionFacts> regions;
    for (const TRegionFacts& r : ShippedRegions()) regions.emplace(r.Code, r);
    const std::vector<TTownInfo> towns = AllTowns();
    // The names each departement and each region holds.
    std::set<std::pair<std::string, std::string>> inDepartement, inRegion;
    std::map<std::string, int32_t> largest;  // by name, over all departements
    for (const TTownInfo& town : towns) {
        const std::string name = FoldedText(town.Name);
        inDepartement.insert({town.Dpt, name});
        for (const auto& [code, region] : regions)
            if (region.Departements.count(town.Dpt)) inRegion.insert({code, name});
        largest[name] = std::max(largest[name], town.Population);
    }

    int pairs = 0, namesakes = 0;
    std::set<std::pair<std::string, std::string>> done;
    std::vector<std::string> wrong;
    for (const TTownInfo& town : towns) {
        const std::string name = FoldedText(town.Name);
        if (!done.insert({town.Dpt, name}).second) continue;
        ++pairs;
        // A region of that code with a town of that name speaks first.
        const auto region = regions.find(town.Dpt);
        const bool regionFirst = region != regions.end() && inRegion.count({town.Dpt, name});
        std::string area = departements.count(town.Dpt) ? departements.at(town.Dpt) : std::string();
        if (regionFirst) {
            area = town.Dpt;
            geo.SubdivisionName(area, "FR");
        }
        if (!regionFirst && largest[name] > town.Population) ++namesakes;
        const TGeoTown found = geo.HitTown(town.Dpt, town.Name, DB);
        const TTownInfo info = Town(found.Code);
        const bool placed = regionFirst ? region->second.Departements.count(info.Dpt) > 0 : info.Dpt == town.Dpt;
        if (!placed || CompareFoldText(info.Name, town.Name) != 0 || found.Name != info.Name || found.Area != area)
            wrong.push_back(town.Dpt + " / " + town.Name + " -> " + (found.Code.empty() ? "none" : found.Code) + " " +
                            found.Name + " (" + found.Area + ")");
    }
    EXPECT_GT(pairs, 30000);
    EXPECT_GT(namesakes, 1000);  // towns whose larger namesake lies elsewhere
    std::string listed;
    for (size_t i = 0; i < wrong.size() && i < 20; ++i) listed += "\n  " + wrong[i];
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " towns found outside their departement:" << listed;
}

TEST_F(ShippedTowns, RegionCodesNamesAndDepartements) {
    TGeoNames geo;
    geo.Load(kGeoFolder, QString());
    struct Case {
        const char *region, *city, *code;
    } cases[] = {
        {"\xCEle-de-France", "Villepinte", "93078"},
        {"11", "Villepinte", "93078"},
        {"ILE-DE-FRANCE", "VILLEPINTE", "93078"},
        {"IDF", "Villepinte", "93078"},  // the subdivision code "mmscc.dico" names the region by
        {"Occitanie", "Villepinte", "11434"},
        {"76", "Villepinte", "11434"},
        {"\xCEle-de-France", "Saint-Denis", "93066"},
        {"11", "Saint-Denis", "93066"},
        {"Occitanie", "Saint-Denis", "11339"},
        {"La R\xE9union", "Saint-Denis", "97411"},
        // Region 93 is Provence-Alpes-Côte d'Azur; region 04, La Réunion.
        {"93", "Saint-Beno\xEEt", "04174"},
        {"Provence-Alpes-C\xF4te d'Azur", "Saint-Beno\xEEt", "04174"},
        {"02", "Saint-Pierre", "97225"},
        // A departement named by its name or its number; a number that is
        // also a region's code names the region first.
        {"Seine-Saint-Denis", "Villepinte", "93078"},
        {"Aude", "Villepinte", "11434"},
        {"Tarn-et-Garonne", "Valence", "82186"},
        {"82", "Valence", "82186"},
        {"26", "Valence", "26362"},
        {"84", "Valence", "26362"},
        {"04", "Saint-Denis", "97411"},
        // Names the dictionary writes with "OE" and "Y", however the hit writes them.
        {"\xCEle-de-France", "L'Ha\xFF-les-Roses", "94038"},
        {"11", "L'Hay-les-Roses", "94038"},
        {"Bourgogne-Franche-Comt\xE9", "Chamb\x9C" "uf", "21132"},
        {"27", "Chamboeuf", "21132"},
        // A town only outside the region named, or a region no table knows:
        // the most populated town of that name.
        // A city of arrondissements, which the dictionary lists under its
        // name for all of them; an accent the hit leaves out.
        {"Auvergne-Rh\xF4ne-Alpes", "Lyon", "69123"},
        {"84", "Saint-Etienne", "42218"},
        {"\xCEle-de-France", "Carcassonne", "11069"},
        {"Bretagne", "Saint-Pierre", "97416"},
        {"Atlantis", "Valence", "26362"},
        // Without a region the map places no hit.
        {"", "Valence", ""},
        {"11", "Nowhere", ""},
        {"11", "--", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(geo.TownCode(c.region, c.city, DB), c.code) << c.region << " / " << c.city;

    // The hit's detail names the town it is drawn on, as the dictionary
    // writes it; a name no table knows stays as it came.
    const struct {
        const char *region, *city, *shown;
    } names[] = {
        {"\xCEle-de-France", "VILLEPINTE", "Villepinte"},
        {"Auvergne-Rh\xF4ne-Alpes", "Lyon", "Lyon"},
        {"84", "Saint-Etienne", "Saint-\xC9tienne"},
        {"11", "Nowhere", "Nowhere"},
        {"11", "--", "--"},
    };
    for (const auto& n : names) {
        std::string city = n.city;
        geo.ResolveGeoTownName(n.region, city, DB);
        EXPECT_EQ(city, n.shown) << n.region << " / " << n.city;
    }

    using V = std::vector<std::string>;
    ASSERT_TRUE(geo.DepartementsNamed("Corse"));
    EXPECT_EQ(*geo.DepartementsNamed("94"), (V{"2A", "2B"}));
    EXPECT_EQ(*geo.DepartementsNamed("06"), V{"976"});
    EXPECT_EQ(*geo.DepartementsNamed("92"), V{"92"});
    EXPECT_EQ(*geo.DepartementsNamed("2a"), V{"2A"});
    EXPECT_EQ(geo.DepartementsNamed("Atlantis"), nullptr);
}

// The user's "mm2I.dico" speaks before the names: its row for the region as
// the hit gives it or by its code places the town; other towns are still
// found by name.
TEST_F(ShippedTowns, TheUsersTownTableOverrides) {
    QTemporaryDir user;
    QFile f(user.filePath("mm2I.dico"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("11-Villepinte\t11434\r\n11-2967245\t91691\r\nLa R\xE9union-Saint-Denis\t11339\r\n");
    f.close();
    TGeoNames geo;
    geo.Load(kGeoFolder, user.path());
    EXPECT_EQ(geo.TownCode("\xCEle-de-France", "Villepinte", DB), "11434");
    EXPECT_EQ(geo.TownCode("11", "Villepinte", DB), "11434");
    EXPECT_EQ(geo.TownCode("\xCEle-de-France", "2967245", DB), "91691");
    EXPECT_EQ(geo.TownCode("La R\xE9union", "Saint-Denis", DB), "11339");
    EXPECT_EQ(geo.TownCode("\xCEle-de-France", "Saint-Denis", DB), "93066");
}
