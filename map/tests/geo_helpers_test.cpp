#include "map/geo_helpers.h"
#include "map/geo_stream.h"

#include <gtest/gtest.h>

TEST(GeoHelpers, NormaliseTownName) {
    struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"Villeneuve-l\xE8s-Avignon", "VILLENEUVE LES AVIGNON"},
        {"Montigny-lez-Arras", "MONTIGNY LES ARRAS"},
        // 0xFF has no upper case in the a .. z rule and no plain letter: it stays.
        {"L'Ha\xFF-les-Roses", "L HA\xFF LES ROSES"},
        // only the first double space is folded
        {"A  B  C", "A B  C"},
        {"\xC7\xE0 \xC9t\xE9 \xCEle \xD4 \xDB", "CA ETE ILE O U"},
        {"C\xA7ur", "COEUR"},
    };
    for (auto& r : rows) EXPECT_EQ(NormaliseTownName(r.in), r.out) << r.in;
}

TEST(GeoHelpers, FieldsAndLists) {
    std::string f = "unchanged";
    EXPECT_TRUE(GetField("a\t\tc", '\t', 2, f));
    EXPECT_EQ(f, "c");
    EXPECT_TRUE(GetField("a\t\tc", '\t', 1, f, true));
    EXPECT_EQ(f, "c");
    f = "unchanged";
    EXPECT_FALSE(GetField("a\tb", '\t', 5, f));
    EXPECT_EQ(f, "unchanged");
    std::vector<std::string> list{"old"};
    SplitToList("a;b;", ';', list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    SplitToList("a;;b", ';', list, true);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    std::string name = "Paris (Tous Arrondissements)";
    ReplaceText(name, " (tous arrondissements)", "");
    EXPECT_EQ(name, "Paris");
    EXPECT_EQ(TrimChar('x', "xxabxx"), "ab");
    EXPECT_EQ(TrimLeftChar('x', "xxab"), "ab");
    EXPECT_EQ(TrimRightChar('x', "abxx"), "ab");
    EXPECT_TRUE(AllDigits(""));
    EXPECT_FALSE(AllDigits("12a"));
    EXPECT_EQ(WithTrailingBackslash(""), "\\");
    EXPECT_EQ(WithTrailingBackslash("a\\"), "a\\");
    EXPECT_EQ(NumberAt(3, "K<1500 P>3"), 1500);
    EXPECT_EQ(NumberAt(3, "K<42"), 42);
    EXPECT_THROW(NumberAt(3, "K<12x"), EConvertError);
}

TEST(GeoHelpers, Geometry) {
    EXPECT_EQ(Distance({0, 0}, {3, 4}), 5);
    EXPECT_EQ(Distance({0, 0}, {1, 1}), 1);
    TGeoPolygon sq{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(PointInPolygon(sq, 5, 5));
    EXPECT_TRUE(PointInPolygon(sq, 5, 0));    // edge with the smaller Y: inside
    EXPECT_FALSE(PointInPolygon(sq, 5, 10));  // edge with the larger Y: outside
    EXPECT_FALSE(PointInPolygon(sq, 11, 5));
    EXPECT_FALSE(PointInPolygon({}, 0, 0));
}

TEST(GeoHelpers, HueLightnessSaturation) {
    struct {
        uint32_t color;
        THLS hls;
    } rows[] = {
        {0x000000, {0, 0, 0}},        {0xFFFFFF, {0, 240, 0}},      {0x0000FF, {0, 120, 240}},
        {0x00FF00, {80, 120, 240}},   {0xFF0000, {159, 120, 240}},  {0x808080, {0, 120, 0}},
    };
    for (auto& r : rows) {
        THLS h = ColorToHLS(r.color);
        EXPECT_EQ(h.H, r.hls.H) << std::hex << r.color;
        EXPECT_EQ(h.L, r.hls.L) << std::hex << r.color;
        EXPECT_EQ(h.S, r.hls.S) << std::hex << r.color;
        // Hues on the 239 scale do not all come back exactly; greys and red do.
        if (h.S == 0 || h.H == 0) {
            EXPECT_EQ(HLSToColor(h.H, h.L, h.S), r.color) << std::hex << r.color;
        }
    }
    EXPECT_EQ(ColorToHLS(LightenColor(0x000000, 50, 240)).L, 120);
    EXPECT_EQ(LightenColor(0x000000, 50, 240), 0x808080u);
    EXPECT_EQ(DarkenColor(0xFFFFFF, 100, 0), 0x000000u);
}

TEST(GeoHelpers, DepartementOrdinal) {
    struct {
        const char* code;
        int ordinal;
    } rows[] = {{"01", 1},  {"19", 19}, {"21", 20},  {"29", 28},  {"2A", 29},  {"2b", 30},
                {"30", 31}, {"95", 96}, {"971", 97}, {"974", 100}, {"976", 102}};
    for (auto& r : rows) EXPECT_EQ(TGeoRegions::DepartementOrdinal(r.code), r.ordinal) << r.code;
}

TEST(GeoHelpers, CellQuery) {
    auto q = TCellQuery::Parse("p>5000 k<1000000");
    EXPECT_EQ(q.PopAtLeast, 5000);
    EXPECT_EQ(q.Radius, 1000000);
    EXPECT_EQ(q.PopBelow, -1);
    EXPECT_FALSE(q.Turn);
    EXPECT_TRUE(TCellQuery::Parse("TURN").Turn);
}
