// The mouse and selection state machine on the hand-built fixture: three
// departements ("01" and "02" in region Nord-Est, "03" in region Centre).
#include "control_fixture.h"

#include <QImage>
#include <QPainter>

namespace {

struct Fixture {
    QTemporaryDir dir;
    TFranceMap map;
    MemoryTownDB db;
    int64_t now = 1000000;
    std::vector<std::tuple<std::string, int64_t, int>> selections;
    std::vector<std::pair<std::string, int>> messages;
    Fixture() {
        db.Add(0x01001, "Alpha", "01", "01100", 900);
        db.Add(0x01002, "Beta", "01", "01200", 5000);
        db.Add(0x02001, "Gamma", "02", "02100", 300);
        db.Add(0x69123, "Lyon", "69", "69001", 500000);
        map.SetTownDB(&db);
        map.TickCount = [this] { return now; };
        LoadFixture(map, dir, 400, 300);
        map.Options.DrawOptions.FocusedOnSelection = false;
        map.OnSelection = [&](const std::string& d, int64_t p, int k) { selections.push_back({d, p, k}); };
        map.OnMessageOutput = [&](const std::string& t, int k) { messages.push_back({t, k}); };
        map.SetMouseMode(mmSelect);
    }
    QPoint At(TGeoPoint p) { return map.MapToScreen(p); }
    void Click(TGeoPoint p, int shift = 0) {
        QPoint s = At(p);
        map.MouseDown(mbLeft, shift | ssLeft, s.x(), s.y());
        map.MouseUp(mbLeft, shift, s.x(), s.y());
    }
};

}  // namespace

TEST(MapSelect, DepartementClicksSingleAndMultiple) {
    Fixture f;
    f.map.SetSelectionMode(smDepartement);
    f.Click({4500000, 3000000});
    EXPECT_EQ(f.map.Selections.Departements, (std::vector<int>{2}));
    EXPECT_EQ(std::get<0>(f.selections.back()), "Aisne (02)");
    f.Click({7500000, 3000000});  // single selection replaces
    EXPECT_EQ(f.map.Selections.Departements, (std::vector<int>{3}));
    f.Click({4500000, 3000000}, ssShift);  // Shift adds, sorted by name
    EXPECT_EQ(f.map.Selections.Departements, (std::vector<int>{2, 3}));
    f.Click({7500000, 3000000}, ssShift);  // and removes
    EXPECT_EQ(f.map.Selections.Departements, (std::vector<int>{2}));
    // A click in the hole polygon of "01" (its second polygon) is outside "01".
    EXPECT_EQ(f.map.DepartementAt({1500000, 4500000}), -9999);
    EXPECT_EQ(f.map.DepartementAt({500000, 4500000}), 1);
}

TEST(MapSelect, RegionModeSelectsTheWholeRegion) {
    Fixture f;
    f.map.SetSelectionMode(smRegion);
    f.Click({4500000, 3000000});
    EXPECT_EQ(f.map.Selections.Departements, (std::vector<int>{1, 2}));
    EXPECT_EQ(std::get<0>(f.selections.back()), "Nord-Est");
    EXPECT_EQ(std::get<2>(f.selections.back()), 3);
}

TEST(MapSelect, TownAndDepartementReplaceEachOther) {
    Fixture f;
    f.map.SetSelectionMode(smDepartement);
    f.Click({1000000, 2000000});
    EXPECT_EQ(f.map.Selections.Departements, (std::vector<int>{1}));
    f.map.SetSelectionMode(smTown);
    f.Click({1000100, 1000000});
    EXPECT_EQ(f.map.CurrentTown(), GeoFixture::TownPos(0));
    EXPECT_EQ(std::get<0>(f.selections.back()), "Alpha (01100)");
    EXPECT_TRUE(f.map.Selections.Departements.empty());  // the town deselected its departement
    ASSERT_EQ(f.map.Selections.Towns.Count(), 1);
    EXPECT_EQ(f.map.Selections.Towns.Items[0].Code, "01");
    f.map.SetSelectionMode(smDepartement);
    f.Click({1000000, 2000000});
    EXPECT_EQ(f.map.Selections.Towns.Count(), 0);  // the departement replaced its towns
}

TEST(MapSelect, HoverTexts) {
    Fixture f;
    f.map.SetSelectionMode(smTown);
    QPoint town = f.At({1000000, 1000000});
    f.map.MouseMove(0, town.x(), town.y());
    EXPECT_EQ(f.messages.back(), (std::pair<std::string, int>{"Alpha (01100)", 1}));
    QPoint empty = f.At({4000000, 5000000});  // a cell without towns
    f.map.MouseMove(0, empty.x(), empty.y());
    EXPECT_EQ(f.messages.back().first, "\xB7\xB7\xB7");
    f.map.MouseMove(0, 2, 2);  // outside the bounding box
    EXPECT_EQ(f.messages.back().first, "[\xB7\xB7\xB7]");
    f.map.SetSelectionMode(smRegion);
    f.map.MouseMove(0, empty.x(), empty.y());
    EXPECT_EQ(f.messages.back().first, "Nord-Est");
}

TEST(MapSelect, ClickAndClickRadius) {
    Fixture f;
    f.map.SetSelectionMode(SmRadiusClickNClick);
    const TGeoPoint alpha{1000000, 1000000};
    f.Click(alpha);
    ASSERT_EQ(f.map.CurrentTown(), GeoFixture::TownPos(0));
    f.map.SetRadius(10);
    ASSERT_EQ(f.map.Selections.Towns.Items[0].Radius, 1000000);
    // A press on the circle edge starts a radius; moving without a button changes it.
    QPoint edge = f.At({alpha.X + 1000000, alpha.Y});
    f.map.MouseDown(mbLeft, ssLeft, edge.x(), edge.y());
    EXPECT_EQ(f.map.RadiusState, 1);
    EXPECT_TRUE(f.map.Dragging);
    f.map.MouseUp(mbLeft, 0, edge.x(), edge.y());
    QPoint far = f.At({alpha.X + 1290000, alpha.Y});
    f.map.MouseMove(0, far.x(), far.y());
    EXPECT_NEAR(f.map.DragRadius, 1290000, f.map.Scale);
    EXPECT_TRUE(f.map.RadiusTimerActive);
    f.map.MouseDown(mbLeft, ssLeft, far.x(), far.y());
    EXPECT_EQ(f.map.RadiusState, 0);
    EXPECT_EQ(f.map.Radius, 12);  // 12.9 km widens to whole kilometres
    EXPECT_EQ(f.map.Selections.Towns.Items[0].Radius, 1200000);
    // Beta lies 15.1 km away: outside; a 20 km widening takes it.
    EXPECT_EQ(f.map.Selections.Towns.Items[0].Widening, (std::vector<int64_t>{GeoFixture::TownPos(0)}));
    f.map.SetRadius(20);
    EXPECT_EQ(f.map.Selections.Towns.Items[0].Widening,
              (std::vector<int64_t>{GeoFixture::TownPos(0), GeoFixture::TownPos(1)}));
}

TEST(MapSelect, DragAndDropRadius) {
    Fixture f;
    f.map.SetSelectionMode(smRadiusDragNDrop);
    const TGeoPoint alpha{1000000, 1000000};
    QPoint a = f.At(alpha);
    f.map.MouseDown(mbLeft, ssLeft, a.x(), a.y());
    ASSERT_EQ(f.map.CurrentTown(), GeoFixture::TownPos(0));
    // A drag under 3 km starts nothing.
    QPoint near = f.At({alpha.X + 200000, alpha.Y});
    f.map.MouseMove(ssLeft, near.x(), near.y());
    EXPECT_EQ(f.map.RadiusState, 0);
    // A drag of 60 km is capped at 50 km.
    QPoint far = f.At({alpha.X + 6000000, alpha.Y});
    f.map.MouseMove(ssLeft, far.x(), far.y());
    EXPECT_EQ(f.map.RadiusState, 2);
    f.map.MouseMove(ssLeft, far.x(), far.y());
    EXPECT_EQ(f.map.DragRadius, 5000000);
    f.map.MouseUp(mbLeft, 0, far.x(), far.y());
    EXPECT_EQ(f.map.Radius, 50);
    EXPECT_EQ(std::get<0>(f.selections.back()), "");
    EXPECT_EQ(std::get<1>(f.selections.back()), GeoFixture::TownPos(0));
}

TEST(MapSelect, PressSoonAfterThePopupClosedIsIgnored) {
    Fixture f;
    f.map.SetSelectionMode(smDepartement);
    f.map.PopupClosedAt = f.now - 100;
    QPoint p = f.At({4500000, 3000000});
    f.map.MouseDown(mbLeft, ssLeft, p.x(), p.y());
    EXPECT_TRUE(f.map.Selections.Departements.empty());
    f.now += 100;  // 200 ms after
    f.map.MouseDown(mbLeft, ssLeft, p.x(), p.y());
    EXPECT_EQ(f.map.Selections.Departements, (std::vector<int>{2}));
}

TEST(MapSelect, ArrondissementsInWidenings) {
    Fixture f;
    f.map.Options.DrawOptions.FocusedOnSelection = false;
    const int64_t lyon = GeoFixture::TownPos(4), arr1 = GeoFixture::TownPos(5), arr2 = GeoFixture::TownPos(6);
    f.map.SelectPlace(nullptr, arr1);
    f.map.SetRadius(10);
    std::vector<int64_t> got;
    for (auto& r : f.map.RadiusTowns) got.push_back(r.Town);
    EXPECT_EQ(got, (std::vector<int64_t>{arr1, arr2}));  // never the whole city
    f.map.SelectPlace(nullptr, lyon);
    f.map.SetRadius(10);
    got.clear();
    for (auto& r : f.map.RadiusTowns) got.push_back(r.Town);
    EXPECT_TRUE(got.empty());  // around the whole city, no arrondissement
}

TEST(MapSelect, AllDepartementsAndPartialRepaints) {
    Fixture f;
    f.map.Options.Hints.Active = false;  // label boxes would be repainted too
    f.map.SetSelectionMode(smDepartement);
    QImage img(400, 300, QImage::Format_RGB32);
    {
        QPainter p(&img);
        f.map.Paint(p, img.rect(), img.rect(), true);  // fills the departement rectangles
    }
    std::vector<QRect> invalidated;
    f.map.OnInvalidate = [&](const QRect& r) { invalidated.push_back(r); };
    f.Click({7500000, 3000000});
    ASSERT_FALSE(invalidated.empty());
    for (const QRect& r : invalidated) {
        EXPECT_FALSE(r.isEmpty()) << "a departement click repaints only its departement";
        EXPECT_TRUE(r.intersects(f.map.DepartementRects[2]));
    }
    f.map.OnInvalidate = nullptr;
    f.map.SelectAllDepartements(true);
    EXPECT_EQ(f.map.Selections.Departements, (std::vector<int>{1, 2, 3}));  // Ain, Aisne, Allier
    EXPECT_EQ(f.selections.back(), (std::tuple<std::string, int64_t, int>{"SelectDepts", 1, 2}));
    f.map.SelectAllDepartements(false);
    EXPECT_TRUE(f.map.Selections.Departements.empty());
}

TEST(MapSelect, UserTowns) {
    QTemporaryDir dir;
    GeoFixture().Write(dir.path());
    QFile users(dir.path() + "/UserTowns.Datas");
    ASSERT_TRUE(users.open(QIODevice::WriteOnly));
    users.write("USR1\t02\tx\tLe Hameau\t4200000\t1100000\r\nbroken\r\n");
    users.close();
    TFranceMap map;
    map.Options.DrawOptions.FocusedOnSelection = false;
    map.SetClientSize(400, 300);
    std::string error;
    ASSERT_TRUE(map.SetDatasPath(dir.path().toStdString(), error)) << error;
    ASSERT_EQ(map.Data.UserTowns.size(), 1u);
    // Nearer than the town record of the cell: the user town wins.
    EXPECT_EQ(map.FindTownAt({4210000, 1100000}), -1);
    EXPECT_EQ(map.FindTownAt({4000000, 1000000}), GeoFixture::TownPos(2));
    // A widening reports it; a search finds it by name and, from 3 characters, by identifier.
    map.SelectPlace(nullptr, GeoFixture::TownPos(2));
    map.SetRadius(5);
    ASSERT_EQ(map.RadiusTowns.size(), 2u);
    EXPECT_EQ(map.RadiusTowns[1].Town, -1);
    map.Seek("hameau");
    ASSERT_EQ(map.SeekResultCount(), 1);
    EXPECT_EQ(map.SeekResults[0].Position, -1);
    map.Seek("usr");
    EXPECT_EQ(map.SeekResultCount(), 1);
    std::string code, label;
    map.LabelTown(-1, code, label);
    EXPECT_EQ(label, "Le Hameau (USR1)");
    EXPECT_EQ(code, "02");
}

TEST(MapSelect, SelectedTownGetsBackItsRadiusAndEdge) {
    Fixture f;
    f.map.SetSelectionMode(smRadiusDragNDrop);
    const TGeoPoint alpha{1000000, 1000000};
    const int64_t town = GeoFixture::TownPos(0);
    f.Click(alpha);
    f.map.SetRadius(10);
    f.map.ResetCurrent();
    ASSERT_EQ(f.map.Radius, 1);
    f.Click(alpha);  // current again: the 10 km widening comes back
    EXPECT_EQ(f.map.CurrentTown(), town);
    EXPECT_EQ(f.map.Radius, 10);
    EXPECT_EQ(f.map.Selections.Towns.Items[0].Radius, 1000000);

    struct Case {
        int64_t dx;
        bool fixed;
        int64_t town;
        int32_t radius;
    } cases[] = {{1090000, false, town, 1000000}, {910000, false, town, 1000000}, {1150000, false, kNoTown, 0},
                 {450000, true, town, 400000},    {700000, true, kNoTown, 0}};
    for (const Case& c : cases) {
        TGeoPoint at{0, 0};
        int32_t r = 0;
        EXPECT_EQ(f.map.FindRadiusEdge({int32_t(alpha.X + c.dx), alpha.Y}, c.fixed, at, r), c.town) << c.dx;
        if (c.town == kNoTown) continue;
        EXPECT_EQ(r, c.radius);
        EXPECT_EQ(at, f.map.TownPoint(town));
    }
    // A town without an entry restores no widening; the no-town reference does nothing.
    f.map.Selections.Towns.ClearTowns();
    f.map.RestoreTownRadius(town);
    EXPECT_EQ(f.map.Radius, 1);
    f.map.Radius = 7;
    f.map.RestoreTownRadius(kNoTown);
    EXPECT_EQ(f.map.Radius, 7);
}

TEST(MapSelect, DepartementsSortedByNameOnceEach) {
    Fixture f;
    f.map.Selections.Departements = {3, 1, 3, 2, 1};
    f.map.SortDepartements();
    EXPECT_EQ(f.map.Selections.Departements, (std::vector<int>{1, 2, 3}));  // Ain, Aisne, Allier
    EXPECT_EQ(f.map.Selections.IndexOfDepartement(2), 1);
    EXPECT_EQ(f.map.Selections.IndexOfDepartement(9), -1);
    f.map.SetSelectionMode(smRadiusDragNDrop);
    f.Click({1000000, 1000000});
    ASSERT_EQ(f.map.Selections.Towns.Count(), 1);
    f.map.DeleteTown(f.map.CurrentTown());
    EXPECT_EQ(f.map.Selections.Towns.Count(), 0);
    EXPECT_EQ(std::get<0>(f.selections.back()), "DeleteSelection");
}
