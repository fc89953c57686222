#pragma once
// A small hand-built data folder: three departements in two regions, a 3 x 2
// grid with one extra cell, and towns that include Lyon with two of its
// arrondissements. Positions are computed while writing so tests can name them.
#include "map/geo_data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

struct GeoBytes {
    std::vector<uint8_t> b;
    GeoBytes& Int(int32_t v) { return Raw(&v, 4); }
    GeoBytes& Key(uint32_t v) { return Raw(&v, 4); }
    GeoBytes& Byte(uint8_t v) { return Raw(&v, 1); }
    GeoBytes& Pos(int64_t v) { return Raw(&v, 8); }
    GeoBytes& Str(const std::string& s) {
        Int(int32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    GeoBytes& Polys(const TGeoPolygonsArray& polys) {
        Int(int32_t(polys.size()));
        for (const auto& p : polys) {
            Int(int32_t(p.size()));
            for (auto pt : p) Int(pt.X).Int(pt.Y);
        }
        return *this;
    }
    GeoBytes& Record(const GeoBytes& fields) {
        Int(int32_t(fields.b.size() + 4));
        b.insert(b.end(), fields.b.begin(), fields.b.end());
        return *this;
    }
    GeoBytes& Raw(const void* p, size_t n) {
        auto c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
        return *this;
    }
    int64_t Size() const { return int64_t(b.size()); }
};

inline TGeoPolygon Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

struct GeoFixture {
    static constexpr int32_t W = 9000000, H = 6000000;  // 3 x 2 cells
    struct Town {
        uint32_t key;
        int32_t x, y;
    };
    std::vector<Town> towns = {{0x01001, 1000000, 1000000}, {0x01002, 2500000, 1200000},
                               {0x02001, 4000000, 1000000}, {0x13055, 8000000, 5000000},
                               {0x69123, 7000000, 4000000}, {0x69381, 7100000, 4050000},
                               {0x69382, 7300000, 4100000}, {0x97101, 60000000, 60000000}};
    std::vector<int64_t> deptPos, regionPos;
    GeoBytes dept, communes, regions, grid, france;

    GeoFixture() {
        // Departements: "01" and "02" side by side in region 1, "03" alone in region 2.
        struct D {
            int32_t number;
            const char* code;
            const char* name;
            TGeoPolygonsArray polys;
            int region;
        } ds[] = {{1, "01", "Ain", {Square(0, 0, 3000000, 6000000), Square(1000000, 4000000, 2000000, 5000000)}, 0},
                  {2, "02", "Aisne", {Square(3000000, 0, 6000000, 6000000)}, 0},
                  {3, "03", "Allier", {Square(6000000, 0, 9000000, 6000000)}, 1}};
        // First pass for positions (region positions are fixed-size placeholders).
        for (int pass = 0; pass < 2; ++pass) {
            dept = GeoBytes();
            dept.Str("D01");
            deptPos.clear();
            for (auto& d : ds) {
                deptPos.push_back(dept.Size());
                GeoBytes f;
                f.Int(d.number).Str(d.code).Str(d.name);
                TGeoPoint c = Centre(d.polys[0]);
                f.Int(c.X).Int(c.Y).Byte(uint8_t(d.region + 1));
                f.Pos(regionPos.empty() ? -1 : regionPos[size_t(d.region)]).Int(0).Polys(d.polys);
                dept.Record(f);
            }
            dept.Int(0).Int(0).Int(W).Int(H);
            regions = GeoBytes();
            regions.Str("R01");
            regionPos.clear();
            regionPos.push_back(regions.Size());
            regions.Record(GeoBytes().Byte(1).Byte(1).Pos(deptPos[0]).Pos(deptPos[1]).Str("01").Str("02").Str(
                "Nord-Est").Int(3000000).Int(3000000).Polys({Square(0, 0, 6000000, 6000000)}));
            regionPos.push_back(regions.Size());
            regions.Record(GeoBytes().Byte(2).Byte(0).Pos(deptPos[2]).Str("03").Str("Centre").Int(7500000).Int(
                3000000).Polys({Square(6000000, 0, 9000000, 6000000)}));
        }
        communes.Str("C01");
        for (auto& t : towns) communes.Key(t.key).Int(t.x).Int(t.y);
        grid.Str("G01");
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col) {
                GeoBytes f;
                std::vector<size_t> in;
                for (size_t i = 0; i < towns.size(); ++i)
                    if (towns[i].x / 3000000 == col && towns[i].y / 3000000 == row) in.push_back(i);
                f.Int(0).Int(int32_t(in.size()));
                for (size_t i : in) f.Pos(TownPos(i)).Int(towns[i].x).Int(towns[i].y);
                grid.Record(f);
            }
        grid.Record(GeoBytes().Int(0).Int(1).Pos(TownPos(7)).Int(towns[7].x).Int(towns[7].y));
        france.Str("F01 fixture");
        for (int i = 0; i < 8; ++i) france.Int(0);
        france.Polys({Square(0, 0, W, H)});
    }

    static TGeoPoint Centre(const TGeoPolygon& p) { return {(p[0].X + p[2].X) / 2, (p[0].Y + p[2].Y) / 2}; }
    static int64_t TownPos(size_t i) { return 7 + 12 * int64_t(i); }

    void Write(const QString& folder) const {
        QDir().mkpath(folder);
        auto put = [&](const char* name, const GeoBytes& g) {
            QFile f(folder + "/" + name);
            f.open(QIODevice::WriteOnly);
            f.write(reinterpret_cast<const char*>(g.b.data()), qint64(g.b.size()));
        };
        put("Departements.Datas", dept);
        put("Communes.Datas", communes);
        put("Regions.Datas", regions);
        put("Grid.Datas", grid);
        put("France.Datas", france);
    }
};

inline std::string ShippedGeoFolder() { return std::string(KESTRAP_SOURCE_DIR) + "/data/Geo"; }
