#pragma once
// Helpers of the map control tests: a map on the shipped data or on the
// hand-built fixture, and a small town lookup holding only the towns a test
// names.
#include "geo_fixture.h"
#include "map/france_map.h"

#include <gtest/gtest.h>

#include <map>

class MemoryTownDB : public TTownDB {
public:
    std::map<uint32_t, TTownInfo> towns;
    void Add(uint32_t key, const std::string& name, const std::string& dpt, const std::string& postcode, int pop) {
        towns[key] = {name, dpt, {postcode}, pop};
    }
    void SearchTowns(const std::string& text, std::vector<std::pair<std::string, uint32_t>>& list, bool) override {
        for (auto& [key, info] : towns) {
            bool hit = NormaliseTownName(info.Name).find(text) != std::string::npos ||
                       (!info.PostCodes.empty() && info.PostCodes[0].compare(0, text.size(), text) == 0);
            if (hit) list.push_back({info.Name, key});
        }
    }
    bool GetTown(uint32_t key, TTownInfo& info) override {
        auto it = towns.find(key);
        if (it == towns.end()) return false;
        info = it->second;
        return true;
    }
};

// A map of the given client size over the shipped data.
inline void LoadShipped(TFranceMap& map, int width = 800, int height = 700) {
    std::string error;
    map.SetClientSize(width, height);
    ASSERT_TRUE(map.SetDatasPath(ShippedGeoFolder(), error)) << error;
    ASSERT_GT(map.Scale, 0);
}

inline void LoadFixture(TFranceMap& map, QTemporaryDir& dir, int width = 400, int height = 300) {
    GeoFixture().Write(dir.path());
    std::string error;
    map.SetClientSize(width, height);
    ASSERT_TRUE(map.SetDatasPath(dir.path().toStdString(), error)) << error;
}
