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

// "mmcc.dico", "mmscc.dico" and "mm2I.dico": rows of tab-separated columns
// after the table definition. A missing file is an empty table.
class TGeoNames {
public:
    // mm2I from the user data folder when it exists there, else from the map's.
    void Load(const QString& mapFolder, const QString& userFolder);
    bool LoadTable(const QString& file, int which);  // 0 mmcc, 1 mmscc, 2 mm2I
    bool HasTowns() const { return FTownsLoaded; }
    // The official code of a geolocated town, empty when absent or not hexadecimal.
    std::string TownCode(const std::string& region, const std::string& city) const;
    // The same for a hit whose IP-range table gives names: a town field that
    // is not a number is looked up by name in `db`; among towns of that name
    // the one of the departement the region field names (or its code), else
    // the most populated. Numeric fields go through the table above.
    std::string TownCode(const std::string& region, const std::string& city, TTownDB* db) const;
    // The city field becomes the name `db` gives the town that TownCode
    // finds (the town the map groups the hit under; empty when `db` does
    // not know that code); unchanged when no town is found.
    void ResolveGeoTownName(const std::string& region, std::string& city, TTownDB* db) const;
    void CountryName(std::string& country, const std::string& language) const;
    void SubdivisionName(std::string& region, const std::string& country) const;

private:
    std::map<std::string, std::pair<std::string, std::string>> FCountries;
    std::map<std::pair<std::string, std::string>, std::string> FSubdivisions;
    std::map<std::string, std::string> FTowns;
    bool FTownsLoaded = false;
};
