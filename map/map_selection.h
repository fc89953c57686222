#pragma once
// Selected towns with their widenings, selected departements, and the
// statistics switch the map control consults.
#include <cstdint>
#include <string>
#include <vector>

struct TRootTown {
    std::string Name, Code;
    int64_t Town = -10000;
    std::vector<int64_t> Widening;  // sorted by name; may hold the town itself
    int32_t Radius = 1;             // map units; 1 no widening, 0 cancelled
    int32_t PopulationThreshold = 0;
    bool PopulationFiltered = false;
};

class TRootTownList {
public:
    std::vector<TRootTown> Items;
    void ClearTowns() { Items.clear(); }
    void AssignTowns(const TRootTownList& source) { Items = source.Items; }
    int IndexOf(int64_t town) const {
        for (size_t i = 0; i < Items.size(); ++i)
            if (Items[i].Town == town) return int(i);
        return -1;
    }
    TRootTown* Find(int64_t town) {
        int i = IndexOf(town);
        return i < 0 ? nullptr : &Items[size_t(i)];
    }
    int Count() const { return int(Items.size()); }
};

struct TSelections {
    TRootTownList Towns;
    std::vector<int> Departements;  // ordinals 1 .. 102
    bool IsDptSelected(int ordinal) const {
        for (int d : Departements)
            if (d == ordinal) return true;
        return false;
    }
    void RemoveDpt(int ordinal) {
        for (size_t i = 0; i < Departements.size(); ++i)
            if (Departements[i] == ordinal) {
                Departements.erase(Departements.begin() + long(i));
                return;
            }
    }
};

// Statistics shown on the map. While inactive the map only draws selections.
struct TStats {
    bool Active = false;
    std::vector<int64_t> Towns;  // statistics towns, for widenings while active
    bool HasTown(int64_t town) const {
        for (int64_t t : Towns)
            if (t == town) return true;
        return false;
    }
};
