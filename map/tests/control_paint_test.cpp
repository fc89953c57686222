// Offscreen renders of the map: colours of selections and holes at known
// places. The pictures are also written next to the test executables
// (map_*.png) so a person can look at them.
#include "control_fixture.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

namespace {

QImage Render(TFranceMap& map, const char* name) {
    QImage img(map.ClientWidth(), map.ClientHeight(), QImage::Format_RGB32);
    QPainter p(&img);
    map.Paint(p, img.rect(), img.rect(), true);
    p.end();
    img.save(QCoreApplication::applicationDirPath() + "/" + name);
    return img;
}

QRgb Rgb(uint32_t bgr) { return TFranceMap::ToQColor(bgr).rgb(); }

}  // namespace

TEST(MapPaint, SelectedDepartementAndHoles) {
    TFranceMap map;
    map.Options.Hints.Active = false;  // fills only, no labels over them
    LoadShipped(map, 800, 760);
    map.SetSelectionMode(smDepartement);
    const int finistere = TGeoRegions::DepartementOrdinal("29");
    map.ToggleDepartement(finistere, 0);
    map.ToggleDepartement(TGeoRegions::DepartementOrdinal("2A"), ssShift);
    QImage img = Render(map, "map_departements.png");
    const auto& c = map.Options.MapColors;
    auto pixelAt = [&](TGeoPoint p) {
        QPoint s = map.MapToScreen(p);
        return img.pixel(s);
    };
    ASSERT_TRUE(map.Data.Departements.ReadAt(map.Data.DptIndex[size_t(finistere - 1)].Position));
    TGeoPoint label{map.Data.Departements.Current.LabelX, map.Data.Departements.Current.LabelY};
    EXPECT_EQ(pixelAt(label), Rgb(c.BrushSelected));
    ASSERT_TRUE(map.Data.Departements.ReadAt(map.Data.DptIndex[size_t(TGeoRegions::DepartementOrdinal("23") - 1)].Position));
    EXPECT_EQ(pixelAt({map.Data.Departements.Current.LabelX, map.Data.Departements.Current.LabelY}), Rgb(c.Brush));
    EXPECT_EQ(img.pixel(2, 2), Rgb(c.Background));

    // The outline of France has a hole (polygon 3): it is painted in the background colour.
    map.Options.DrawOptions.MapMode = mmFrance;
    map.Options.DrawOptions.PenWidthProportional = false;
    const TGeoPolygon& hole = map.Data.France.Polygons.at(3);
    ASSERT_GE(hole.size(), 3u);
    TMapRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (auto p : hole) {
        r.Left = std::min(r.Left, p.X);
        r.Top = std::min(r.Top, p.Y);
        r.Right = std::max(r.Right, p.X);
        r.Bottom = std::max(r.Bottom, p.Y);
    }
    map.ZoomToRect(r, true);
    img = Render(map, "map_france_hole.png");
    // A point inside the hole, away from its edges: the centre of its box is
    // inside this small, nearly convex enclave.
    TGeoPoint centre{r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2};
    ASSERT_TRUE(PointInPolygon(hole, centre.X, centre.Y));
    EXPECT_EQ(pixelAt(centre), Rgb(c.Background));
    // Just outside the hole's box, in the view's margin, France is filled.
    QPoint right = map.MapToScreen({r.Right, centre.Y}) + QPoint(8, 0);
    ASSERT_TRUE(img.rect().contains(right));
    EXPECT_EQ(img.pixel(right), Rgb(c.Brush));
}

TEST(MapPaint, SelectedTownAndWidening) {
    TFranceMap map;
    MemoryTownDB db;
    db.Add(0x29019, "Brest", "29", "29200", 139926);
    map.SetTownDB(&db);
    LoadShipped(map, 640, 480);
    map.Options.DrawOptions.MapMode = mmBoth;
    map.SelectPlace(nullptr, map.Data.Communes.FindByKey(0x29019));
    map.SetRadius(20);
    QImage img = Render(map, "map_widening.png");
    const QPoint brest = map.MapToScreen(map.TownPoint(map.CurrentTown()));
    EXPECT_EQ(img.pixel(brest), Rgb(map.Options.MapColors.SelectedTownActive));
    // The widening's towns are dots in the widening colour.
    const TRootTown* root = map.Selections.Towns.Find(map.CurrentTown());
    ASSERT_NE(root, nullptr);
    int coloured = 0;
    for (int64_t t : root->Widening)
        if (t != map.CurrentTown() && img.pixel(map.MapToScreen(map.TownPoint(t))) == Rgb(map.Options.MapColors.ExtendedTownNormal))
            ++coloured;
    EXPECT_GT(coloured, 5);
}

TEST(MapPaint, NotLoadedPaintsTheBackground) {
    TFranceMap map;
    map.SetClientSize(50, 40);
    QImage img = Render(map, "map_empty.png");
    EXPECT_EQ(img.pixel(25, 20), Rgb(map.Options.MapColors.Background));
}

TEST(MapPaint, OverseasInsetsDrawAndSelect) {
    TFranceMap map;
    LoadShipped(map, 600, 500);
    map.SetMouseMode(mmSelect);
    map.SetSelectionMode(smDepartement);
    for (int ord = 97; ord <= 102; ++ord) {
        map.ZoomToArea(ord);
        ASSERT_TRUE(map.Data.Departements.ReadAt(map.Data.DptIndex[size_t(ord - 1)].Position));
        const TGeoDepartement d = map.Data.Departements.Current;
        const QPoint label = map.MapToScreen({d.LabelX, d.LabelY});
        QImage img = Render(map, ("map_overseas_" + d.Code + ".png").c_str());
        EXPECT_EQ(img.pixel(label), Rgb(map.Options.MapColors.Brush)) << d.Code;
        // Far outside the metropolitan box, a click still selects.
        map.MouseDown(mbLeft, ssLeft, label.x(), label.y());
        EXPECT_EQ(map.Selections.Departements, (std::vector<int>{ord})) << d.Code;
    }
}
