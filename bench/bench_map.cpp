// The map of France on the shipped data: loading the folder, painting the
// whole map and a zoomed view, the town under a click and a 50 km widening.
#include "map/france_map.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
