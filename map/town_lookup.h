#pragma once
// The map's town lookups: the postcode dictionary "Cat2\d3" with its sorted
// views and the three whole-city rows, the town database the map queries
// over it, and the geolocation tables that name the places of tracking hits.
// Texts are Windows-1252 bytes, as the dictionaries hold them.
#include "datalist/dico.h"
#include "map/geo_stream.h"

#include <QString>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The departement of a postcode ("2A", "974" ...), empty when it has none.
std::string DepartementOfPostcode(std::string_view postcode);
// A five-character official code read as hexadecimal (0x75056); 0 when it is not one.
uint32_t TownKeyOf(std::string_view code);
std::string TownCodeOf(uint32_t key);

class TDicoCodePostaux : public TDico {
public:
    TDicoCodePostaux(int kind, const QString& fileName, std::string name);
    ~TDicoCodePostaux() override;

    // Column indexes, -1 when absent.
    int ColVille = -1, ColCp = -1, ColDepartement = -1, ColVilleInsee = -1, ColCodeInsee = -1, ColPopulation = -1;
    std::vector<TRow*> ByName, ByCp, ByCode;  // views sorted on Ville, Cp and Code INSEE
    TRow* CityRow(int city) const { return FCityRows[size_t(city)]; }  // 0 Paris, 1 Lyon, 2 Marseille

    std::string Field(TRow* row, int column) const;
    // The next row of that official code after `previous` (the first when none).
    TRow* FindInseeRow(std::string_view code, TRow* previous) const;
    // Appends matching names and keys; true when the list holds any entry.
    bool SearchByName(const std::string& text, std::vector<std::pair<std::string, uint32_t>>& list,
                      bool arrondissements) const;
    bool GetTown(uint32_t key, TTownInfo& info) const;

private:
    std::unique_ptr<TRowList> FExtra;
    TRow* FCityRows[3] = {nullptr, nullptr, nullptr};
};

// Registers "Cat2\d3" as a TDicoCodePostaux (once per program run).
void RegisterPostcodeDictionary();

class TCodePostauxDB : public TTownDB {
public:
    TCodePostauxDB();
    // Over a dictionary the caller owns (tests).
    explicit TCodePostauxDB(TDicoCodePostaux* dico) : Dico(dico), Owned(false) {}
    ~TCodePostauxDB() override;
    void SearchTowns(const std::string& text, std::vector<std::pair<std::string, uint32_t>>& list,
                     bool arrondissements) override;
    bool GetTown(uint32_t key, TTownInfo& info) override;
    TDicoCodePostaux* Dico = nullptr;

private:
    bool Owned = true;
};

// The town a tracking hit is placed on: the one the results map draws it
// on, counts and names in the hit's details.
struct TGeoTown {
    std::string Code;  // the town's official code; empty when no town is found
    // The town's name as the town database gives it (empty when it does not
    // know the code); the city field as the hit wrote it when no town is found.
    std::string Name;
    // The region or departement that holds the town, the one the hit named
    // when it holds it; without a town, the place the hit named.
    std::string Area;
};

// "mmcc.dico", "mmscc.dico" and "mm2I.dico": rows of tab-separated columns
// after the table definition. A missing file is an empty table. Beside them,
// the map's "Regions.Datas" and "Departements.Datas" tell which departements
// make up each French region, for hits that name their town by name.
class TGeoNames {
public:
    // mm2I from the user data folder when it exists there, else from the map's.
    void Load(const QString& mapFolder, const QString& userFolder);
    bool LoadTable(const QString& file, int which);  // 0 mmcc, 1 mmscc, 2 mm2I
    bool HasTowns() const { return FTownsLoaded; }
    // The official code of a geolocated town, empty when absent or not hexadecimal.
    std::string TownCode(const std::string& region, const std::string& city) const;
    // The town of a hit in France, the one road of the results map, its
    // count of towns and the hit details. "mm2I.dico" speaks first: its row
    // for the region and city as the hit gives them, else for the region's
    // official code and the city. A city that is no number (an IP-range
    // table that gives names) is then looked up by name in `db`: among the
    // towns of that name, the most populated of the place the region field
    // names, else of the second place it names, else of all. The region
    // field names a region by its official code, its name or a subdivision
    // code "mmscc.dico" names it by, and a departement by its name or its
    // number; a number that is both a region's code and a departement's
    // names the region first, then the departement ("11": Île-de-France,
    // then Aude). A hit without a region or a city has no town.
    TGeoTown HitTown(const std::string& region, const std::string& city, TTownDB* db) const;
    // HitTown's code.
    std::string TownCode(const std::string& region, const std::string& city, TTownDB* db) const;
    // The city field becomes the name `db` gives the town HitTown finds
    // (empty when `db` does not know that code); unchanged when no town is found.
    void ResolveGeoTownName(const std::string& region, std::string& city, TTownDB* db) const;
    void CountryName(std::string& country, const std::string& language) const;
    void SubdivisionName(std::string& region, const std::string& country) const;
    // The departements of the first place a hit's region field names (see
    // HitTown); null when it names none.
    const std::vector<std::string>* DepartementsNamed(const std::string& region) const;

private:
    // A region (its official code) or a departement (no code), its name and departements.
    struct TPlace {
        std::string RegionCode, Name;
        std::vector<std::string> Departements;
        bool Holds(const std::string& departement) const;
    };
    void LoadRegions(const QString& mapFolder);
    // The places the region field names, the first first (at most two).
    std::vector<const TPlace*> PlacesNamed(const std::string& region) const;
    // The name of the area that holds a town of `departement`, among `named` first.
    std::string AreaOf(const std::string& departement, const std::vector<const TPlace*>& named) const;

    std::map<std::string, std::pair<std::string, std::string>> FCountries;
    std::map<std::pair<std::string, std::string>, std::string> FSubdivisions;
    std::map<std::string, std::string> FTowns;
    std::vector<std::unique_ptr<TPlace>> FPlaceList;
    std::map<std::string, const TPlace*> FPlaces;        // regions by folded code or name, departements by name
    std::map<std::string, const TPlace*> FDepartements;  // departements by code ("2A", "974")
    std::map<std::string, const TPlace*> FRegionOf;      // the region of each departement code
    bool FTownsLoaded = false;
};

// HitTown for hits that repeat their places: a download holds many hits of
// few distinct (region, city) pairs, each looked up once. The tables and the
// database must not change while it lives.
class TGeoTownCache {
public:
    TGeoTownCache(const TGeoNames& geo, TTownDB* db) : FGeo(geo), FDB(db) {}
    const TGeoTown& HitTown(const std::string& region, const std::string& city);

private:
    struct TPairHash {
        size_t operator()(const std::pair<std::string, std::string>& p) const {
            return std::hash<std::string>()(p.first) * 31 + std::hash<std::string>()(p.second);
        }
    };
    const TGeoNames& FGeo;
    TTownDB* FDB;
    std::unordered_map<std::pair<std::string, std::string>, TGeoTown, TPairHash> FTowns;
};
