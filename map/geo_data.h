#pragma once
// The map's data folder: the four record files, the outline of France, the
// departement index, the user towns and the versions. `Load` checks every
// file whole, and the links between them, before anything replaces what was
// loaded: a bad folder is refused with a message and the old data stay.
#include "map/geo_stream.h"

#include <string>
#include <vector>

struct TDptItem {
    int64_t Position = 0;
    std::string Code, Name;
};

// Version texts of the loaded files; `Component` is the reader's own.
struct TGeoVersions {
    std::string BddRegions, BddDepartements, BddCommunes, BddGrille, BddFrance;
    static std::string Component() { return "kx [Mai.2006]"; }
};

// One line of "UserTowns.Datas", checked at load.
struct TUserTown {
    std::string Line, Id, Code, Name;
    TGeoPoint Point;
};

constexpr int kMaxUserTowns = 9999;

class TGeoData {
public:
    TGeoDepartements Departements;
    TGeoCommunes Communes;
    TGeoRegions Regions;
    TGeoGrid Grid;
    TGeoFrance France;
    std::vector<TDptItem> DptIndex;  // entry ordinal - 1
    std::vector<TUserTown> UserTowns;
    TGeoVersions Versions;

    // Loads the folder; false with a message naming the file at fault.
    bool Load(const std::string& folder, std::string& error);
    // The same from the files' bytes: departements, towns, regions, grid,
    // outline, and the user-town text (may be empty).
    struct TFiles {
        std::vector<uint8_t> Departements, Communes, Regions, Grid, France;
        std::string UserTowns;
    };
    bool LoadFiles(TFiles files, std::string& error);
    void Unload();
    bool IsLoaded() const {
        return Departements.Size() > 0 && Communes.Size() > 0 && Regions.Size() > 0 && Grid.Size() > 0;
    }
    int GridCols() const;
    int GridRows() const;
    // Ordinal 1 .. 102 of a departement Number (971 .. 976 become 97 .. 102).
    static int OrdinalOfNumber(int number) { return number >= 970 ? number - 874 : number; }
    // Parses user-town lines; bad lines are skipped and logged.
    static std::vector<TUserTown> ParseUserTowns(const std::string& text);
};
