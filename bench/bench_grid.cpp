// The grids over a million generated recipients (offscreen): the data
// view's RefreshRows plus the first paint of a 1,200 x 800 view, a scroll of
// one page, a header-click sort on the e-mail column, and a key view filled
// on the domains of the e-mail column; with the resident memory the view
// adds to the list's own.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/recipient_generator.h"
#include "datalist/grid/data_view.h"
#include "datalist/grid/grid_table.h"
#include "datalist/grid/key_view.h"

namespace {

constexpr size_t RowCount = 1000000;

struct Shared {
    std::unique_ptr<TDataView> view;
    std::unique_ptr<TKeyView> keys;
    std::map<std::string, double> ms;
    double rssList = 0;
    double rssView = 0;
};

Shared& S()
{
    static Shared s;
    return s;
}

double CurrentRssMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

struct Stopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double Ms() const { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); }
};

// Paints the grid as the screen would (every part of it).
void Paint(QWidget& w)
{
    if (auto* g = dynamic_cast<TCustomGrille*>(&w))
        g->LayoutIfPending();
    QPixmap shot = w.grab();
    benchmark::DoNotOptimize(shot);
}

void BM_RefreshAndFirstPaint(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        state.PauseTiming();
        s.view = std::make_unique<TDataView>();
        s.view->resize(1200, 800);
        s.view->show();
        TDataList* list = s.view->DataList();
        list->SetSplitChar('\t');
        for (const char* name : recipient_generator::ColumnNames)
            list->Fields().AddField(ftString, 0, name);
        list->Rows().LoadFromOwnedText(recipient_generator::Generate(RowCount));
        s.view->RebuildCols();
        s.view->SetOptions(s.view->Options() | goColSort);
        {
            // Fonts load on the first text drawn in a process: not the grid's cost.
            TGrille warm;
            warm.resize(200, 100);
            Paint(warm);
        }
        s.rssList = CurrentRssMb();
        state.ResumeTiming();
        Stopwatch watch;
        s.view->RefreshRows();
        Paint(*s.view);
        s.ms["RefreshRows + first paint"] = watch.Ms();
        s.rssView = CurrentRssMb();
    }
    state.counters["rows"] = s.view->RowCount();
}

void BM_ScrollOnePage(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        Stopwatch watch;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(s.view->Table(), &key);
        Paint(*s.view);
        s.ms["scroll one page + paint"] = watch.Ms();
    }
}

void BM_HeaderSortEmail(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        // The list splits its rows on its parse timer after a load; here at
        // once, so the sort is timed alone.
        state.PauseTiming();
        s.view->DataList()->ParseAllRows(false);
        state.ResumeTiming();
        // A Shift-click on the e-mail header; its sort runs from a 100 ms
        // timer (so the click's own repaint comes first): timed from the
        // tick to the repainted grid.
        QPoint header = s.view->Table()->HeaderRect(s.view->GetCol(0)).center();
        QMouseEvent press(QEvent::MouseButtonPress, header, s.view->Table()->mapToGlobal(header), Qt::LeftButton,
                          Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(s.view->Table(), &press);
        Stopwatch watch;
        TRow* first = s.view->DisplayedRow(0);
        double started = 0;
        while (s.view->DisplayedRow(0) == first && watch.Ms() < 10000) {
            started = watch.Ms();
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        Paint(*s.view);
        s.ms["header sort on e-mail + paint"] = watch.Ms() - started;
    }
}

// The median and the least of a few runs: on a loaded machine the least
// is the figure other processes disturbed least.
void Record(const std::string& name, std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    S().ms[name + ", median of " + std::to_string(runs.size())] = runs[runs.size() / 2];
    S().ms[name + ", least"] = runs.front();
}

void BM_KeyViewDomains(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        state.PauseTiming();
        s.keys = std::make_unique<TKeyView>();
        s.keys->resize(300, 800);
        s.keys->show();
        s.keys->Initialised();
        s.keys->SetDataView(s.view.get());
        state.ResumeTiming();
        std::vector<double> view, engine;
        for (int run = 0; run < 7; ++run) {
            s.view->DataList()->SetKey(-1);
            Paint(*s.keys);
            Stopwatch watch;
            s.view->DataList()->SetKey(0, KeySpecDomain, false);
            Paint(*s.keys);
            view.push_back(watch.Ms());
        }
        Record("key view on the domains + paint", view);
        state.counters["keys"] = s.keys->RowCount() - 1;
        // The same key built by the list alone (the engine's share).
        s.keys->SetDataView(nullptr);
        for (int run = 0; run < 7; ++run) {
            s.view->DataList()->SetKey(-1);
            Stopwatch engineWatch;
            s.view->DataList()->SetKey(0, KeySpecDomain, false);
            engine.push_back(engineWatch.Ms());
        }
        Record("  of which the list's own key build", engine);
    }
}

BENCHMARK(BM_RefreshAndFirstPaint)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollOnePage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderSortEmail)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyViewDomains)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Shared& s = S();
    std::printf("\n%zu recipients in a 1,200 x 800 data view (offscreen)\n", RowCount);
    for (const auto& [name, ms] : s.ms)
        std::printf("  %-38s %9.1f ms\n", name.c_str(), ms);
    std::printf("  resident with the list loaded:  %7.1f MB\n", s.rssList);
    std::printf("  resident with the view on it:   %7.1f MB (%.1f bytes a row; unfiltered, the view keeps nothing per row)\n",
                s.rssView, (s.rssView - s.rssList) * 1048576.0 / double(RowCount));
    s.keys.reset();
    s.view.reset();
    benchmark::Shutdown();
    return 0;
}
