#include "control_fixture.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <random>

TEST(MapView, FitByHeightThenByWidth) {
    QTemporaryDir dir;
    TFranceMap map;
    LoadFixture(map, dir, 150, 100);
    // AvailH 50 < AvailW 100: by height first (6,000,000 / 50 = 120,000), but the
    // 9,000,000-wide box is then 75 px in a 150 px control less half margins
    // (fits), so the height choice stays.
    EXPECT_DOUBLE_EQ(map.Scale, 6000000.0 / 50);
    EXPECT_EQ(map.Offset, QPoint((50 + 100 - 75) / 2, (50 + 50 - 50) / 2));

    // A box that overflows when fitted by height takes the width.
    TFranceMap wide;
    LoadFixture(wide, dir, 100, 90);  // AvailW 50, AvailH 40: by width 180,000
    EXPECT_DOUBLE_EQ(wide.Scale, 9000000.0 / 50);
    TFranceMap tall;
    LoadFixture(tall, dir, 70, 200);  // by width first is 450,000 but fits; stays
    EXPECT_DOUBLE_EQ(tall.Scale, 9000000.0 / 20);
}

TEST(MapView, ZoomKeepsThePointUnderTheCursor) {
    TFranceMap map;
    LoadShipped(map, 500, 400);
    std::mt19937 rng(11);
    for (TZoomFactor f : {zfHalf, zfSmoothLevel1, zfSmoothLevel2, zfSmoothLevel3}) {
        map.Options.DrawOptions.ZoomFactor = f;
        map.FitWholeMap(true);
        for (int i = 0; i < 40; ++i) {
            int x = int(rng() % 500), y = int(rng() % 400);
            bool in = rng() % 3 != 0;
            TGeoPoint before = map.ScreenToMap(x, y);
            map.Zoom(x, y, in);
            EXPECT_EQ(map.ScreenToMap(x, y), before) << "factor " << f << " step " << i;
            // never past the limits
            double w = map.Data.Departements.MapWidth() / map.Scale;
            EXPECT_LE(w, 32 * 500 / 0.5 + 1);
            EXPECT_GE(w, 500 / 2 * 0.5 - 1);
        }
    }
}

TEST(MapView, ZoomLimitsAndFactors) {
    TFranceMap map;
    LoadShipped(map, 500, 400);
    map.Options.DrawOptions.ZoomFactor = zfHalf;
    int steps = 0;
    for (int i = 0; i < 33; ++i) {
        double before = map.Scale;
        map.Zoom(250, 200, true);
        if (map.Scale != before) ++steps;
    }
    const double w = map.Data.Departements.MapWidth() / map.Scale;
    EXPECT_GE(w, 16000);
    EXPECT_LT(w, 32000);
    EXPECT_LT(steps, 33);
    map.FitWholeMap(true);
    map.Options.DrawOptions.ZoomFactor = zfSmoothLevel3;
    double s = map.Scale;
    map.Zoom(10, 10, true);
    EXPECT_DOUBLE_EQ(map.Scale, s * 0.875);
    map.Zoom(10, 10, false);
    EXPECT_DOUBLE_EQ(map.Scale, s * 0.875 / 0.875);
}

TEST(MapView, PenWidths) {
    TFranceMap map;
    struct {
        bool proportional;
        double scale;
        int pen, thick;
    } rows[] = {{true, 30000, 2, 4}, {true, 200000, 1, 2}, {false, 30000, 1, 2}, {true, 0, 1, 2}, {true, 10000, 5, 10}};
    for (auto& r : rows) {
        map.Options.DrawOptions.PenWidthProportional = r.proportional;
        map.Scale = r.scale;
        map.UpdatePenWidths();
        EXPECT_EQ(map.PenWidth, r.pen) << r.scale;
        EXPECT_EQ(map.ThickPenWidth, r.thick) << r.scale;
    }
}

// The outlines of the whole map are as wide wherever the view came from:
// fitting the whole map after a departement, or restoring a view, takes the
// widths of its own scale.
TEST(MapView, WholeMapPenWidthsFollowItsScale) {
    TFranceMap map;
    LoadShipped(map, 600, 500);
    ASSERT_TRUE(map.Options.DrawOptions.PenWidthProportional);
    const int whole = map.PenWidth, wholeThick = map.ThickPenWidth;
    EXPECT_EQ(whole, std::max(1, int(std::lround(50000.0 / map.Scale))));
    const TViewState fitted = map.GetViewState();
    map.ZoomToArea(TGeoRegions::DepartementOrdinal("29"));
    ASSERT_GT(map.PenWidth, whole) << "Finist\xE8re is drawn with wider outlines";
    for (int way = 0; way < 3; ++way) {
        map.ZoomToArea(TGeoRegions::DepartementOrdinal("29"));
        if (way == 0) map.ZoomToArea(-1);
        else if (way == 1) map.FitWholeMap(true);
        else map.SetViewState(fitted);
        EXPECT_EQ(map.PenWidth, whole) << "way " << way;
        EXPECT_EQ(map.ThickPenWidth, wholeThick) << "way " << way;
    }
}

TEST(MapView, CenterOnAndAreas) {
    TFranceMap map;
    LoadShipped(map, 600, 500);
    map.Options.DrawOptions.FocusedOnSelection = false;
    TViewState before = map.GetViewState();
    EXPECT_FALSE(map.CenterOn({0, 0}, true, false));
    EXPECT_EQ(map.GetViewState().Scale, before.Scale);
    EXPECT_EQ(map.GetViewState().Pan, before.Pan);
    EXPECT_TRUE(map.CenterOn({0, 0}, true, true));
    EXPECT_DOUBLE_EQ(map.Scale, 20200000.0 / 600 - 50);
    EXPECT_EQ(map.ScreenToMap(300, 250), (TGeoPoint{0, 0}));

    // Zooming to a departement frames its box inside the client area.
    const int finistere = TGeoRegions::DepartementOrdinal("29");
    map.ZoomToArea(finistere);
    QPoint tl = map.MapToScreen({map.ViewExtent.Left, map.ViewExtent.Top});
    QPoint br = map.MapToScreen({map.ViewExtent.Right, map.ViewExtent.Bottom});
    EXPECT_GE(tl.x(), 20);
    EXPECT_GE(tl.y(), 20);
    EXPECT_LE(br.x(), 580);
    EXPECT_LE(br.y(), 480);
    EXPECT_TRUE(br.x() - tl.x() > 400 || br.y() - tl.y() > 300);  // it fills the view
    // A region beyond the last leaves the view and empties the extent.
    before = map.GetViewState();
    map.ZoomToArea(102 + 200);
    EXPECT_TRUE(map.ViewExtent.IsEmpty());
    EXPECT_EQ(map.Scale, before.Scale);
    map.ZoomToArea(-1);
    EXPECT_EQ(map.ViewExtent.Left, map.Data.Departements.MapOrigin().X);
}

TEST(MapView, DrawToKeepsTheView) {
    TFranceMap map;
    LoadShipped(map, 640, 480);
    map.Zoom(100, 120, true);
    const TViewState before = map.GetViewState();
    const int pen = map.PenWidth, thick = map.ThickPenWidth;
    for (bool keep : {false, true}) {
        QImage img(120, 100, QImage::Format_RGB32);
        QPainter p(&img);
        TViewState used = map.DrawTo(p, 120, 100, keep);
        EXPECT_GT(used.Scale, 0);
        EXPECT_EQ(map.Scale, before.Scale);
        EXPECT_EQ(map.Offset, before.Offset);
        EXPECT_EQ(map.Pan, before.Pan);
        EXPECT_EQ(map.Origin, before.Origin);
        EXPECT_EQ(map.PenWidth, pen);
        EXPECT_EQ(map.ThickPenWidth, thick);
    }
}

TEST(MapView, NoUsableSizeSkipsViewOperations) {
    TFranceMap map;
    map.SetClientSize(0, 0);
    std::string error;
    ASSERT_TRUE(map.SetDatasPath(ShippedGeoFolder(), error));
    EXPECT_EQ(map.Scale, 0);
    map.Zoom(0, 0, true);
    map.FitWholeMap(true);
    map.ZoomToArea(5);
    EXPECT_FALSE(map.CenterOn({0, 0}, true, true));
    EXPECT_EQ(map.Scale, 0);
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    map.Paint(p, img.rect(), img.rect(), true);  // background only, no division by zero
    map.SetClientSize(300, 200);
    EXPECT_GT(map.Scale, 0);
}
