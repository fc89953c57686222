// Checks of the shipped geographic data through the map control.
#include "control_fixture.h"
#include "map/map_labels.h"

#include <set>

TEST(ShippedData, LabelPointsLieInTheirOwnDepartement) {
    TFranceMap map;
    LoadShipped(map);
    ASSERT_EQ(map.Data.DptIndex.size(), 102u);
    EXPECT_EQ(map.Data.DptIndex[28].Code, "2A");
    EXPECT_EQ(map.Data.DptIndex[29].Code, "2B");
    EXPECT_EQ(map.Data.DptIndex[96].Code, "971");
    EXPECT_EQ(map.Data.DptIndex[101].Code, "976");
    for (size_t i = 0; i < map.Data.DptIndex.size(); ++i) {
        ASSERT_TRUE(map.Data.Departements.ReadAt(map.Data.DptIndex[i].Position));
        const TGeoDepartement d = map.Data.Departements.Current;
        EXPECT_EQ(TGeoData::OrdinalOfNumber(d.Number), int(i) + 1) << d.Code;
        EXPECT_EQ(TGeoRegions::DepartementOrdinal(d.Code), int(i) + 1) << d.Code;
        EXPECT_EQ(map.DepartementAt({d.LabelX, d.LabelY}), int(i) + 1) << d.Code << " " << d.Name;
    }
}

TEST(ShippedData, GridCellsHoldTheirTownsAndKeysAreSorted) {
    TFranceMap map;
    LoadShipped(map);
    auto& data = map.Data;
    const TGeoPoint o = data.Departements.MapOrigin();
    const int cols = data.GridCols(), rows = data.GridRows();
    std::set<int64_t> seen;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            ASSERT_TRUE(data.Grid.ReadCellAt(r, c, cols));
            for (const auto& t : data.Grid.Current.Towns) {
                EXPECT_EQ((int64_t(t.X) - o.X) / kCellSize, c);
                EXPECT_EQ((int64_t(t.Y) - o.Y) / kCellSize, r);
                ASSERT_TRUE(data.Communes.ReadAt(t.Position));
                EXPECT_EQ(data.Communes.Current.X, t.X);
                EXPECT_EQ(data.Communes.Current.Y, t.Y);
                EXPECT_TRUE(seen.insert(t.Position).second);
            }
        }
    // The overseas towns are in the records after the cells; together every town.
    int64_t extra = 0;
    for (int64_t n = int64_t(rows) * cols; data.Grid.ReadCell(n); ++n) extra += int64_t(data.Grid.Current.Towns.size());
    EXPECT_GT(extra, 100);
    EXPECT_EQ(int64_t(seen.size()) + extra, data.Communes.Count());
    EXPECT_TRUE(data.Communes.Validate().empty());  // keys strictly ascending
}

TEST(ShippedData, LambertProjection) {
    TFranceMap map;
    LoadShipped(map);
    // (46.5 N, 3 E) is the map's (0, 0): the Lambert-93 origin less its false
    // easting and northing, in centimetres with Y southwards. Paris (48.8534 N,
    // 2.3488 E) is then at about (652.47 km, 6862.04 km) in Lambert-93.
    int64_t paris = map.Data.Communes.FindByKey(0x75056);
    ASSERT_GE(paris, 0);
    TGeoPoint p = map.TownPoint(paris);
    EXPECT_NEAR(p.X, (652469.0 - 700000) * 100, 100000);
    EXPECT_NEAR(p.Y, -(6862035.0 - 6600000) * 100, 100000);
    // The overseas insets lie far (more than 2,000 km) outside the metropolitan box.
    ASSERT_TRUE(map.Data.Departements.ReadAt(map.Data.DptIndex[99].Position));
    EXPECT_GT(map.Data.Departements.Current.LabelY - map.Data.Departements.MapCorner().Y, 200000000);
}

TEST(ShippedData, ClickAtBrestSelectsFinistereAndBrest) {
    TFranceMap map;
    MemoryTownDB db;
    db.Add(0x29019, "Brest", "29", "29200", 139926);
    map.SetTownDB(&db);
    LoadShipped(map);
    const int64_t brest = map.Data.Communes.FindByKey(0x29019);
    ASSERT_GE(brest, 0);
    std::vector<std::tuple<std::string, int64_t, int>> events;
    map.OnSelection = [&](const std::string& d, int64_t p, int k) { events.push_back({d, p, k}); };
    map.SetMouseMode(mmSelect);
    map.SetSelectionMode(smDepartement);
    const QPoint at = map.MapToScreen(map.TownPoint(brest));
    map.MouseDown(mbLeft, ssLeft, at.x(), at.y());
    ASSERT_EQ(map.Selections.Departements.size(), 1u);
    EXPECT_EQ(map.Data.DptIndex[size_t(map.Selections.Departements[0] - 1)].Code, "29");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<0>(events.back()), "Finist\xE8re (29)");
    EXPECT_EQ(std::get<2>(events.back()), 2);

    events.clear();
    map.SetSelectionMode(smTown);
    map.MouseDown(mbLeft, ssLeft, at.x(), at.y());
    EXPECT_EQ(map.CurrentTown(), brest);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(std::get<0>(events.back()), "Brest (29200)");
    EXPECT_EQ(std::get<1>(events.back()), brest);
    // Selecting the town deselected its departement.
    EXPECT_TRUE(map.Selections.Departements.empty());
    EXPECT_EQ(map.Selections.Towns.Count(), 1);
}

TEST(ShippedData, WideningEqualsABruteForceSearch) {
    TFranceMap map;
    LoadShipped(map);
    map.Options.DrawOptions.FocusedOnSelection = false;
    auto& c = map.Data.Communes;
    // A town in the middle of France, one near a grid edge, one in a city.
    for (uint32_t key : {0x63113u /* Clermont-Ferrand */, 0x29019u /* Brest */, 0x69123u /* Lyon */}) {
        const int64_t town = c.FindByKey(key);
        ASSERT_GE(town, 0) << std::hex << key;
        map.SelectPlace(nullptr, town);
        const TGeoPoint centre = map.TownPoint(town);
        for (int km : {10, 20, 50}) {
            map.SetRadius(km);
            std::set<int64_t> got;
            for (auto& r : map.RadiusTowns) got.insert(r.Town);
            std::set<int64_t> want;
            c.First();
            while (c.Next()) {
                const TGeoCommune t = c.Current;
                if (Distance(centre, {t.X, t.Y}) >= int64_t(km) * 100000) continue;
                if (TGeoCommunes::IsWholeCity(t.Key)) continue;  // arrondissements stand for their city
                if (TGeoCommunes::IsWholeCity(key) && TGeoCommunes::ArrondissementKind(t.Key) != -1) continue;
                want.insert(c.CurrentPos);
            }
            EXPECT_EQ(got, want) << std::hex << key << std::dec << " at " << km << " km";
            EXPECT_FALSE(want.empty());
            const TRootTown* root = map.Selections.Towns.Find(town);
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->Radius, km * 100000);
            EXPECT_EQ(std::set<int64_t>(root->Widening.begin(), root->Widening.end()), want);
        }
    }
}

// The whole map with every departement named: the names drawn never lie over
// one another, most of them still show, and a town label always does.
TEST(ShippedData, DepartementLabelsDoNotOverlapWhenZoomedOut) {
    TFranceMap map;
    LoadShipped(map, 620, 520);
    map.Options.Hints.Active = true;
    map.SetSelectionMode(smDepartement);
    TMapLabels& labels = *map.HintLabels;
    labels.Rebuild();
    ASSERT_GE(labels.Entries.size(), 96u);
    labels.AddTownLabel(map.Data.Communes.FindByKey(0x75056));
    const std::vector<bool> drawn = labels.DrawnLabels();
    std::vector<QRect> boxes;
    for (size_t i = 0; i < drawn.size(); ++i)
        if (drawn[i] && labels.Entries[i].Kind != 0) boxes.push_back(labels.Entries[i].Box);
    EXPECT_TRUE(drawn.back());  // the town label
    EXPECT_GE(boxes.size(), 20u);
    EXPECT_LT(boxes.size(), labels.Entries.size());
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b) EXPECT_FALSE(boxes[a].intersects(boxes[b])) << a << " " << b;
}
