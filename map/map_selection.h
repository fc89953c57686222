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
    int IndexOfDepartement(int ordinal) const {
        for (size_t i = 0; i < Departements.size(); ++i)
            if (Departements[i] == ordinal) return int(i);
        return -1;
    }
    bool IsDptSelected(int ordinal) const { return IndexOfDepartement(ordinal) >= 0; }
    // The selected departements copied out, or replaced by a list's (the
    // recipient views keep each page's selection this way).
    void SaveDepartementsTo(std::vector<int>& list) const { list = Departements; }
    void LoadDepartementsFrom(const std::vector<int>& list) { Departements = list; }
    void RemoveDpt(int ordinal) {
        for (size_t i = 0; i < Departements.size(); ++i)
            if (Departements[i] == ordinal) {
                Departements.erase(Departements.begin() + long(i));
                return;
            }
    }
};

// A town coloured by a statistic: its record position, its level (entry of
// the statistics gradient, 0 .. 100), "NAME¤departement" and the caller's value.
struct TStatsItem {
    int64_t Position = 0;
    int32_t Level = 0;
    std::string Text;
    int32_t Value = 0;
};

// Statistics shown on the map, town items in ascending order of level. While
// inactive the map only draws selections. The map control fills them
// (`TFranceMap::StatsAddTown` and the batch calls).
struct TStats {
    bool Active = false;
    std::vector<TStatsItem> Items;
    std::vector<TStatsItem> Departements;  // drawn, filled by no one yet
    std::vector<std::pair<std::string, TStatsItem>> Buffer;
    bool Batch = false;
    int Count() const { return int(Batch ? Buffer.size() : Items.size()); }
    bool HasTown(int64_t town) const {
        for (const TStatsItem& t : Items)
            if (t.Position == town) return true;
        return false;
    }
    void SaveItemsTo(std::vector<TStatsItem>& list) const { list = Items; }
    void LoadItemsFrom(const std::vector<TStatsItem>& list) { Items = list; }
};
