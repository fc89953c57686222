#include "control_fixture.h"
#include "map/geo_helpers.h"
#include "map/map_options.h"
#include "platform/profile_ini.h"

TEST(MapOptions, IniRoundTripOfEveryKey) {
    TMapOptions a = TargetingPanelOptions();
    a.UseArrnd = false;
    a.MenuOptions = {wmLeftPopup, true, false, true, zdNothing};
    a.Shortcuts.Active = false;
    for (int i = 0; i < 14; ++i) a.Shortcuts.At(i) = uint16_t(0x4000 + 65 + i);
    auto colours = a.MapColors.Colours();
    for (size_t i = 0; i < 15; ++i) colours[i] = uint32_t(0x010203 * (i + 1));
    colours[0] = kSystemColour + 5;
    a.MapColors.SetColours(colours);
    a.MapColors.Lighten = false;
    a.Hints.Active = false;
    a.Hints.Shadow = false;
    a.Hints.SetColours({kSystemColour + 23, 1, 2, 3, 4, 5, 6, 7});
    a.ThumbOptions = {MtpNone, 120, 130, vkRect, nullptr};
    a.DrawOptions = {mmBoth, true, 5000, true, 3000, false, true, zfHalf};

    ProfileIni ini{QString()};
    ini.SetText("[Other]\r\nkeep=1\r\n");
    ASSERT_TRUE(SaveToIni(a, &ini, "Map_parameters"));
    EXPECT_EQ(ini.ReadString("Map_parameters", "MapCol-Background", ""), "-2147483643");
    EXPECT_EQ(ini.ReadString("Map_parameters", "HintCol-BkGnd", ""), "-2147483625");
    EXPECT_EQ(ini.ReadString("Other", "keep", ""), "1");

    TMapOptions b;
    ASSERT_TRUE(LoadFromIni(b, &ini, "Map_parameters"));
    EXPECT_EQ(b.UseArrnd, false);
    EXPECT_EQ(b.MenuOptions.WorkMode, wmLeftPopup);
    EXPECT_FALSE(b.MenuOptions.ShowMouseMode);
    EXPECT_EQ(b.MenuOptions.ShowDefinedZoom, zdNothing);
    EXPECT_FALSE(b.Shortcuts.Active);
    EXPECT_EQ(b.Shortcuts.All(), a.Shortcuts.All());
    EXPECT_EQ(b.MapColors.Colours(), a.MapColors.Colours());
    EXPECT_FALSE(b.MapColors.Lighten);
    EXPECT_EQ(b.MapColors.TownGradient, [&] { auto c = a.MapColors; c.RebuildGradients(); return c.TownGradient; }());
    EXPECT_FALSE(b.Hints.Active);
    EXPECT_FALSE(b.Hints.Shadow);
    EXPECT_EQ(b.Hints.Colours(), a.Hints.Colours());
    EXPECT_EQ(b.ThumbOptions.Pos, MtpNone);
    EXPECT_EQ(b.ThumbOptions.Width, 120);
    EXPECT_EQ(b.ThumbOptions.Height, 130);
    EXPECT_EQ(b.ThumbOptions.ViewKind, vkRect);
    EXPECT_EQ(b.DrawOptions.MapMode, mmBoth);
    EXPECT_TRUE(b.DrawOptions.ShowBigTowns);
    EXPECT_EQ(b.DrawOptions.BigTown, 5000);
    EXPECT_TRUE(b.DrawOptions.FocusedOnSelection);
    EXPECT_EQ(b.DrawOptions.TownRadius, 3000);
    EXPECT_FALSE(b.DrawOptions.PenWidthProportional);
    EXPECT_TRUE(b.DrawOptions.ShowSelectionFilled);
    EXPECT_EQ(b.DrawOptions.ZoomFactor, zfHalf);
    EXPECT_FALSE(LoadFromIni(b, nullptr, "Map_parameters"));
    EXPECT_FALSE(SaveToIni(b, nullptr, "Map_parameters"));
}

// A section with some keys changes only those; a bad value keeps the current one.
TEST(MapOptions, PartialAndBadValuesKeepCurrent) {
    ProfileIni ini{QString()};
    ini.SetText("[Map_parameters]\r\nDraw-TownRadius=4000\r\nThumb-Pos=9\r\nThumb-Width=-5\r\n"
                "Draw-MapMode=abc\r\nMapCol-Pen=16777216\r\nMapCol-Brush=255\r\nSCT-Zoom=70000\r\n");
    TMapOptions o = TargetingPanelOptions();
    const TMapOptions before = o;
    LoadFromIni(o, &ini, "Map_parameters");
    EXPECT_EQ(o.DrawOptions.TownRadius, 4000);
    EXPECT_EQ(o.MapColors.Brush, 255u);
    EXPECT_EQ(o.ThumbOptions.Pos, before.ThumbOptions.Pos);
    EXPECT_EQ(o.ThumbOptions.Width, before.ThumbOptions.Width);
    EXPECT_EQ(o.DrawOptions.MapMode, before.DrawOptions.MapMode);
    EXPECT_EQ(o.MapColors.Pen, before.MapColors.Pen);
    EXPECT_EQ(o.Shortcuts.Zoom, before.Shortcuts.Zoom);
    EXPECT_EQ(o.UseArrnd, before.UseArrnd);
}

TEST(MapOptions, GradientEnds) {
    for (bool lighten : {true, false}) {
        TMapColors c;
        c.Lighten = lighten;
        c.StatsTowns = 0x0024C9FF;
        c.RebuildGradients();
        EXPECT_EQ(c.TownGradient[0], HLSToColor(ColorToHLS(0x0024C9FF).H, ColorToHLS(0x0024C9FF).L,
                                                ColorToHLS(0x0024C9FF).S));
        EXPECT_EQ(ColorToHLS(c.TownGradient[100]).L, lighten ? 215 : 50);
        std::vector<uint32_t> px;
        c.PaintGradient(true, 101, 2, px);
        EXPECT_EQ(px[0], c.TownGradient[0]);
        EXPECT_EQ(px[100], c.TownGradient[99]);  // round(100 * 100 / 101) = 99
        c.PaintGradient(false, 3, 3, px);
        EXPECT_EQ(px[8], c.DptGradient[0]);  // a square takes entry 0 everywhere
    }
}

TEST(MapOptions, ReferenceColoursAndAssign) {
    TMapOptions o = TargetingPanelOptions();
    o.MapColors.Background = 1;
    o.MapColors.ResetColours(false);
    EXPECT_EQ(o.MapColors.BrushSelected, 0x0024C9FFu);  // the panel's colours, its reference
    o.MapColors.ResetColours(true);
    EXPECT_EQ(o.MapColors.BrushSelected, 0x00FFDCDCu);
    EXPECT_EQ(o.MapColors.Reference, TMapColors::FactoryColours());
    o.Hints.SelText = 5;
    o.Hints.ResetColours(false);
    EXPECT_EQ(o.Hints.SelText, 0x00FF0000u);

    TMapOptions dst;
    dst.UseArrnd = false;
    dst.MultiSelect = true;
    TMapOptions src = TargetingPanelOptions();
    src.DrawOptions.BigTown = 77;
    dst.Assign(src);
    EXPECT_FALSE(dst.UseArrnd);
    EXPECT_TRUE(dst.MultiSelect);
    EXPECT_EQ(dst.DrawOptions.BigTown, 77);
    EXPECT_EQ(dst.MapColors.Reference, TMapColors::FactoryColours());
    EXPECT_EQ(TShortcuts::DefaultShortcut(4), 49259);
    EXPECT_EQ(TShortcuts::DefaultShortcut(14), 0);
}
