#include "control_fixture.h"

namespace {

struct Searching {
    TFranceMap map;
    MemoryTownDB db;
    int searchesOfLookup = 0;
    int64_t now = 5000;
    Searching() {
        db.Add(0x13001, "Aix-en-Provence", "13", "13090", 143000);
        db.Add(0x13055, "Marseille", "13", "13001", 870000);
        db.Add(0x13004, "Arles", "13", "13200", 52000);
        db.Add(0x84007, "Avignon", "84", "84000", 91000);
        map.SetTownDB(&db);
        map.TickCount = [this] { return now; };
        map.Options.DrawOptions.FocusedOnSelection = false;
        LoadShipped(map);
    }
    std::vector<std::string> Labels() {
        std::vector<std::string> out;
        for (int i = 0; i < map.SeekResultCount(); ++i) {
            const TSeekItem& s = map.SeekResults[size_t(i)];
            if (s.Kind == 2 && map.Data.Departements.ReadAt(s.Position)) out.push_back("D " + map.Data.Departements.Current.Code);
            else if (s.Kind == 3 && map.Data.Regions.ReadAt(s.Position)) out.push_back("R " + map.Data.Regions.Current.Name);
            else out.push_back("T" + std::to_string(s.Kind) + " " + map.TownName(s.Position));
        }
        return out;
    }
};

}  // namespace

TEST(MapSearch, DigitsAskTheLookupFromThreeOn) {
    Searching s;
    std::vector<int> progress;
    s.map.OnProgress = [&](int p) { progress.push_back(p); };
    s.map.Seek("13");
    EXPECT_EQ(s.Labels(), (std::vector<std::string>{"D 13"}));  // by its code, no town asked
    EXPECT_EQ(s.map.SeekNbResult(), 1);
    EXPECT_EQ(progress.back(), 2);
    s.map.Seek("130");
    EXPECT_EQ(s.Labels(), (std::vector<std::string>{"T1 Aix-en-Provence", "T1 Marseille"}));
    // Repeating the same text does nothing.
    progress.clear();
    s.map.Seek("130");
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(s.map.SeekResultCount(), 2);
    // An empty text clears the results.
    s.map.Seek("");
    EXPECT_EQ(s.map.SeekResultCount(), 0);
    EXPECT_EQ(s.map.SeekNbResult(), 0);
}

TEST(MapSearch, RegionsThenDepartementsThenTowns) {
    Searching s;
    s.db.Add(0x05061, "Provench\xE8res", "05", "05000", 100);
    s.map.Seek("prov");
    EXPECT_EQ(s.Labels(), (std::vector<std::string>{"R Provence-Alpes-C\xF4te d'Azur", "T0 Aix-en-Provence",
                                                    "T0 Provench\xE8res"}));
    s.map.Seek("ar");
    auto labels = s.Labels();
    ASSERT_GE(labels.size(), 4u);
    // Ardèche, Ardennes, Ariège (by name, accents aside), then the towns.
    EXPECT_EQ(labels[0], "D 07");
    EXPECT_EQ(labels[1], "D 08");
    EXPECT_EQ(labels[2], "D 09");
    EXPECT_EQ(labels[labels.size() - 2], "T0 Arles");
    EXPECT_EQ(labels.back(), "T0 Marseille");
}

TEST(MapSearch, MoreThanTheLimitIsNoResult) {
    Searching s;
    // 501 towns the map holds (the lookup answers by key; absent keys are skipped).
    s.map.Data.Communes.First();
    for (int k = 0; k < 501 && s.map.Data.Communes.Next(); ++k)
        s.db.Add(s.map.Data.Communes.Current.Key, "Saint-Lot " + std::to_string(k), "01", "01000", 1);
    s.map.Seek("saint lot");
    EXPECT_EQ(s.map.SeekResultCount(), 0);
    EXPECT_EQ(s.map.SeekNbResult(), 0);
    s.map.SeekLimit = 600;
    s.map.Seek("saint lo");
    EXPECT_EQ(s.map.SeekResultCount(), 501);
}

TEST(MapSearch, SteppingWrapsAndIsRateLimited) {
    Searching s;
    s.map.Seek("130");
    ASSERT_EQ(s.map.SeekResultCount(), 2);
    EXPECT_TRUE(s.map.LastSeekResult());
    EXPECT_EQ(s.map.CurrentSeek, 1);
    EXPECT_TRUE(s.map.NextSeekResult());
    EXPECT_EQ(s.map.CurrentSeek, 0);  // wrapped
    EXPECT_FALSE(s.map.NextSeekResult());  // within 200 ms
    EXPECT_EQ(s.map.CurrentSeek, 0);
    s.now += 200;
    EXPECT_TRUE(s.map.PreviousSeekResult());
    EXPECT_EQ(s.map.CurrentSeek, 1);
    EXPECT_TRUE(s.map.ValidateSeekResult());
    EXPECT_EQ(s.map.TownName(s.map.CurrentTown()), "Marseille");
}

TEST(MapSearch, PickingAResultOnTheMap) {
    Searching s;
    s.map.SetSelectionMode(smDepartement);
    s.map.Seek("ard");  // Ardèche and Ardennes
    ASSERT_EQ(s.map.SeekResultCount(), 2);
    ASSERT_TRUE(s.map.Data.Departements.ReadAt(s.map.Data.DptIndex[7].Position));  // Ardennes
    QPoint p = s.map.MapToScreen({s.map.Data.Departements.Current.LabelX, s.map.Data.Departements.Current.LabelY});
    EXPECT_TRUE(s.map.PickSeekResult(p.x(), p.y()));
    EXPECT_EQ(s.map.Selections.Departements, (std::vector<int>{8}));
    EXPECT_FALSE(s.map.PickSeekResult(1, 1));
}

TEST(MapMenu, TagsAndCheckMarks) {
    Searching s;
    s.map.SetMouseMode(mmSelect);
    s.map.SetSelectionMode(smRegion);
    s.map.Options.MenuOptions.WorkMode = wmLeftPopup;
    TMapMenuItem menu = s.map.RebuildPopupMenu();
    EXPECT_TRUE(menu.FindTag(2)->Checked);
    EXPECT_TRUE(menu.FindTag(11)->Checked);
    EXPECT_FALSE(menu.FindTag(10)->Checked);
    ASSERT_NE(menu.FindTag(5), nullptr);
    // Without a current town the widening items and the framing stay hidden.
    s.map.PopupMenuPopup(menu);
    for (int tag : {12, 13, 14, 15, 23}) EXPECT_FALSE(menu.FindTag(tag)->Visible) << tag;
    s.map.SelectPlace(nullptr, s.map.Data.Communes.FindByKey(0x13055));
    s.map.PopupMenuPopup(menu);
    for (int tag : {12, 13, 15, 23}) EXPECT_TRUE(menu.FindTag(tag)->Visible) << tag;
    EXPECT_FALSE(menu.FindTag(14)->Visible);  // nothing to cancel yet
    s.map.MenuItemClick(menu, *menu.FindTag(17));  // 10 km
    EXPECT_EQ(s.map.Radius, 10);
    s.map.PopupMenuPopup(menu);
    EXPECT_TRUE(menu.FindTag(14)->Visible);
    s.map.MenuItemClick(menu, *menu.FindTag(7));
    EXPECT_EQ(s.map.MouseMode(), mmMove);
    EXPECT_TRUE(menu.FindTag(7)->Checked);
    EXPECT_FALSE(menu.FindTag(11)->Checked);
    s.map.MenuItemClick(menu, *menu.FindTag(6));
    EXPECT_EQ(s.map.MouseMode(), mmZoom);
    EXPECT_TRUE(s.map.ZoomOut());
    EXPECT_TRUE(menu.FindTag(1)->Checked);
}

TEST(MapMenu, ZoomTagsFrameTheirAreas) {
    Searching s;
    TMapMenuItem menu = s.map.RebuildPopupMenu();
    auto extentOf = [&](int area) {
        s.map.ZoomToArea(area);
        return s.map.ViewExtent;
    };
    // Each region submenu: "Recadrer" (24) zooms to the region, each departement (25) to itself.
    TMapMenuItem* regions = nullptr;
    for (auto& i : menu.Items)
        if (!i.Items.empty() && i.Items[0].Items.size() > 2 && i.Items[0].Items[0].Tag == 24) regions = &i;
    ASSERT_NE(regions, nullptr);
    EXPECT_EQ(regions->Items.size(), 13u);
    for (size_t r = 0; r < regions->Items.size(); ++r) {
        TMapMenuItem& sub = regions->Items[r];
        s.map.MenuItemClick(menu, sub.Items[0]);
        EXPECT_EQ(s.map.ViewExtent, extentOf(103 + int(r))) << sub.Caption;
        for (size_t k = 2; k < sub.Items.size(); ++k) {
            ASSERT_EQ(sub.Items[k].Tag, 25);
            s.map.MenuItemClick(menu, sub.Items[k]);
            const std::string& cap = sub.Items[k].Caption;
            std::string code = cap.substr(cap.find('(') + 1, cap.find(')') - cap.find('(') - 1);
            EXPECT_EQ(s.map.ViewExtent, extentOf(TGeoRegions::DepartementOrdinal(code))) << cap;
        }
    }
    TMapMenuItem& dom = menu.Items.back();
    ASSERT_EQ(dom.Items.size(), 6u);
    s.map.MenuItemClick(menu, dom.Items[3]);
    EXPECT_EQ(s.map.ViewExtent, extentOf(100));
    EXPECT_NE(dom.Items[3].Caption.find("(974)"), std::string::npos);
    s.map.MenuItemClick(menu, *menu.FindTag(22));
    EXPECT_EQ(s.map.ViewExtent.Left, s.map.Data.Departements.MapOrigin().X);
}
