// The map of France on the shipped data: loading the folder, painting the
// whole map and a zoomed view, the town under a click and a 50 km widening;
// and the results map placing 100,000 hits given by town code or by town
// name, beside the same hits each looked up from scratch.
#include "map/france_map.h"
#include "map/map_france_form.h"
#include "map/town_lookup.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <set>

namespace {

const std::string kGeo = std::string(KESTRAP_SOURCE_DIR) + "/data/Geo";

TFranceMap& LoadedMap() {
    static TFranceMap map;
    static bool loaded = [] {
        std::string error;
        map.SetClientSize(1000, 800);
        map.Options.DrawOptions.FocusedOnSelection = false;
        return map.SetDatasPath(kGeo, error);
    }();
    (void)loaded;
    return map;
}

void BM_LoadFolder(benchmark::State& state) {
    for (auto _ : state) {
        TGeoData data;
        std::string error;
        benchmark::DoNotOptimize(data.Load(kGeo, error));
    }
}
BENCHMARK(BM_LoadFolder)->Unit(benchmark::kMillisecond);

void BM_PaintWholeMap(benchmark::State& state) {
    TFranceMap& map = LoadedMap();
    map.FitWholeMap(true);
    map.Options.DrawOptions.MapMode = TMapMode(state.range(0));
    QImage img(1000, 800, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        map.Paint(p, img.rect(), img.rect(), true);
    }
}
BENCHMARK(BM_PaintWholeMap)->Arg(mmDepartements)->Arg(mmBoth)->Unit(benchmark::kMillisecond);

void BM_PaintZoomed(benchmark::State& state) {
    TFranceMap& map = LoadedMap();
    map.Options.DrawOptions.MapMode = mmDepartements;
    map.ZoomToArea(TGeoRegions::DepartementOrdinal("69"));
    QImage img(1000, 800, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        map.Paint(p, img.rect(), img.rect(), true);
    }
}
BENCHMARK(BM_PaintZoomed)->Unit(benchmark::kMillisecond);

void BM_TownUnderClick(benchmark::State& state) {
    TFranceMap& map = LoadedMap();
    for (auto _ : state) benchmark::DoNotOptimize(map.FindTownAt({-4800000, -26200000}));
}
BENCHMARK(BM_TownUnderClick);

void BM_Widening50km(benchmark::State& state) {
    TFranceMap& map = LoadedMap();
    int64_t lyon = map.Data.Communes.FindByKey(0x69123);
    map.SelectPlace(nullptr, lyon);
    for (auto _ : state) {
        map.SetRadius(1);
        map.SetRadius(50);
        benchmark::DoNotOptimize(map.RadiusTowns.size());
    }
    state.counters["towns"] = double(map.RadiusTowns.size());
}
BENCHMARK(BM_Widening50km)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- hits on the results map
// The program's own tables, as it reads them from its "Datas" folder.
const QString kDatas = QStringLiteral(KESTRAP_BIN_DIR "/Datas");
constexpr int kHits = 100000, kRecipients = 30000;
enum THitKind { hkByCode, hkByName };

struct TMapHits {
    TDicoCodePostaux Dictionary{0, kDatas + "/Cat2/d3.dico", "Cat2\\d3"};
    QTemporaryDir User;
    TFormMapFrance Form{kDatas + "/Geo", User.path()};
    TMapHits() { Form.UseTownDB(std::make_unique<TCodePostauxDB>(&Dictionary)); }
};

// Made at first use, freed before the application ends.
std::unique_ptr<TMapHits> gMapHits;
TMapHits& MapHits() {
    if (!gMapHits) gMapHits = std::make_unique<TMapHits>();
    return *gMapHits;
}

// `distinct` (region, town) pairs as hits name them: GeoNames codes that
// "mm2I.dico" lists, drawn at random; or the most populated towns of the
// postcode dictionary (where hits come from), by name with their departement.
std::vector<std::pair<std::string, std::string>> Places(THitKind kind, int distinct, std::mt19937& random) {
    std::vector<std::pair<std::string, std::string>> places;
    if (kind == hkByCode) {
        QFile f(kDatas + "/Geo/mm2I.dico");
        if (!f.open(QIODevice::ReadOnly)) return places;
        bool rows = false;
        while (!f.atEnd()) {
            const std::string line = f.readLine().trimmed().toStdString();
            if (!rows) {
                rows = line.empty();  // after the table definition
                continue;
            }
            const size_t dash = line.find('-'), tab = line.find('\t');
            if (dash != std::string::npos && tab != std::string::npos && dash < tab)
                places.push_back({line.substr(0, dash), line.substr(dash + 1, tab - dash - 1)});
        }
        std::shuffle(places.begin(), places.end(), random);
    } else {
        TDicoCodePostaux& d = MapHits().Dictionary;
        std::vector<std::pair<int, std::pair<std::string, std::string>>> towns;
        std::set<std::string> seen;
        for (TRow* row : d.ByCode)
            if (seen.insert(d.Field(row, d.ColCodeInsee)).second)
                towns.push_back({std::atoi(d.Field(row, d.ColPopulation).c_str()),
                                 {d.Field(row, d.ColDepartement), d.Field(row, d.ColVilleInsee)}});
        std::stable_sort(towns.begin(), towns.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& town : towns) places.push_back(town.second);
    }
    places.resize(std::min(places.size(), size_t(distinct)));
    return places;
}

// 100,000 hits of 30,000 recipients over `distinct` places drawn at random
// (the same for every run).
const std::vector<TMapHitRow>& Hits(THitKind kind, int distinct) {
    static std::map<std::pair<int, int>, std::vector<TMapHitRow>> made;
    std::vector<TMapHitRow>& hits = made[{kind, distinct}];
    if (!hits.empty()) return hits;
    std::mt19937 random(20261217);
    const std::vector<std::pair<std::string, std::string>> places = Places(kind, distinct, random);
    if (places.empty()) return hits;
    for (int i = 0; i < kHits; ++i) {
        const auto& [region, city] = places[random() % places.size()];
        hits.push_back({"r" + std::to_string(random() % kRecipients), "FR", region, city});
    }
    return hits;
}

// The results map's road: the chosen recipients' hits grouped by town and shown.
void BM_ResultsMapHits(benchmark::State& state) {
    TFormMapFrance& form = MapHits().Form;
    const std::vector<TMapHitRow>& hits = Hits(THitKind(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        form.BeginStatsRows();
        for (int r = 0; r < kRecipients; ++r) form.AddStatsRow("r" + std::to_string(r));
        form.EndStatsRows(hits);
    }
    state.counters["towns"] = double(form.HitTowns().size());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(hits.size()));
}
BENCHMARK(BM_ResultsMapHits)
    ->ArgNames({"by_name", "places"})
    ->ArgsProduct({{hkByCode, hkByName}, {1000, 15000}})
    ->Unit(benchmark::kMillisecond);

// Each hit looked up from scratch, as the road did before it looked each
// distinct place up once.
void BM_ResultsMapHitsEachLookedUp(benchmark::State& state) {
    TMapHits& m = MapHits();
    const std::vector<TMapHitRow>& hits = Hits(THitKind(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        for (const TMapHitRow& h : hits) benchmark::DoNotOptimize(m.Form.GeoNames().HitTown(h.Region, h.City, m.Form.TownDB()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(hits.size()));
}
BENCHMARK(BM_ResultsMapHitsEachLookedUp)
    ->ArgNames({"by_name", "places"})
    ->ArgsProduct({{hkByCode, hkByName}, {1000, 15000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    gMapHits.reset();
    return 0;
}
