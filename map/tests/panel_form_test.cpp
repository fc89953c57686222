#include "control_fixture.h"
#include "map/geo_helpers.h"
#include "map/map_france_form.h"
#include "map/map_keys.h"
#include "map/map_options_form.h"
#include "map/map_thumbnail.h"
#include "map/town_lookup.h"
#include "foundation/testing/window_watch.h"

#include <QApplication>
#include <array>
#include <cctype>
#include <random>
#include <set>
#include <cstring>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <functional>

namespace {

struct Panel {
    QTemporaryDir dir, user;
    std::unique_ptr<TFormMapFrance> form;
    MemoryTownDB* db = nullptr;
    explicit Panel(bool townTable = true) {
        GeoFixture().Write(dir.path());
        if (townTable) {
            QFile f(dir.filePath("mm2I.dico"));
            f.open(QIODevice::WriteOnly);
            f.write("84-100\t01001\r\n84-101\t01002\r\n84-102\t01ZZZ\r\n");
        }
        form = std::make_unique<TFormMapFrance>(dir.path(), user.path());
        auto memory = std::make_unique<MemoryTownDB>();
        db = memory.get();
        db->Add(0x01001, "Alpha", "01", "01100", 900);
        db->Add(0x01002, "Beta", "01", "01200", 5000);
        db->Add(0x02001, "Gamma", "02", "02100", 300);
        form->UseTownDB(std::move(memory));
        form->PanelMap->resize(600, 450);
        form->FranceMap->Map.SetStatsActive(true);
    }
    TFranceMap& Map() { return form->FranceMap->Map; }
};

// The results map over the program's own tables: the shipped map, its
// region and town files and the postal dictionary.
struct ShippedPanel {
    QTemporaryDir user;
    const QString datas = QStringLiteral(KESTRAP_BIN_DIR "/Datas");
    TDicoCodePostaux dictionary{0, datas + "/Cat2/d3.dico", "Cat2\\d3"};
    TFormMapFrance form{datas + "/Geo", user.path()};
    ShippedPanel() {
        form.UseTownDB(std::make_unique<TCodePostauxDB>(&dictionary));
        form.FranceMap->Map.SetStatsActive(true);
    }
};

}  // namespace

TEST(MapPanel, StatisticsRoadGroupsHitsByTown) {
    Panel p;
    bool shown = false;
    p.form->OnShowResultsMap = [&] { shown = true; };
    const std::vector<TMapHitRow> results = {
        {"AAA", "FR", "84", "100"},  // chosen, Alpha
        {"aaa", "FR", "84", "100"},  // chosen (digests ignore case), Alpha again
        {"BBB", "FR", "84", "101"},  // not chosen
        {"AAA", "fr", "84", "101"},  // only "FR" counts
        {"CCC", "FR", "84", "999"},  // absent from the table
        {"CCC", "FR", "84", "102"},  // not a hexadecimal code: absent
        {"CCC", "DE", "BY", "1"},    {"CCC", "FR", "", "100"}};
    std::vector<std::array<int, 3>> progress;  // action, position, max
    size_t itemsAtEnd = 0;
    p.form->OnGroupProgress = [&](int action, int position, int max) {
        progress.push_back({action, position, max});
        if (action == 2) itemsAtEnd = p.Map().Stats.Items.size();
    };
    p.form->BeginStatsRows();
    p.form->AddStatsRow("aaa");
    p.form->AddStatsRow("CCC");
    p.form->EndStatsRows(results);
    // One step per results row, skipped or not; the progress ends once the towns are on the map.
    ASSERT_EQ(progress.size(), results.size() + 2);
    EXPECT_EQ(progress.front(), (std::array<int, 3>{0, 0, 8}));
    EXPECT_EQ(progress[3], (std::array<int, 3>{1, 3, 8}));
    EXPECT_EQ(progress[8], (std::array<int, 3>{1, 8, 8}));
    EXPECT_EQ(progress.back()[0], 2);
    EXPECT_EQ(itemsAtEnd, 1u);
    ASSERT_EQ(p.form->HitTowns().size(), 1u);
    const THitTownGroup& g = p.form->HitTowns().at("01001");
    EXPECT_EQ(g.Key, 0x01001u);
    EXPECT_EQ(g.Rows, (std::vector<int>{0, 1}));
    ASSERT_EQ(p.Map().Stats.Items.size(), 1u);
    EXPECT_EQ(p.Map().Stats.Items[0].Text, "ALPHA\xA4" "01");
    EXPECT_EQ(p.Map().Stats.Items[0].Level, 0);
    EXPECT_TRUE(shown);

    // Outside a begin/end span nothing happens; ClearAll empties everything.
    p.form->AddStatsRow("BBB");
    p.form->EndStatsRows(results);
    EXPECT_EQ(p.form->HitTowns().size(), 1u);
    p.form->ClearAll();
    EXPECT_TRUE(p.form->HitTowns().empty());
    EXPECT_EQ(p.Map().Stats.Count(), 0);
}

// The digest set against the plain algorithm (a set of upper-cased texts)
// on seeded random digests, case flipped at random and some never chosen:
// every results row lands in the same town group.
TEST(MapPanel, DigestSetGroupsAsThePlainSetDoes) {
    Panel p;
    std::mt19937 rng(20261);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto digest = [&] {
        std::string d(22, ' ');
        for (char& c : d) c = alphabet[rng() % alphabet.size()];
        return d;
    };
    auto flip = [&](std::string d) {
        for (char& c : d)
            if (rng() % 3 == 0) c = char(std::islower(uint8_t(c)) ? std::toupper(uint8_t(c)) : std::tolower(uint8_t(c)));
        return d;
    };
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> chosen, others;
        for (int i = 0; i < 150; ++i) chosen.push_back(digest());
        for (int i = 0; i < 150; ++i) others.push_back(digest());
        std::vector<TMapHitRow> results;
        for (int i = 0; i < 600; ++i) {
            const std::vector<std::string>& from = rng() % 2 ? chosen : others;
            results.push_back({flip(from[rng() % from.size()]), "FR", "84", rng() % 2 ? "100" : "101"});
        }
        std::set<std::string> plain;
        for (const std::string& d : chosen) plain.insert(UpperAZ(d));
        std::map<std::string, std::vector<int>> expected;
        for (int i = 0; i < int(results.size()); ++i)
            if (plain.count(UpperAZ(results[size_t(i)].Digest)))
                expected[results[size_t(i)].City == "100" ? "01001" : "01002"].push_back(i);

        p.form->BeginStatsRows();
        for (const std::string& d : chosen) p.form->AddStatsRow(flip(d));
        p.form->EndStatsRows(results);
        std::map<std::string, std::vector<int>> got;
        for (const auto& [code, group] : p.form->HitTowns()) got[code] = group.Rows;
        EXPECT_EQ(got, expected) << "round " << round;
        p.form->ClearAll();
    }
}

// Rows placed by postcode and town: the town is found in the postcode's
// list however its name is written; an unknown name falls back to the
// postcode's first town; a district the map lacks stands for its city; a
// town the map lacks places nothing.
TEST(MapPanel, PlacesFindTheirTownHoweverItIsWritten) {
    Panel p;
    p.db->Add(0x01002, "Bl\xE9rancourt", "01", "01100", 1300);
    p.db->Add(0x02001, "Saint-Aubin", "01", "01100", 400);
    p.db->Add(0x01003, "Ghost", "01", "01300", 10);  // not on the map
    p.db->Add(0x69383, "Lyon 3e Arrondissement", "69", "69003", 100);  // a district the map lacks
    p.db->Add(0x69123, "Lyon", "69", "69001", 500000);
    const struct {
        const char *postcode, *town, *shown;  // town as the stats show it, none: not placed
    } rows[] = {{"01100", "BL\xC9RANCOURT", "BL\xE9RANCOURT"}, {"01100", "BLERANCOURT", "BL\xE9RANCOURT"},
                {"01100", "bl\xE9rancourt ", "BL\xE9RANCOURT"}, {"01100", "SAINT AUBIN", "SAINT-AUBIN"},
                {"01100", "Saint-Aubin", "SAINT-AUBIN"},        {"01100", "Ailleurs", "ALPHA"},
                {"01300", "Ghost", nullptr},                    {"01300", "Autre", nullptr},
                {"69003", "Lyon", "LYON"}};
    for (const auto& r : rows) {
        p.form->ClearStats();
        const int placed = p.form->AddPlacesToStats({{r.postcode, r.town}});
        EXPECT_EQ(placed, r.shown ? 1 : 0) << r.town;
        ASSERT_EQ(p.Map().Stats.Items.size(), r.shown ? 1u : 0u) << r.town;
        if (r.shown) {
            EXPECT_EQ(p.Map().Stats.Items[0].Text.substr(0, std::strlen(r.shown) + 1), std::string(r.shown) + "\xA4") << r.town;
        }
    }
    // A town already on the map counts its new rows as placed.
    EXPECT_EQ(p.form->AddPlacesToStats({{"01100", "Alpha"}, {"01100", "ALPHA"}}), 2);
}

// The place a hit's details show names the town the map groups the hit
// under, by the same tables: the user's "mm2I.dico" in place of the map's
// when there is one, and the region that holds the town on the map (here
// not the one the hit's code names). A hit the map leaves off shows its
// region alone, a hit abroad its country in the interface language.
TEST(MapPanel, HitPlacesNameTheTownsTheMapGroups) {
    Panel p;
    auto write = [](const QString& path, const char* body) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    };
    write(p.dir.filePath("mmcc.dico"), "DE\tAllemagne\tGermany\r\nFR\tFrance\tFrance\r\n");
    write(p.dir.filePath("mmscc.dico"), "FR\t84\tAuvergne-Rh\xF4ne-Alpes\r\n");
    const std::vector<TMapHitRow> results = {{"A", "FR", "84", "100"}, {"B", "FR", "84", "999"},
                                             {"C", "FR", "84", "102"}, {"D", "FR", "84", "--"},
                                             {"E", "DE", "BY", "1"}};
    struct {
        bool userTable;
        const char* places[5];
    } cases[] = {
        {false, {"Alpha (Nord-Est)", "Auvergne-Rh\xF4ne-Alpes", "Auvergne-Rh\xF4ne-Alpes",
                 "Auvergne-Rh\xF4ne-Alpes", "Allemagne"}},
        // The user's table alone: its town for 999, none for 100.
        {true, {"Auvergne-Rh\xF4ne-Alpes", "Beta (Nord-Est)", "Auvergne-Rh\xF4ne-Alpes",
                "Auvergne-Rh\xF4ne-Alpes", "Allemagne"}},
    };
    for (const auto& c : cases) {
        if (c.userTable) write(p.user.filePath("mm2I.dico"), "84-999\t01002\r\n");
        p.form->GeoNames().Load(p.dir.path(), p.user.path());
        p.form->BeginStatsRows();
        for (const TMapHitRow& r : results) p.form->AddStatsRow(r.Digest);
        p.form->EndStatsRows(results);
        std::set<int> grouped;
        for (const auto& [code, group] : p.form->HitTowns()) grouped.insert(group.Rows.begin(), group.Rows.end());
        for (int i = 0; i < int(results.size()); ++i) {
            const TMapHitRow& r = results[size_t(i)];
            const std::string place = p.form->HitPlace(r.Country, r.Region, r.City, "fr");
            EXPECT_EQ(place, c.places[i]) << "row " << i << (c.userTable ? " with" : " without") << " the user's table";
            EXPECT_EQ(grouped.count(i) == 1, place.find(" (") != std::string::npos) << "row " << i;
        }
    }
    EXPECT_EQ(p.form->HitPlace("DE", "BY", "1", "us"), "Germany");
}

// Hits from an IP-range table that names regions and towns, over the
// program's own data: the town the details name is the town the map draws,
// the one of the region named (region 11 is Île-de-France, departement 11
// is Aude).
TEST(MapPanel, TownsNamedWithTheirRegionAreDrawnThere) {
    ShippedPanel shipped;
    TFormMapFrance& form = shipped.form;
    TFranceMap& map = form.FranceMap->Map;
    ASSERT_TRUE(map.IsLoaded());
    const std::vector<TMapHitRow> results = {{"A", "FR", "\xCEle-de-France", "Villepinte"},
                                             {"A", "FR", "\xCEle-de-France", "Saint-Denis"},
                                             {"A", "FR", "11", "Villepinte"},
                                             {"A", "FR", "Occitanie", "Villepinte"},
                                             // A village the map's town file does not hold.
                                             {"A", "FR", "Occitanie", "Saint-Denis"}};
    form.BeginStatsRows();
    form.AddStatsRow("A");
    form.EndStatsRows(results);
    std::map<std::string, std::vector<int>> groups;
    for (const auto& [code, group] : form.HitTowns()) groups[code] = group.Rows;
    EXPECT_EQ(groups, (std::map<std::string, std::vector<int>>{
                          {"11339", {4}}, {"11434", {3}}, {"93066", {1}}, {"93078", {0, 2}}}));
    // The towns told "on the map" are those it draws.
    EXPECT_EQ(form.HitTownsOnMap(), 3);
    std::set<std::string> drawn;
    for (const TStatsItem& item : map.Stats.Items) drawn.insert(item.Text);
    EXPECT_EQ(drawn, (std::set<std::string>{"VILLEPINTE\xA4" "93", "SAINT-DENIS\xA4" "93", "VILLEPINTE\xA4" "11"}));
    EXPECT_EQ(form.HitPlace("FR", "\xCEle-de-France", "Villepinte", "fr"), "Villepinte (\xCEle-de-France)");
    EXPECT_EQ(form.HitPlace("FR", "11", "Saint-Denis", "fr"), "Saint-Denis (\xCEle-de-France)");
    EXPECT_EQ(form.HitPlace("FR", "76", "Villepinte", "fr"), "Villepinte (Occitanie)");
}

// One lookup places a hit on the map, counts it among the towns shown and
// names it in its details. Over the program's tables, for departement
// numbers that no region shares, region codes (which come before the
// departement of the same number), names and the overseas: the town the map
// draws a hit on is the town its details name, in the area that holds it.
TEST(MapPanel, TheMapAndTheDetailsNameTheSameTown) {
    ShippedPanel shipped;
    TFormMapFrance& form = shipped.form;
    TFranceMap& map = form.FranceMap->Map;
    ASSERT_TRUE(map.IsLoaded());
    const struct {
        const char *region, *city, *code, *place;
    } cases[] = {
        // Departement numbers no region has.
        {"82", "Valence", "82186", "Valence (Tarn-et-Garonne)"},
        {"26", "Valence", "26362", "Valence (Dr\xF4me)"},
        {"2a", "Ajaccio", "2A004", "Ajaccio (Corse-du-Sud)"},
        // Region codes, and the departement of the same number after them.
        {"84", "Valence", "26362", "Valence (Auvergne-Rh\xF4ne-Alpes)"},
        {"11", "Villepinte", "93078", "Villepinte (\xCEle-de-France)"},
        {"11", "Saint-Denis", "93066", "Saint-Denis (\xCEle-de-France)"},
        {"04", "Saint-Denis", "97411", "Saint-Denis (La R\xE9union)"},
        {"04", "Angles", "04007", "Angles (Alpes-de-Haute-Provence)"},  // not the larger one of Vend\xE9e
        {"94", "P\xE9rigny", "94056", "P\xE9rigny (Val-de-Marne)"},
        // Names.
        {"Tarn-et-Garonne", "Valence", "82186", "Valence (Tarn-et-Garonne)"},
        {"\xCEle-de-France", "Saint-Denis", "93066", "Saint-Denis (\xCEle-de-France)"},
        {"Aude", "Villepinte", "11434", "Villepinte (Aude)"},
        {"IDF", "Villepinte", "93078", "Villepinte (\xCEle-de-France)"},
        // The overseas, by their departement's number and their region's name.
        {"974", "Saint-Denis", "97411", "Saint-Denis (La R\xE9union)"},
        {"La R\xE9union", "Saint-Pierre", "97416", "Saint-Pierre (La R\xE9union)"},
        // A town only outside the place named: the area that holds it.
        {"Bretagne", "Saint-Pierre", "97416", "Saint-Pierre (La R\xE9union)"},
        {"Atlantis", "Valence", "26362", "Valence (Auvergne-Rh\xF4ne-Alpes)"},
        // A town given by its GeoNames code; none found.
        {"11", "2967245", "91691", "Yerres (\xCEle-de-France)"},
        {"11", "Nowhere", "", "Nowhere (\xCEle-de-France)"},
        {"82", "--", "", "Tarn-et-Garonne"},
    };
    std::vector<TMapHitRow> results;
    for (const auto& c : cases) results.push_back({"A", "FR", c.region, c.city});
    form.BeginStatsRows();
    form.AddStatsRow("A");
    form.EndStatsRows(results);
    std::map<int, std::string> placed;  // results row -> the town of its group
    for (const auto& [code, group] : form.HitTowns())
        for (int row : group.Rows) placed[row] = code;
    std::set<std::string> drawn;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.region) + " / " + c.city);
        EXPECT_EQ(placed.count(i) ? placed[i] : std::string(), c.code);
        EXPECT_EQ(form.HitPlace("FR", c.region, c.city, "fr"), c.place);
        if (*c.code && map.Data.Communes.FindByKey(TownKeyOf(c.code)) >= 0) drawn.insert(c.code);
    }
    // The towns told "on the map" are the towns drawn.
    EXPECT_GE(drawn.size(), 10u);
    EXPECT_EQ(form.HitTownsOnMap(), int(drawn.size()));
    EXPECT_EQ(map.Stats.Items.size(), drawn.size());
}

// The results map looks each distinct (region, town) pair of a download up
// once. Over seeded random hits on the program's tables (towns by name with
// their departement's number, their region, another place or none, by
// GeoNames code, unknown, in upper case, without a field; chosen recipients
// or not), every hit is grouped under the town the plain lookup gives it.
TEST(MapPanel, EachPlaceLookedUpOnceGroupsAsEachHitLookedUp) {
    ShippedPanel shipped;
    TFormMapFrance& form = shipped.form;
    const TDicoCodePostaux& dictionary = shipped.dictionary;
    const TGeoNames& geo = form.GeoNames();
    std::mt19937 random(20261217);
    auto pick = [&](const auto& list) -> const auto& { return list[random() % std::size(list)]; };

    // Places: 400 towns of the dictionary, each named in several ways.
    std::vector<std::pair<std::string, std::string>> places = {
        {"11", "2967245"}, {"\xCEle-de-France", "2967245"}, {"11", "9999999"}, {"82", "--"}, {"", "Valence"}, {"84", ""}};
    const char* const otherRegions[] = {"11", "84", "04", "Atlantis", "IDF", "Occitanie", "2a", "974"};
    for (int i = 0; i < 400; ++i) {
        TRow* row = dictionary.ByCode[random() % dictionary.ByCode.size()];
        const std::string town = dictionary.Field(row, dictionary.ColVilleInsee);
        const std::string departement = dictionary.Field(row, dictionary.ColDepartement);
        const TGeoTown drawn = geo.HitTown(departement, town, form.TownDB());
        std::string upper = town;
        for (char& c : upper) c = char(std::toupper(uint8_t(c)));
        places.push_back({departement, town});
        places.push_back({drawn.Area, town});
        places.push_back({pick(otherRegions), town});
        places.push_back({departement, upper});
    }
    std::vector<TMapHitRow> results;
    for (int i = 0; i < 20000; ++i) {
        const auto& [region, city] = pick(places);
        results.push_back({"r" + std::to_string(random() % 50), random() % 20 ? "FR" : "DE", region, city});
    }
    form.BeginStatsRows();
    for (int r = 0; r < 40; ++r) form.AddStatsRow("r" + std::to_string(r));
    form.EndStatsRows(results);

    std::map<std::string, std::vector<int>> expected, grouped;
    for (int i = 0; i < int(results.size()); ++i) {
        const TMapHitRow& r = results[size_t(i)];
        if (std::stoi(r.Digest.substr(1)) >= 40 || r.Country != "FR" || r.Region.empty() || r.City.empty()) continue;
        const std::string code = geo.HitTown(r.Region, r.City, form.TownDB()).Code;
        if (!code.empty()) expected[code].push_back(i);
    }
    for (const auto& [code, group] : form.HitTowns()) {
        grouped[code] = group.Rows;
        EXPECT_EQ(group.Key, TownKeyOf(code)) << code;
    }
    EXPECT_GT(expected.size(), 300u);
    EXPECT_TRUE(grouped == expected) << grouped.size() << " towns grouped, " << expected.size() << " looked up one by one";
}

TEST(MapPanel, WithoutTownTableTheMapIsStillShown) {
    Panel p(false);
    int shown = 0, progress = 0;
    p.form->OnShowResultsMap = [&] { ++shown; };
    p.form->OnGroupProgress = [&](int, int, int) { ++progress; };
    p.form->BeginStatsRows();
    p.form->AddStatsRow("AAA");
    p.form->EndStatsRows({{"AAA", "FR", "84", "100"}});
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(progress, 0);
    EXPECT_TRUE(p.form->HitTowns().empty());
    EXPECT_EQ(p.Map().Stats.Items.size(), 0u);
}

TEST(MapPanel, MarkingFollowsDepartementsAndWidenings) {
    Panel p;
    TFranceMap& m = p.Map();
    m.SetStatsActive(false);  // with statistics on, widenings keep only the towns that have some
    m.SetSelectionMode(smRadiusDragNDrop);
    m.SelectPlace(nullptr, m.Data.Communes.FindByKey(0x01001));
    m.SetRadius(20);  // Beta lies 15 km away, Gamma 30 km
    m.Selections.Departements.push_back(3);  // "03", as a restored view holds it beside the town
    ASSERT_EQ(m.Selections.Departements, std::vector<int>{3});

    const TFormMapFrance::TTarget t = p.form->Target();
    const struct {
        const char *postcode, *town;
        bool tagged;
    } rows[] = {{"03100", "Montlucon", true}, {"01100", "Alpha", true}, {"01200", "BETA", true},
                {"02100", "Gamma", false},    {"01100", "", true},        {"", "alpha", true},
                {"01300", "Gamma", false},    {"", "", false},            {"2A004", "Ajaccio", false},
                {"01 100", "Alpha", true}};
    for (const auto& r : rows) EXPECT_EQ(t.Matches(r.postcode, r.town), r.tagged) << r.postcode << " " << r.town;

    m.SetRadius(1);  // no widening: Beta is no longer in the selection
    EXPECT_FALSE(p.form->Target().Matches("01200", "Beta"));
    EXPECT_TRUE(p.form->Target().Matches("01100", "Alpha"));
}

TEST(MapPanel, OptionsIniAndToolbar) {
    Panel p;
    TMapOptions o = p.Map().Options;
    o.DrawOptions.TownRadius = 4500;
    o.MapColors.Background = kSystemColour + 5;
    p.form->FranceMap->ApplyOptions(o);
    p.form->SaveOptions("Options.Ini");
    Panel q;
    q.form->UserFolder = p.user.path();
    q.form->LoadOptions("Options.Ini");
    EXPECT_EQ(q.Map().Options.DrawOptions.TownRadius, 4500);
    EXPECT_EQ(q.Map().Options.MapColors.Background, kSystemColour + 5);

    q.form->PopulationEntries[5]->trigger();  // "> 5000 habitants"
    EXPECT_EQ(q.Map().PopulationThreshold, 5000);
    int checked = 0;
    for (QAction* a : q.form->PopulationEntries) checked += a->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(q.form->PopulationEntries[5]->isChecked());

    q.form->SelDpt->trigger();
    EXPECT_TRUE(q.form->MultiSelect->isEnabled());
    q.form->ModeZoom->trigger();
    q.form->SyncToolbar();
    EXPECT_FALSE(q.form->SelTown->isChecked() || q.form->SelDpt->isChecked() || q.form->SelRgn->isChecked());
}

// The "Carte" drop-down frames the entry the user chose: the regions, their
// departements and the overseas departements share a tag each, so an entry
// found by its tag alone framed the first region of the file every time.
TEST(MapPanel, CarteMenuFramesTheEntryChosen) {
    QTemporaryDir user;
    TFormMapFrance form(QString::fromStdString(ShippedGeoFolder()), user.path());
    form.PanelMap->resize(800, 600);
    TFranceMap& map = form.FranceMap->Map;
    ASSERT_TRUE(map.IsLoaded());
    ASSERT_EQ(map.Options.MenuOptions.ShowDefinedZoom, zdRgnAndDptAndDom);
    const auto framedBy = [&](int area) {
        map.ZoomToArea(area);
        const TViewState v = map.GetViewState();
        map.ZoomToArea(-1);
        return v;
    };
    const auto same = [](const TViewState& a, const TViewState& b) {
        return a.Scale == b.Scale && a.Offset == b.Offset && a.Origin.X == b.Origin.X && a.Origin.Y == b.Origin.Y;
    };
    // The entries as the user reaches them: the drop-down opened, then its submenus.
    Q_EMIT form.CarteMenu->aboutToShow();
    const auto submenu = [](QMenu* in, const QString& title) -> QMenu* {
        for (QAction* a : in->actions())
            if (a->menu() && a->text() == title) return a->menu();
        return nullptr;
    };
    const QString regionTitle = QString::fromLatin1(map.Menu.Items[map.Menu.Items.size() - 2].Caption.c_str());
    const QString overseasTitle = QString::fromLatin1(map.Menu.Items.back().Caption.c_str());
    QMenu* regions = submenu(form.CarteMenu, regionTitle);
    QMenu* overseas = submenu(form.CarteMenu, overseasTitle);
    ASSERT_TRUE(regions && overseas);
    const QList<QAction*> regionEntries = regions->actions();
    ASSERT_GE(regionEntries.size(), 3);
    for (const int r : {1, int(regionEntries.size()) - 1}) {
        SCOPED_TRACE(r);
        QMenu* region = regionEntries[r]->menu();
        ASSERT_NE(region, nullptr);
        // "Recadrer": the region itself.
        const TViewState regionView = framedBy(103 + r);
        region->actions().first()->trigger();
        EXPECT_TRUE(same(map.GetViewState(), regionView));
        // Its last departement, by the code in its caption.
        const QString caption = region->actions().last()->text();
        const QString code = caption.section(u'(', -1).section(u')', 0, 0);
        const TViewState dptView = framedBy(TGeoRegions::DepartementOrdinal(code.toStdString()));
        region->actions().last()->trigger();
        EXPECT_TRUE(same(map.GetViewState(), dptView)) << caption.toStdString();
        EXPECT_FALSE(same(regionView, dptView));
    }
    // The overseas departements: the second one, not the first.
    ASSERT_GE(overseas->actions().size(), 2);
    const TViewState second = framedBy(98);
    overseas->actions()[1]->trigger();
    EXPECT_TRUE(same(map.GetViewState(), second));
    EXPECT_FALSE(same(second, framedBy(97)));
}

TEST(MapPanel, ExportWritesPictures) {
    Panel p;
    for (const char* name : {"map.png", "map.svg", "map.pdf"}) {
        QString error;
        const QString file = p.user.filePath(name);
        ASSERT_TRUE(p.form->ExportPicture(file, error)) << name;
        EXPECT_GT(QFileInfo(file).size(), 200) << name;
    }
    QImage img(p.user.filePath("map.png"));
    EXPECT_FALSE(img.isNull());
    QString error;
    EXPECT_FALSE(p.form->ExportPicture("/nonexistent/folder/map.png", error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(MapOptionsDialog, PagesApplyCancelAndBadPopulation) {
    Panel p;
    TFrancePanel& panel = *p.form->FranceMap;
    panel.show();
    {
        TMapOptionsForm form;
        form.Prepare(panel, 54, 1);
        std::vector<QString> visible;
        for (int i = 0; i < form.Pages->count(); ++i)
            if (form.Pages->isTabVisible(i)) visible.push_back(form.Pages->tabText(i));
        EXPECT_EQ(visible, (std::vector<QString>{"Carte", "Vignette", "Etiquettes", "Clavier"}));
        EXPECT_EQ(form.Pages->currentWidget(), form.MapTab);
        EXPECT_EQ(form.MapColorTypeCombo->count(), 14);  // "Villes" stays
    }
    {
        TMapOptionsForm form;
        form.Prepare(panel, 0, 0);
        EXPECT_EQ(form.MapColorTypeCombo->count(), 13);  // the statistics page edits "Villes"
        EXPECT_EQ(form.Pages->currentWidget(), form.StatsTab);
    }

    const TMapOptions before = panel.Map.Options;
    TMapOptionsForm form;
    form.Prepare(panel, 54, 1);
    form.MapThumbPosCombo->setCurrentIndex(MtpBottomLeft);
    form.ThumbSizeUpDown->setValue(120);
    form.TownRadiusTrackBar->setValue(5);
    EXPECT_TRUE(form.TownRadiusLabel->text().contains(QLocale().toString(2.5, 'f', 1)));
    ASSERT_TRUE(form.ApplyEdits());
    EXPECT_EQ(panel.Map.Options.ThumbOptions.Pos, MtpBottomLeft);
    EXPECT_EQ(panel.Map.Options.DrawOptions.TownRadius, 2500);
    EXPECT_EQ(panel.Thumbnail()->geometry(), QRect(0, panel.height() - 120, 120, 120));
    form.RestoreMap();
    EXPECT_EQ(panel.Map.Options.ThumbOptions.Pos, before.ThumbOptions.Pos);
    EXPECT_EQ(panel.Map.Options.ThumbOptions.Width, before.ThumbOptions.Width);
    EXPECT_EQ(panel.Map.Options.DrawOptions.TownRadius, before.DrawOptions.TownRadius);

    // A hosted thumbnail has no place or size to edit; OK keeps them and the host.
    {
        QWidget host;
        panel.Map.Options.ThumbOptions.Parent = &host;
        TMapOptionsForm hosted;
        hosted.Prepare(panel, 54, 1);
        EXPECT_TRUE(hosted.MapThumbPosCombo->isHidden());
        EXPECT_TRUE(hosted.ThumbSizeUpDown->isHidden());
        EXPECT_FALSE(hosted.MapThumbViewKindCombo->isHidden());
        hosted.MapThumbViewKindCombo->setCurrentIndex(vkRect);
        ASSERT_TRUE(hosted.ApplyEdits());
        EXPECT_EQ(panel.Map.Options.ThumbOptions.Pos, before.ThumbOptions.Pos);
        EXPECT_EQ(panel.Map.Options.ThumbOptions.ViewKind, vkRect);
        EXPECT_EQ(panel.Thumbnail()->parentWidget(), &host);
        hosted.RestoreMap();
        panel.Map.Options.ThumbOptions.Parent = nullptr;
        panel.PlaceThumbnail();
        EXPECT_EQ(panel.Thumbnail()->parentWidget(), &panel);
    }

    // A population that is not a number: nothing reaches the map.
    TMapOptionsForm bad;
    bad.Prepare(panel, 54, 1);
    bad.TownRadiusTrackBar->setValue(8);
    bad.BigTownPopulationEdit->setText("beaucoup");
    {
        TWindowWatch boxes(CloseEach());
        EXPECT_FALSE(bad.ApplyEdits());
        EXPECT_EQ(boxes.Count(), 1) << "the box that says so";
    }
    EXPECT_EQ(panel.Map.Options.DrawOptions.TownRadius, before.DrawOptions.TownRadius);

    // Keys pressed in the shortcut edit become the selected action's shortcut.
    TMapOptionsForm keys;
    keys.Prepare(panel, 16, 4);
    keys.ShortcutDescCombo->setCurrentIndex(4);
    QTest::keyClick(keys.ShortcutEdit, Qt::Key_Plus, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier);
    EXPECT_EQ(keys.Working.Shortcuts.ZoomPlus, 49259);
    EXPECT_EQ(keys.ShortcutEdit->text(), "Ctrl + Alt + Plus (PAVE NUM.)");
}

TEST(MapOptionsDialog, ShortcutTexts) {
    const std::pair<uint16_t, const char*> cases[] = {
        {16384, "Ctrl"},   {32768, "Alt"},       {8192, "Maj"},          {49259, "Ctrl + Alt + Plus (PAVE NUM.)"},
        {49261, "Ctrl + Alt + Moins (PAVE NUM.)"}, {112, "F1"},          {135, "F24"},
        {13, "Entrée"},    {16420, "Ctrl + Origine"}, {16419, "Ctrl + Fin"}, {46, "Suppr"}, {32, "Espace"},
        {0x2000 | 65, "Maj + A"}, {99, "3"},      {0x6000 | 48, "Maj + Ctrl + 0"}, {0, ""}};
    for (auto [word, text] : cases) EXPECT_EQ(TMapOptionsForm::ShortcutText(word), QString::fromUtf8(text)) << word;
}

// A label that goes leaves nothing of itself on the screen. Brest, found by
// the search box and taken with Return, shows its label west of Brittany; a
// click on another town takes it away. Once the window has painted what the
// map asked for, the screen where the label stood (its frame, whose smoothed
// edges reach past the box, and its shadow included) is what a fresh drawing
// of the map shows there.
TEST(MapPanel, ARemovedLabelLeavesNothingBehind) {
    QTemporaryDir user;
    TFormMapFrance form(QString::fromStdString(ShippedGeoFolder()), user.path());
    auto db = std::make_unique<MemoryTownDB>();
    db->Add(0x29019, "Brest", "29", "29200", 139000);
    db->Add(0x29232, "Quimper", "29", "29000", 63000);
    form.UseTownDB(std::move(db));
    QWidget* window = form.PanelMap;
    window->resize(900, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    TFrancePanel* panel = form.FranceMap;
    TFranceMap& map = panel->Map;
    ASSERT_TRUE(map.Options.Hints.Active);

    // The screen as the window last painted it, and the paints that reach it.
    int paints = 0;
    struct TPaintCounter : QObject {
        int& Count;
        explicit TPaintCounter(int& count) : Count(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++Count;
            return false;
        }
    } counter(paints);
    panel->installEventFilter(&counter);
    const auto paintedAfter = [&](const std::function<void()>& act) {
        const int before = paints;
        act();
        return QTest::qWaitFor([&] { return paints > before; }, 5000);
    };
    const auto screen = [&] {
        const QPoint at = panel->mapTo(window, QPoint(0, 0));
        return window->screen()->grabWindow(window->winId(), at.x(), at.y(), panel->width(), panel->height()).toImage();
    };

    ASSERT_TRUE(paintedAfter([&] {
        QTest::keyClicks(form.SeekEdit, "Brest");
        QTest::keyClick(form.SeekEdit, Qt::Key_Return);
    }));
    const int64_t brest = map.Data.Communes.FindByKey(0x29019);
    ASSERT_GE(brest, 0);
    ASSERT_EQ(map.CurrentTown(), brest);
    QRect box;
    for (const TLabelEntry& e : map.HintLabels->Entries)
        if (e.Kind == 0 && e.Key == brest) box = e.Box;
    ASSERT_FALSE(box.isEmpty());
    const QImage shown = screen();

    const int64_t quimper = map.Data.Communes.FindByKey(0x29232);
    ASSERT_GE(quimper, 0);
    const QPoint town = map.MapToScreen(map.TownPoint(quimper));
    ASSERT_TRUE(panel->rect().contains(town));
    ASSERT_TRUE(paintedAfter([&] { QTest::mouseClick(panel, Qt::LeftButton, {}, town); }));
    ASSERT_EQ(map.CurrentTown(), quimper);
    for (const TLabelEntry& e : map.HintLabels->Entries)
        ASSERT_FALSE(e.Kind == 0 && e.Key == brest) << "Brest's label is still listed";

    const QImage after = screen();
    const QImage fresh = panel->grab().toImage().convertToFormat(after.format());
    ASSERT_EQ(after.size(), fresh.size());
    // Where the label stood, with a margin wider than its pen and its shadow.
    const int shadow = int(std::lround(50000.0 / map.Scale));
    const QRect area = box.adjusted(-4, -4, shadow + 4, shadow + 4).intersected(panel->rect());
    int changed = 0, left = 0;
    QPoint first(-1, -1);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            if (shown.pixel(x, y) != fresh.pixel(x, y)) ++changed;
            if (after.pixel(x, y) != fresh.pixel(x, y)) {
                if (!left++) first = QPoint(x, y);
            }
        }
    EXPECT_GT(changed, box.width());  // the label was on the screen
    EXPECT_EQ(left, 0) << "pixels of the removed label left, the first at " << first.x() << "," << first.y()
                       << " (its box " << box.left() << "," << box.top() << " " << box.width() << "x" << box.height()
                       << ")";
}
