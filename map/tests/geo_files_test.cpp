#include "geo_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

struct Loaded {
    QTemporaryDir dir;
    GeoFixture fx;
    TGeoData data;
    Loaded() {
        fx.Write(dir.path());
        std::string error;
        EXPECT_TRUE(data.Load(dir.path().toStdString(), error)) << error;
    }
};

class FixedTownDB : public TTownDB {
public:
    std::map<uint32_t, int32_t> pops;
    void SearchTowns(const std::string&, std::vector<std::pair<std::string, uint32_t>>&, bool) override {}
    bool GetTown(uint32_t key, TTownInfo& info) override {
        auto it = pops.find(key);
        if (it == pops.end()) return false;
        info.Population = it->second;
        return true;
    }
};

}  // namespace

TEST(GeoFiles, RecordNavigation) {
    Loaded l;
    auto& d = l.data;
    EXPECT_EQ(d.Communes.SeekRecord(1), 7);
    EXPECT_EQ(d.Communes.SeekRecord(2), 19);
    EXPECT_EQ(d.Grid.SeekRecord(0), 7);
    int32_t len0, len1;
    std::memcpy(&len0, l.fx.grid.b.data() + 7, 4);
    std::memcpy(&len1, l.fx.grid.b.data() + 7 + len0, 4);
    EXPECT_EQ(d.Grid.SeekRecord(2), 7 + len0 + len1);
    EXPECT_EQ(d.Grid.SeekRecord(1000), -1);
    d.Grid.Locate(0);
    EXPECT_EQ(d.Grid.GetPos(), 7);

    // Departements stop at the trailer, never reading it as a record.
    int n = 0;
    d.Departements.First();
    while (d.Departements.Next()) ++n;
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d.Departements.GetPos(), d.Departements.RecordsEnd());
    EXPECT_EQ(d.Departements.MapWidth(), GeoFixture::W);
    EXPECT_EQ(d.Departements.MapOrigin(), (TGeoPoint{0, 0}));
    ASSERT_EQ(d.DptIndex.size(), 3u);
    EXPECT_EQ(d.DptIndex[1].Code, "02");
    EXPECT_EQ(d.DptIndex[1].Position, l.fx.deptPos[1]);

    // A region of one departement (CountMinusOne 0).
    ASSERT_TRUE(d.Regions.ReadAt(l.fx.regionPos[1]));
    EXPECT_EQ(d.Regions.Current.Departements, (std::vector<int64_t>{l.fx.deptPos[2]}));
    EXPECT_EQ(d.Regions.Current.Codes, (std::vector<std::string>{"03"}));
    EXPECT_EQ(d.Regions.Current.Name, "Centre");
    EXPECT_EQ(d.Versions.BddFrance, "F01");
    EXPECT_EQ(d.Versions.BddGrille, "G01");
    EXPECT_EQ(d.GridCols(), 3);
    EXPECT_EQ(d.GridRows(), 2);
}

TEST(GeoFiles, FindByKey) {
    Loaded l;
    auto& c = l.data.Communes;
    EXPECT_EQ(c.FindByKey(0x01001), 7);
    EXPECT_EQ(c.FindByKey(0x97101), c.Size() - 12);
    EXPECT_EQ(c.FindByKey(0x69381), GeoFixture::TownPos(5));
    for (uint32_t absent : {0u, 0x01000u, 0x50000u, 0xFFFFFFFFu}) EXPECT_EQ(c.FindByKey(absent), -1) << absent;
}

TEST(GeoFiles, SearchCellArrondissementsAndPopulation) {
    Loaded l;
    auto& c = l.data.Communes;
    auto& g = l.data.Grid;
    ASSERT_TRUE(g.ReadCellAt(1, 2, 3));  // Lyon, two arrondissements, Marseille
    ASSERT_EQ(g.Current.Towns.size(), 4u);
    TGeoPoint nearArr{7100100, 4050000};
    int i = c.SearchCell(nearArr, g.Current, nullptr, "");
    EXPECT_EQ(g.Current.Towns[size_t(i)].Position, GeoFixture::TownPos(5));
    c.UseArrnd = false;
    i = c.SearchCell(nearArr, g.Current, nullptr, "");
    EXPECT_EQ(g.Current.Towns[size_t(i)].Position, GeoFixture::TownPos(4));

    // Population tests: a town without population passes neither.
    FixedTownDB db;
    db.pops = {{0x69123, 500000}, {0x13055, 0}};
    c.TownDB = &db;
    std::vector<int64_t> found;
    c.SearchCell(nearArr, g.Current, [&](int64_t p) { found.push_back(p); }, "P>1 K<99000000");
    EXPECT_EQ(found, (std::vector<int64_t>{GeoFixture::TownPos(4)}));
    found.clear();
    c.SearchCell(nearArr, g.Current, [&](int64_t p) { found.push_back(p); }, "P<1000000 K<99000000");
    EXPECT_EQ(found, (std::vector<int64_t>{GeoFixture::TownPos(4)}));
    // A radius without a callback reports nothing.
    EXPECT_EQ(c.SearchCell(nearArr, g.Current, nullptr, "K<99000000"), -1);
}

TEST(GeoFiles, UserTowns) {
    auto towns = TGeoData::ParseUserTowns("U1\t75\tx\tChez moi\t100\t-200\r\nbad line\r\nU2\t13\tx\tLa\tzz\t5\r\n"
                                          "U3\t2A9\tx\tAjaccio bis\t7\t8");
    ASSERT_EQ(towns.size(), 2u);
    EXPECT_EQ(towns[0].Name, "Chez moi");
    EXPECT_EQ(towns[0].Point, (TGeoPoint{100, -200}));
    EXPECT_EQ(towns[1].Code, "2A9");
}

// Every prefix of every file and random corruptions are refused or read
// without touching memory outside the file (run under AddressSanitizer).
TEST(GeoFiles, TruncatedAndCorruptedFilesAreRefused) {
    GeoFixture fx;
    const char* names[] = {"Departements.Datas", "Communes.Datas", "Regions.Datas", "Grid.Datas", "France.Datas"};
    const GeoBytes* files[] = {&fx.dept, &fx.communes, &fx.regions, &fx.grid, &fx.france};
    auto tryLoad = [&](int which, const std::vector<uint8_t>& bytes) {
        TGeoData::TFiles f{fx.dept.b, fx.communes.b, fx.regions.b, fx.grid.b, fx.france.b, {}};
        std::vector<uint8_t>* parts[] = {&f.Departements, &f.Communes, &f.Regions, &f.Grid, &f.France};
        *parts[which] = bytes;
        TGeoData data;
        std::string error;
        bool ok = data.LoadFiles(std::move(f), error);
        if (ok) {  // whatever was accepted must walk cleanly
            data.Departements.First();
            while (data.Departements.Next()) {}
            data.Regions.First();
            while (data.Regions.Next()) {}
            data.Grid.First();
            while (data.Grid.Next()) {}
            data.Communes.FindByKey(0x69123);
        } else {
            EXPECT_FALSE(error.empty());
        }
        return ok;
    };
    std::mt19937 rng(7);
    for (int which = 0; which < 5; ++which) {
        const auto& full = files[which]->b;
        for (size_t n = 0; n < full.size(); ++n) {
            std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
            // A town file cut at a record boundary is still a valid (shorter) file.
            if (which == 1 && n >= 19 && (n - 7) % 12 == 0) continue;
            // So is a grid without the records that follow its cells.
            if (which == 3 && n == fx.grid.b.size() - 28) continue;
            EXPECT_FALSE(tryLoad(which, cut)) << names[which] << " cut at " << n;
        }
        for (int k = 0; k < 200; ++k) {
            std::vector<uint8_t> bad = full;
            size_t at = rng() % bad.size();
            bad[at] = uint8_t(rng());
            tryLoad(which, bad);
        }
    }
    EXPECT_TRUE(tryLoad(0, fx.dept.b));
    // Corners further apart than an int holds: refused, not wrapped round.
    std::vector<uint8_t> wide = fx.dept.b;
    const int32_t left = INT32_MIN, right = 1073741824;
    std::memcpy(wide.data() + wide.size() - 16, &left, 4);
    std::memcpy(wide.data() + wide.size() - 8, &right, 4);
    EXPECT_FALSE(tryLoad(0, wide));
    // A missing file refuses the folder too.
    QTemporaryDir dir;
    fx.Write(dir.path());
    QFile::remove(dir.path() + "/Grid.Datas");
    TGeoData data;
    std::string error;
    EXPECT_FALSE(data.Load(dir.path().toStdString(), error));
    EXPECT_NE(error.find("Grid.Datas"), std::string::npos);
}
