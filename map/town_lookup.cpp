/*
 * Finds French towns by name, postcode or code, and turns the region and city of a hit into a town
 * code, a display name and an area. The postcode dictionary keeps its rows in three sorted views
 * that are searched by bisection; TCodePostauxDB wraps it and answers nothing when it could not be
 * acquired. TGeoNames must be loaded first: Load fills its tables from files and then builds the
 * places on top of them. HitTown tries the town table first and the database by name second, and
 * TGeoTownCache remembers its answers.
 */
#include "map/town_lookup.h"

#include "datalist/row.h"
#include "foundation/text_kernel.h"
#include "foundation/util.h"
#include "map/geo_helpers.h"
#include "platform/special_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <set>

namespace {

// Works byte by byte on Latin-1 text: 0xC0 to 0xDE are the accented capitals, 32 below their small
// letters, except 0xD7, the multiplication sign. The length never changes, so a position found in
// the result is valid in the original too.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        else if (uint8_t(c) >= 0xC0 && uint8_t(c) <= 0xDE && uint8_t(c) != 0xD7) c = char(uint8_t(c) + 32);
    return out;
}

bool StartsWith(std::string_view value, std::string_view prefix) {
    return value.size() >= prefix.size() && value.compare(0, prefix.size(), prefix) == 0;
}

// A town's name as the dictionary's "Ville" column writes it, in the lower
// case the search compares: accents and case aside, "œ" as "oe" and "ÿ" as "y".
std::string SearchKeyOf(std::string_view name) {
    std::string key = FoldedText(name);
    // In Windows-1252, 0xFF and 0x9F are the small and capital y with diaeresis; both are mapped
    // here, after the folding, so either spelling gives the same key.
    for (char& c : key)
        if (uint8_t(c) == 0xFF || uint8_t(c) == 0x9F) c = 'y';
    return key;
}

// Rows for the three cities as a whole, in the dictionary's own tab-separated layout: they are
// read with the column indexes found in its header, so their field order must follow the file's.
// The three arrays run in parallel, index c meaning the same city in each.
const char* const kCityLines[3] = {
    "PARIS (TOUS ARRONDISSEMENTS)\t75000\tPARIS\t\t\t75\tParis (tous arrondissements)\t75056\t2152423",
    "LYON (TOUS ARRONDISSEMENTS)\t69000\tLYON\t\t\t69\tLyon (tous arrondissements)\t69123\t415487",
    "MARSEILLE (TOUS ARRONDISSEMENTS)\t13000\tMARSEILLE\t\t\t13\tMarseille (tous arrondissements)\t13055\t800550"};
const char* const kCityNames[3] = {"PARIS", "LYON", "MARSEILLE"};
const char* const kCityCodes[3] = {"75056", "69123", "13055"};

}  // namespace

// Accepts a departement code of Corsica as it is, or a postcode of 4 to 6 digits; the length and
// digit tests come first so that u[2] and stoi below cannot fail. "63000" gives "63". An empty
// result means no departement.
std::string DepartementOfPostcode(std::string_view postcode) {
    std::string u = UpperAZ(postcode);
    if (u == "2A" || u == "2B") return u;
    if (u.size() < 4 || u.size() > 6 || !AllDigits(u)) return {};
    std::string code = u.substr(0, 2);
    // Overseas postcodes need a third digit to tell the departement: "97410" gives "974", while
    // "97900" gives nothing.
    if (code == "97") return u[2] >= '1' && u[2] <= '6' ? u.substr(0, 3) : std::string();
    // Corsica shares the prefix 20, and the third digit splits it: "20137" gives "2A", "20200"
    // gives "2B".
    if (code == "20") return u[2] == '1' ? "2A" : u[2] == '2' ? "2B" : std::string();
    const int n = std::stoi(code);
    return n == 0 || n == 96 || n == 99 ? std::string() : code;
}

// Reads the code as hexadecimal, so that the letters of Corsican codes fit in a number: "63113"
// becomes 0x63113 and "2A004" becomes 0x2A004. Eight digits fill the 32 bits exactly, hence the
// limit. Zero stands for an invalid code, and callers test for it.
uint32_t TownKeyOf(std::string_view code) {
    if (code.empty() || code.size() > 8) return 0;
    uint32_t key = 0;
    for (char c : code) {
        const int d = HexValue(c);
        if (d < 0) return 0;
        key = key * 16 + uint32_t(d);
    }
    return key;
}

// Padding to five digits restores the leading zero the number lost: "01004" is held as 0x1004 and
// comes back as "01004".
std::string TownCodeOf(uint32_t key) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05X", key);
    return buf;
}

// ---------------------------------------------------------------- dictionary
TDicoCodePostaux::TDicoCodePostaux(int kind, const QString& fileName, std::string name)
    : TDico(kind, fileName, std::move(name)), FExtra(std::make_unique<TRowList>(this)) {
    // The indexes come from the header's column names, so the file may order its columns freely.
    // Field treats a negative index as a missing column.
    if (GetRowCount() > 0) {
        auto col = [&](std::string_view n) { return Fields().IndexOfName(n); };
        ColVille = col("Ville");
        ColCp = col("Cp");
        ColDepartement = col("D\xE9partement");
        ColVilleInsee = col("Ville INSEE");
        ColCodeInsee = col("Code INSEE");
        ColPopulation = col("Population");
    }
    for (int i = 0; i < GetRowCount(); ++i) {
        TRow* r = GetRow(i);
        ByName.push_back(r);
        ByCp.push_back(r);
        ByCode.push_back(r);
    }
    // FindInseeRow and SearchByName bisect these views with CompareFoldText on the same columns,
    // so the sort must use the same comparison. Being stable, it keeps rows with equal values in
    // file order.
    auto sortOn = [&](std::vector<TRow*>& v, int column) {
        std::stable_sort(v.begin(), v.end(), [&](TRow* a, TRow* b) {
            return CompareFoldText(Field(a, column), Field(b, column)) < 0;
        });
    };
    sortOn(ByName, ColVille);
    sortOn(ByCp, ColCp);
    sortOn(ByCode, ColCodeInsee);
    // The city rows are created in FExtra after the views are filled from the dictionary's own
    // rows, so they never appear in a view; the searches bring them in explicitly.
    for (int c = 0; c < 3; ++c) FCityRows[c] = FExtra->CreateRow(kCityLines[c]);
}

TDicoCodePostaux::~TDicoCodePostaux() {
    // The body of a destructor runs before the members are destroyed, so FExtra, the list that
    // created these rows, still exists while they are deleted.
    for (TRow*& r : FCityRows) {
        delete r;
        r = nullptr;
    }
}

std::string TDicoCodePostaux::Field(TRow* row, int column) const {
    return row && column >= 0 ? std::string(row->GetFieldView(column)) : std::string();
}

// Steps through the rows that share a code, one per call: null starts, and passing back the last
// row gives the next, until null. With rows A and B for a code, the calls return A, B, then null.
// A row that does not belong to the code also ends the walk.
TRow* TDicoCodePostaux::FindInseeRow(std::string_view code, TRow* previous) const {
    for (int c = 0; c < 3; ++c)
        if (!previous && SameTextAscii(code, kCityCodes[c])) return FCityRows[c];
    if (ColCodeInsee < 0) return nullptr;
    auto less = [&](TRow* r, std::string_view v) { return CompareFoldText(Field(r, ColCodeInsee), v) < 0; };
    auto first = std::lower_bound(ByCode.begin(), ByCode.end(), code, less);
    auto end = first;
    while (end != ByCode.end() && CompareFoldText(Field(*end, ColCodeInsee), code) == 0) ++end;
    if (first == end) return nullptr;
    bool previousIsCity = std::find(std::begin(FCityRows), std::end(FCityRows), previous) != std::end(FCityRows);
    // A whole-city row is not in ByCode, so after it the walk starts at the first dictionary row
    // of that code, if there is one.
    if (!previous || previousIsCity) return *first;
    auto at = std::find(first, end, previous);
    return at == end || at + 1 == end ? nullptr : *(at + 1);
}

// Lists the towns whose name, or postcode when the text is all digits, begins with the text.
// Entries are appended without clearing the list, so the result is also true when the list already
// held something.
bool TDicoCodePostaux::SearchByName(const std::string& text, std::vector<std::pair<std::string, uint32_t>>& list,
                                    bool arrondissements) const {
    const std::string t = Lower(text);
    const bool digits = AllDigits(t);
    const int column = digits ? ColCp : ColVille;
    const std::vector<TRow*>& view = digits ? ByCp : ByName;
    if (column >= 0) {
        auto at = std::lower_bound(view.begin(), view.end(), t, [&](TRow* r, const std::string& v) {
            return CompareFoldText(Field(r, column), v) < 0;
        });
        // The bisection orders with CompareFoldText while the prefix test compares lower-cased
        // bytes; stepping back picks up matching rows that lie just before the position found.
        auto begins = [&](TRow* r) { return StartsWith(Lower(Field(r, column)), t); };
        while (at != view.begin() && begins(*(at - 1))) --at;
        std::string lastVille;
        bool haveLast = false;
        for (; at != view.end(); ++at) {
            TRow* row = *at;
            // Without arrondissements, a row of Paris, Lyon or Marseille is replaced by the row of
            // the whole city before the tests below, so its district rows all turn into one
            // repeated row.
            if (!arrondissements)
                for (int c = 0; c < 3; ++c)
                    if (SameTextAscii(Field(row, ColVille), kCityNames[c])) row = FCityRows[c];
            if (!StartsWith(Lower(Field(row, column)), t)) break;
            const std::string ville = Field(row, ColVille);
            // Equal names in a row are listed once, which folds the repeated city rows and towns
            // with several postcodes. Different towns that share a name fold too; HitTown asks for
            // arrondissements to avoid that.
            if (!arrondissements && haveLast && ville == lastVille) continue;
            lastVille = ville;
            haveLast = true;
            list.push_back({Field(row, ColVilleInsee), TownKeyOf(Field(row, ColCodeInsee))});
        }
    }
    return !list.empty();
}

// Fills a local record and moves it out at the end, so info is untouched when the key is unknown.
bool TDicoCodePostaux::GetTown(uint32_t key, TTownInfo& info) const {
    const std::string code = TownCodeOf(key);
    TRow* row = FindInseeRow(code, nullptr);
    if (!row) return false;
    TTownInfo out;
    out.Name = Field(row, ColVilleInsee);
    for (;;) {
        // The suffix is 23 characters long, and its position in the lower-cased copy holds for the
        // name itself: "Lyon (tous arrondissements)" becomes "Lyon".
        size_t p = Lower(out.Name).find(" (tous arrondissements)");
        if (p == std::string::npos) break;
        out.Name.erase(p, 23);
    }
    out.Dpt = ColDepartement >= 0 ? Field(row, ColDepartement) : DepartementOfPostcode(Field(row, ColCp));
    const std::string pop = Field(row, ColPopulation);
    // At most nine digits are converted, since 999999999 still fits an int; an empty or
    // non-numeric field counts as 0.
    out.Population = !pop.empty() && AllDigits(pop) && pop.size() < 10 ? std::stoi(pop) : 0;
    std::vector<std::string> codes;
    // A town with several postcodes has a row for each, all under the same code; the walk collects
    // them and the sort puts them in ascending order.
    for (TRow* r = row; r; r = FindInseeRow(code, r)) codes.push_back(Field(r, ColCp));
    std::sort(codes.begin(), codes.end());
    out.PostCodes = std::move(codes);
    info = std::move(out);
    return true;
}

void RegisterPostcodeDictionary() {
    // The constructor of TCodePostauxDB calls this each time, and the flag makes the later calls
    // do nothing.
    static bool done = false;
    if (done) return;
    done = true;
    DictionaryList().RegisterDictionary("Cat2\\d3", DicoClass<TDicoCodePostaux>());
}

// ---------------------------------------------------------------- database
TCodePostauxDB::TCodePostauxDB() {
    // Registration has to come before Acquire, which asks for the dictionary under the same name.
    // The cast leaves Dico null for an object of another class, and the methods below then find
    // nothing.
    RegisterPostcodeDictionary();
    Dico = dynamic_cast<TDicoCodePostaux*>(DictionaryList().Acquire("Cat2\\d3"));
}

TCodePostauxDB::~TCodePostauxDB() {
    if (Owned && Dico) DictionaryList().Release(Dico);
}

void TCodePostauxDB::SearchTowns(const std::string& text, std::vector<std::pair<std::string, uint32_t>>& list,
                                 bool arrondissements) {
    if (Dico) Dico->SearchByName(text, list, arrondissements);
}

bool TCodePostauxDB::GetTown(uint32_t key, TTownInfo& info) { return Dico && Dico->GetTown(key, info); }

// ---------------------------------------------------------------- geolocation tables
bool TGeoNames::LoadTable(const QString& file, int which) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = f.readAll();
    std::string_view text(all.constData(), size_t(all.size()));
    size_t pos = 0;
    if (text.substr(0, 13) == "{RODAZUDAZED}") {  // skip the table definition up to its empty line
        size_t blank = text.find("\r\n\r\n");
        if (blank == std::string_view::npos) blank = text.find("\n\n");
        // With plain line feeds this lands just after the empty line. With carriage returns it
        // lands on the empty line itself, which the loop below drops for having no first field. A
        // definition without an empty line leaves nothing to read.
        pos = blank == std::string_view::npos ? text.size() : text.find('\n', blank + 1) + 1;
    }
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string> v;
        size_t a = 0;
        for (;;) {
            size_t b = line.find('\t', a);
            v.emplace_back(line.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a));
            if (b == std::string_view::npos) break;
            a = b + 1;
        }
        while (v.size() < 3) v.emplace_back();
        if (v[0].empty()) continue;
        // A country keeps two names, the French one first. A subdivision is keyed by country and
        // code, and a town by region and city joined with a hyphen, the form TownCode looks up.
        if (which == 0) FCountries.emplace(v[0], std::make_pair(v[1], v[2]));
        else if (which == 1) FSubdivisions.emplace(std::make_pair(v[0], v[1]), v[2]);
        else FTowns.emplace(v[0], v[1]);
    }
    if (which == 2) FTownsLoaded = true;
    return true;
}

// Starts from empty tables, so it can be called again; pointers to places obtained earlier are
// then no longer valid, because FPlaceList owns them.
void TGeoNames::Load(const QString& mapFolder, const QString& userFolder) {
    FCountries.clear();
    FSubdivisions.clear();
    FTowns.clear();
    FPlaces.clear();
    FDepartements.clear();
    FRegionOf.clear();
    FPlaceList.clear();
    FTownsLoaded = false;
    const QString user = QDir(userFolder).filePath("mm2I.dico");
    // An existing town table in the user's folder replaces the map folder's one; the two are not
    // merged.
    LoadTable(!userFolder.isEmpty() && QFileInfo::exists(user) ? user : QDir(mapFolder).filePath("mm2I.dico"), 2);
    LoadTable(QDir(mapFolder).filePath("mmcc.dico"), 0);
    LoadTable(QDir(mapFolder).filePath("mmscc.dico"), 1);
    // Must come after "mmscc.dico" is loaded, because the regions take their names from
    // FSubdivisions.
    LoadRegions(mapFolder);
}

void TGeoNames::LoadRegions(const QString& mapFolder) {
    auto read = [&](const char* name, TPathoraStream& stream) {
        QFile f(special_folders::FindNoCase(mapFolder, QString::fromLatin1(name)));
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray data = f.readAll();
        stream.LoadFromBytes(std::vector<uint8_t>(data.begin(), data.end()));
        return stream.Validate().empty();
    };
    TGeoDepartements departements;
    TGeoRegions regions;
    // Without both files no hit's region names departements: towns found by
    // name are then the most populated of their name.
    if (!read("Departements.Datas", departements) || !read("Regions.Datas", regions)) return;
    // Each place is allocated on its own, so the pointers kept in the lookup maps stay valid while
    // the vector grows.
    auto add = [&](TPlace place) {
        FPlaceList.push_back(std::make_unique<TPlace>(std::move(place)));
        return FPlaceList.back().get();
    };
    // The map's regions, under their official code (two digits, as hits
    // give it) and their names, the map's and "mmscc.dico"'s; a region is
    // shown by the name "mmscc.dico" gives its code.
    regions.First();
    while (regions.Next()) {
        const TGeoRegion& r = regions.Current;
        char code[8];
        std::snprintf(code, sizeof code, "%02u", unsigned(r.Number));
        std::string name = code;
        SubdivisionName(name, "FR");
        // SubdivisionName leaves a code it does not know unchanged; an unchanged name therefore
        // means the map's own name is used.
        if (name == code) name = r.Name;
        const TPlace* place = add({code, name, r.Codes});
        FPlaces.emplace(FoldedText(code), place);
        FPlaces.emplace(FoldedText(r.Name), place);
        FPlaces.emplace(FoldedText(name), place);
        for (const std::string& d : r.Codes) FRegionOf.emplace(UpperAZ(d), place);
    }
    // A departement of no region there is an overseas one, a region of its
    // own: its code is the region of the same name in "mmscc.dico".
    std::map<std::string, std::string> alone;  // folded name -> departement code
    departements.First();
    while (departements.Next())
        if (departements.Current.RegionPos == -1) alone.emplace(FoldedText(departements.Current.Name), departements.Current.Code);
    for (auto it = FSubdivisions.lower_bound({"FR", ""}); it != FSubdivisions.end() && it->first.first == "FR"; ++it) {
        const std::string& code = it->first.second;
        // Only two-digit codes that no region of the map has taken are considered, so codes such
        // as "IDF" are passed over here and resolved in PlacesNamed.
        if (code.size() != 2 || !AllDigits(code) || FPlaces.count(code)) continue;
        auto found = alone.find(FoldedText(it->second));
        if (found == alone.end()) continue;
        const TPlace* place = add({code, it->second, {found->second}});
        FPlaces.emplace(code, place);
        FPlaces.emplace(found->first, place);
        FRegionOf.emplace(UpperAZ(found->second), place);
    }
    // A departement, by its name and, apart, by its number (which may be a
    // region's code too).
    departements.First();
    while (departements.Next()) {
        const TGeoDepartement& d = departements.Current;
        // The empty region code marks a departement as opposed to a region; PlacesNamed and
        // HitTown test for it.
        const TPlace* place = add({{}, d.Name, {UpperAZ(d.Code)}});
        FPlaces.emplace(FoldedText(d.Name), place);
        FDepartements.emplace(UpperAZ(d.Code), place);
    }
}

// Compares exactly, so callers put the code in capitals first.
bool TGeoNames::TPlace::Holds(const std::string& departement) const {
    return std::find(Departements.begin(), Departements.end(), departement) != Departements.end();
}

// Returns the places a hit's region may mean, the likeliest first, and none for an unknown one. If
// "84" is the code of both a region and a departement, both are returned, the region ahead.
std::vector<const TGeoNames::TPlace*> TGeoNames::PlacesNamed(const std::string& region) const {
    std::vector<const TPlace*> named;
    if (region.empty()) return named;
    const TPlace* first = nullptr;
    auto it = FPlaces.find(FoldedText(region));
    if (it != FPlaces.end()) {
        first = it->second;
    } else {
        // A subdivision code of "mmscc.dico" ("IDF") names a region by its name.
        std::string name = region;
        SubdivisionName(name, "FR");
        it = name == region ? FPlaces.end() : FPlaces.find(FoldedText(name));
        // Only a real region is accepted here: a subdivision code whose name leads to a
        // departement is not taken.
        if (it != FPlaces.end() && !it->second->RegionCode.empty()) first = it->second;
    }
    if (first) named.push_back(first);
    // A departement's number: the departement, after the region of that code.
    auto departement = FDepartements.find(UpperAZ(region));
    // An overseas region and its departement cover the same single code, so the second would add
    // nothing and is left out.
    if (departement != FDepartements.end() && (!first || first->Departements != departement->second->Departements))
        named.push_back(departement->second);
    return named;
}

// Null means the region is unknown. The pointer leads into a place owned by this object and lasts
// until the next Load.
const std::vector<std::string>* TGeoNames::DepartementsNamed(const std::string& region) const {
    const std::vector<const TPlace*> named = PlacesNamed(region);
    return named.empty() ? nullptr : &named.front()->Departements;
}

// Prefers a place the hit itself named, then the region that holds the departement, then the
// departement alone; empty when the tables know none of them.
std::string TGeoNames::AreaOf(const std::string& departement, const std::vector<const TPlace*>& named) const {
    const std::string code = UpperAZ(departement);
    for (const TPlace* place : named)
        if (place->Holds(code)) return place->Name;
    if (auto region = FRegionOf.find(code); region != FRegionOf.end()) return region->second->Name;
    if (auto place = FDepartements.find(code); place != FDepartements.end()) return place->second->Name;
    return {};
}

std::string TGeoNames::TownCode(const std::string& region, const std::string& city) const {
    auto it = FTowns.find(region + "-" + city);
    // A code that TownKeyOf cannot read is treated as no code, so callers may convert what they
    // get without checking again.
    if (it == FTowns.end() || TownKeyOf(it->second) == 0) return {};
    return it->second;
}

TGeoTown TGeoNames::HitTown(const std::string& region, const std::string& city, TTownDB* db) const {
    TGeoTown town;
    const std::vector<const TPlace*> named = PlacesNamed(region);
    // The map places a hit only with both its region and its city.
    if (!region.empty() && !city.empty()) town.Code = TownCode(region, city);
    // The hit may give its region by name while the table is keyed by code, so the lookup is
    // repeated with the region's two-digit code.
    if (town.Code.empty() && !city.empty() && !named.empty() && !named.front()->RegionCode.empty() &&
        named.front()->RegionCode != region)
        town.Code = TownCode(named.front()->RegionCode, city);
    // SearchTowns takes an all-digit text for a postcode, so a numeric city must not reach the
    // search by name.
    const bool numeric = !city.empty() && std::all_of(city.begin(), city.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (town.Code.empty() && !numeric && db && !region.empty() && !city.empty() && city != "--") {
        const std::string key = SearchKeyOf(city);
        // Every row of that name: the search that lists a name once would keep
        // only the first of the towns that share it. An arrondissement stands
        // for its city, which is named as the hit names it ("Lyon").
        std::vector<std::pair<std::string, uint32_t>> found;
        db->SearchTowns(key, found, true);
        std::set<uint32_t> seen;
        uint32_t best = 0;
        int32_t bestPopulation = -1;
        size_t bestRank = SIZE_MAX;  // the place named that holds it; named.size() for none
        for (const auto& [name, listed] : found) {
            const uint32_t candidate = TGeoCommunes::CityOf(listed);
            TTownInfo info;
            // Several arrondissements lead to the same city, and seen lets it be weighed once.
            if (candidate == 0 || !seen.insert(candidate).second || !db->GetTown(candidate, info)) continue;
            // The search matches prefixes, so "lyon" also brings longer names; only an equal name
            // is kept, either the listed one or that of the city standing for it.
            if (SearchKeyOf(name) != key && SearchKeyOf(info.Name) != key) continue;
            size_t rank = 0;
            while (rank < named.size() && !named[rank]->Holds(UpperAZ(info.Dpt))) ++rank;
            // Rank comes before population: a town of 500 people in the first place named beats
            // one of 90000 outside it. With no place named all ranks are 0, and the largest town
            // wins; at equal population the first one found stays.
            if (rank < bestRank || (rank == bestRank && info.Population > bestPopulation)) {
                best = candidate;
                bestPopulation = info.Population;
                bestRank = rank;
            }
        }
        if (best) town.Code = TownCodeOf(best);
    }
    if (town.Code.empty()) {
        town.Name = city;
    } else if (TTownInfo info; db && db->GetTown(TownKeyOf(town.Code), info)) {
        town.Name = info.Name;
        town.Area = AreaOf(info.Dpt, named);
    }
    // Where the tables do not tell which area holds the town, the place the hit names.
    if (town.Area.empty()) {
        town.Area = region;
        if (!named.empty()) town.Area = named.front()->Name;
        else SubdivisionName(town.Area, "FR");
    }
    return town;
}

std::string TGeoNames::TownCode(const std::string& region, const std::string& city, TTownDB* db) const {
    return HitTown(region, city, db).Code;
}

void TGeoNames::ResolveGeoTownName(const std::string& region, std::string& city, TTownDB* db) const {
    city = HitTown(region, city, db).Name;
}

// Computes a pair once and keeps it, including pairs for which no town was found. Later changes to
// the tables do not alter an answer already stored.
const TGeoTown& TGeoTownCache::HitTown(const std::string& region, const std::string& city) {
    auto key = std::make_pair(region, city);
    auto it = FTowns.find(key);
    if (it == FTowns.end()) it = FTowns.emplace(std::move(key), FGeo.HitTown(region, city, FDB)).first;
    return it->second;
}

// Replaces the code in place with the French name, or with the second name for any other language;
// an unknown code stays as it is.
void TGeoNames::CountryName(std::string& country, const std::string& language) const {
    auto it = FCountries.find(country);
    if (it != FCountries.end()) country = SameTextAscii(language, "fr") ? it->second.first : it->second.second;
}

// Rewrites region in place and leaves it alone when the pair is unknown, which callers detect by
// comparing it with what they passed.
void TGeoNames::SubdivisionName(std::string& region, const std::string& country) const {
    auto it = FSubdivisions.find({country, region});
    if (it != FSubdivisions.end()) region = it->second;
}
