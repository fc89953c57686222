#include "control_fixture.h"
#include "map/map_labels.h"

#include <QGuiApplication>
#include <algorithm>
#include <QPainter>

namespace {

struct StatsMap {
    QTemporaryDir dir;
    TFranceMap map;
    MemoryTownDB db;
    StatsMap() {
        db.Add(0x01001, "Alpha", "01", "01100", 900);
        db.Add(0x01002, "Beta", "01", "01200", 5000);
        db.Add(0x69123, "Lyon", "69", "69000", 500000);
        db.Add(0x69381, "Lyon 1er Arrondissement", "69", "69001", 30000);
        db.Add(0x69382, "Lyon 2e Arrondissement", "69", "69002", 30000);
        map.SetTownDB(&db);
        LoadFixture(map, dir, 400, 300);
        map.SetStatsActive(true);
    }
    std::vector<int> Levels() const {
        std::vector<int> out;
        for (const TStatsItem& i : map.Stats.Items) out.push_back(i.Level);
        return out;
    }
};

}  // namespace

TEST(MapStats, ItemsBatchesAndArrondissements) {
    StatsMap s;
    EXPECT_TRUE(s.map.StatsAddTown(0x01001, 10, 7));
    EXPECT_FALSE(s.map.StatsAddTown(0x01001, 10, 8));  // same town outside a batch: kept once
    EXPECT_TRUE(s.map.StatsAddTown(0x01002, 3, 9));
    EXPECT_FALSE(s.map.StatsAddTown(0x99999, 3, 9));  // unknown town
    EXPECT_EQ(s.Levels(), (std::vector<int>{3, 10}));
    EXPECT_EQ(s.map.Stats.Items[1].Text, "ALPHA\xA4" "01");
    EXPECT_EQ(s.map.Stats.Items[1].Value, 7);

    s.map.StatsClear();
    std::vector<int> progress;
    s.map.OnProgress = [&](int state) { progress.push_back(state); };
    s.map.StatsBeginBatch();
    s.map.StatsAddTown(0x01001, 50, 0);
    s.map.StatsAddTown(0x01002, 5, 1);
    s.map.StatsAddTown(0x01002, 5, 1);  // inside a batch duplicates stay
    EXPECT_EQ(s.map.Stats.Count(), 3);
    s.map.StatsEndBatch();
    EXPECT_EQ(s.Levels(), (std::vector<int>{5, 5, 50}));  // "005" sorts before "050"
    EXPECT_EQ(progress.front(), 5);
    EXPECT_EQ(progress.back(), 7);

    // Without arrondissements, two Lyon arrondissements are one item for the whole city.
    s.map.StatsClear();
    s.map.SetUseArrnd(false);
    EXPECT_TRUE(s.map.StatsAddTown(0x69381, 0, 0));
    EXPECT_FALSE(s.map.StatsAddTown(0x69382, 0, 1));
    ASSERT_EQ(s.map.Stats.Items.size(), 1u);
    EXPECT_EQ(s.map.Stats.Items[0].Position, s.map.CityRecords[1]);
    EXPECT_EQ(s.map.Stats.Items[0].Text, "LYON\xA4" "69");
    s.map.SetUseArrnd(true);
    s.map.StatsClear();
    s.map.StatsAddTown(0x69381, 0, 0);
    s.map.StatsAddTown(0x69382, 0, 1);
    EXPECT_EQ(s.map.Stats.Items.size(), 2u);

    // Drawn in the first colour of the town gradient.
    QImage img(400, 300, QImage::Format_RGB32);
    {
        QPainter p(&img);
        s.map.Paint(p, img.rect(), img.rect(), true);
    }
    const QPoint at = s.map.MapToScreen(s.map.TownPoint(s.map.Stats.Items[0].Position));
    EXPECT_EQ(img.pixel(at), TFranceMap::ToQColor(s.map.Options.MapColors.TownGradient[0]).rgb());
}

TEST(MapLabels, TemplatesAndStacking) {
    int align = -1;
    const std::string tpl = "R\xE9gion de :\xA4%C%\xA4rayon : %D% Km%Ds%\xA4%V% Commune%Vs%%Center%";
    EXPECT_EQ(TMapLabels::Expand(tpl, "Brest (29200)", 12, 5, align),
              "R\xE9gion de :\xA4" "Brest (29200)\xA4rayon : 12 Km" "s\xA4" "5 Communes");
    EXPECT_EQ(align, 2);
    EXPECT_EQ(TMapLabels::Expand(tpl, "X", 1, 1, align), "R\xE9gion de :\xA4X\xA4rayon : 1 Km\xA4" "1 Commune");
    EXPECT_EQ(TMapLabels::Expand("%c%\r\nB%right%", "X", 1, -1, align), "X\xA4" "B");
    EXPECT_EQ(align, 1);
    EXPECT_EQ(TMapLabels::Expand("%C%", "X", 1, -1, align), "X");
    EXPECT_EQ(align, 0);

    StatsMap s;
    TMapLabels& labels = *s.map.HintLabels;
    const QRect one = labels.MeasureLabel("Alpha", false), two = labels.MeasureLabel("Alpha\xA4" "Beta", false);
    EXPECT_GT(two.height(), one.height() + 5);  // a "¤" gives a second line
    EXPECT_EQ(two.top(), one.top());
    // Too far out: five kilometres are less than half a pixel, so no box.
    s.map.Scale = 2000000;
    EXPECT_TRUE(labels.MeasureLabel("Alpha", true).isEmpty());
    s.map.FitWholeMap(false);

    labels.ClearLabels();
    labels.AddTownLabel(s.map.Data.Communes.FindByKey(0x01001));
    labels.AddTownLabel(s.map.Data.Communes.FindByKey(0x01001));
    ASSERT_EQ(labels.Entries.size(), 2u);
    EXPECT_EQ(labels.Entries[0].Text, "Alpha (01100)");
    labels.Entries[0].Text = "first";
    const QPoint inside = labels.Entries[1].Box.center();
    EXPECT_EQ(labels.IndexAt(inside.x(), inside.y()), 1);
    EXPECT_EQ(labels.Entries[1].Text, "Alpha (01100)");  // the one added last
    labels.RaiseLabel(0);
    EXPECT_EQ(labels.Entries[1].Text, "first");
    EXPECT_EQ(labels.IndexAt(inside.x(), inside.y()), 1);
    EXPECT_EQ(labels.Entries[1].Text, "first");
    EXPECT_EQ(labels.IndexAt(-50, -50), -1);
    s.map.Options.Hints.Active = false;
    EXPECT_EQ(labels.IndexAt(inside.x(), inside.y()), -1);
}

// A zoom or a pan moves the labels with the map: the same entries, in the
// same order (a label raised by the pointer stays on top), each box measured
// again at the new scale under its anchor.
TEST(MapLabels, ZoomAndPanMoveTheLabelsAndKeepTheirOrder) {
    StatsMap s;
    TMapLabels& labels = *s.map.HintLabels;
    labels.ClearLabels();
    labels.AddTownLabel(s.map.Data.Communes.FindByKey(0x01001));
    labels.AddTownLabel(s.map.Data.Communes.FindByKey(0x01002));
    ASSERT_EQ(labels.Entries.size(), 2u);
    labels.RaiseLabel(0);
    ASSERT_EQ(labels.Entries.back().Text, "Alpha (01100)");
    auto placed = [&] {
        for (const TLabelEntry& e : labels.Entries)
            if (e.Box != labels.MeasureLabel(e.Text, labels.Zoomed).translated(s.map.MapToScreen(e.Anchor))) return false;
        return true;
    };
    const std::vector<TLabelEntry> before = labels.Entries;
    const QRect oldBox = labels.Entries[0].Box;

    s.map.Zoom(200, 150, true);
    ASSERT_EQ(labels.Entries.size(), 2u);
    EXPECT_EQ(labels.Entries[0].Text, before[0].Text);
    EXPECT_EQ(labels.Entries[1].Text, "Alpha (01100)");
    EXPECT_NE(labels.Entries[0].Box, oldBox);
    EXPECT_TRUE(placed());

    labels.Zoomed = true;  // characters five kilometres high grow with the zoom
    s.map.Zoom(200, 150, true);
    const QRect zoomed = labels.Entries[1].Box;
    s.map.Zoom(200, 150, true);
    EXPECT_GT(labels.Entries[1].Box.height(), zoomed.height());
    EXPECT_TRUE(placed());

    const QRect beforePan = labels.Entries[1].Box;
    s.map.LastMapPoint = s.map.ScreenToMap(100, 100);
    s.map.MoveViewTo(130, 110);
    ASSERT_EQ(labels.Entries.size(), 2u);
    EXPECT_EQ(labels.Entries[1].Text, "Alpha (01100)");
    EXPECT_NEAR(labels.Entries[1].Box.left() - beforePan.left(), 30, 1);
    EXPECT_NEAR(labels.Entries[1].Box.top() - beforePan.top(), 10, 1);
    EXPECT_TRUE(placed());
}

// BringLabelToFront raises the label as RaiseLabel does and answers -1; an
// index outside the list changes nothing, and so does any index while the
// labels are off.
TEST(MapLabels, BringLabelToFront) {
    StatsMap s;
    TMapLabels& labels = *s.map.HintLabels;
    labels.ClearLabels();
    labels.AddTownLabel(s.map.Data.Communes.FindByKey(0x01001));
    labels.AddTownLabel(s.map.Data.Communes.FindByKey(0x01002));
    labels.AddTownLabel(s.map.Data.Communes.FindByKey(0x69123));
    auto texts = [&] {
        std::vector<std::string> out;
        for (const TLabelEntry& e : labels.Entries) out.push_back(e.Text.substr(0, 4));
        return out;
    };
    std::vector<QRect> repainted;
    s.map.OnInvalidate = [&](const QRect& r) { repainted.push_back(r); };
    EXPECT_EQ(labels.BringLabelToFront(0), -1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Beta", "Lyon", "Alph"}));
    EXPECT_FALSE(repainted.empty());  // its box is drawn again on top
    EXPECT_EQ(labels.BringLabelToFront(2), -1);  // already on top
    EXPECT_EQ(texts(), (std::vector<std::string>{"Beta", "Lyon", "Alph"}));
    repainted.clear();
    for (int index : {-1, 3, 100}) EXPECT_EQ(labels.BringLabelToFront(index), -1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Beta", "Lyon", "Alph"}));
    EXPECT_TRUE(repainted.empty());
    s.map.Options.Hints.Active = false;
    EXPECT_EQ(labels.BringLabelToFront(0), -1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Beta", "Lyon", "Alph"}));
    EXPECT_TRUE(repainted.empty());
    s.map.Options.Hints.Active = true;
    labels.ClearLabels();
    EXPECT_EQ(labels.BringLabelToFront(0), -1);  // an empty list
}

// Clearing the statistics, or switching them off, leaves the map without
// labels: the labels of the selection mode and of the current town are not
// made again.
TEST(MapStats, ClearingOrSwitchingOffDropsTheLabels) {
    StatsMap s;
    TMapLabels& labels = *s.map.HintLabels;
    for (bool switchOff : {false, true}) {
        s.map.SetStatsActive(true);
        s.map.SetSelectionMode(smDepartement);
        labels.Rebuild();
        labels.AddTownLabel(s.map.Data.Communes.FindByKey(0x01001));
        ASSERT_GT(labels.Entries.size(), 1u);
        s.map.StatsAddTown(0x01001, 10, 0);
        std::vector<QRect> repainted;
        s.map.OnInvalidate = [&](const QRect& r) { repainted.push_back(r); };
        if (switchOff) s.map.SetStatsActive(false);
        else s.map.StatsClear();
        EXPECT_TRUE(labels.Entries.empty()) << (switchOff ? "switched off" : "cleared");
        EXPECT_TRUE(std::find(repainted.begin(), repainted.end(), QRect()) != repainted.end());  // the whole map
        s.map.OnInvalidate = nullptr;
    }
}
