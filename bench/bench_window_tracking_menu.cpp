// The Tracking menu opened in the real main window (offscreen) on a campaign
// of 300,000 hits, made by tools/make_results_campaign.py in a temporary
// folder: timed from the menu's pop-up to its being shown (its entries are
// decided as it opens), first before the statistics page was ever built, then
// on the results page, then once the statistics were built; beside it, the
// full load of the same results file by the list engine.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/frame/main_form.h"
#include "bench/window_bench.h"
#include "foundation/translate.h"
#include "tracking/report/stats_view.h"
#include "tracking/results_merge.h"

namespace {

// Goes to the script as --hits and heads the printed table, so the two cannot disagree.
constexpr int Hits = 300000;

// State shared by the benchmarks and main: main fills campaign before the runs, each run appends
// to steps, and main prints them at the end. The folder goes when the static is destroyed at exit,
// after the last use of the campaign in it.
struct Shared {
    QTemporaryDir dir;
    QString campaign;
    std::vector<std::pair<std::string, double>> steps;
};

Shared& S()
{
    static Shared s;
    return s;
}

using window_bench::WaitFor;

double Ms(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_EngineLoad(benchmark::State& state)
{
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The row count goes into the step's label, so the table shows how many hits the load
        // really gave beside the number asked for.
        const size_t rows = LoadTrackingResults(TrackingResultsFile(S().campaign)).size();
        S().steps.push_back({"engine: load the results (" + std::to_string(rows) + " hits)", Ms(t0)});
    }
}

void BM_TrackingMenu(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        ProgramRun().Params = {s.campaign};
        auto* form = new TMainForm;
        form->show();
        form->SendFirstTrackingRequest();
        // The menu is timed only once startup has reached phase 2; otherwise the run is skipped
        // and adds no step.
        if (!WaitFor([&] { return form->Startup().Phase() == 2; }, 120000)) {
            state.SkipWithError("the window did not start");
            return;
        }
        // Both are looked up by object name, so a rename in the form has to be carried here too.
        QMenu* menu = form->findChild<QMenu*>(QStringLiteral("TBXTracking"));
        QAction* print = form->findChild<QAction*>(QStringLiteral("TBXItemPrintStats"));
        // popup() returns without waiting for a choice, unlike exec(), so the wait for visibility
        // marks the end of the timing. The time is taken before the label is built. The print
        // entry is read while the menu is open, and a disabled one is flagged in the label. Hiding
        // the menu lets the next call start from a closed one.
        const auto open = [&](const char* when) {
            const auto t0 = std::chrono::steady_clock::now();
            menu->popup(form->mapToGlobal(QPoint(40, 40)));
            WaitFor([&] { return menu->isVisible(); }, 30000);
            const double ms = Ms(t0);
            s.steps.push_back({std::string("Tracking menu, ") + when + (print->isEnabled() ? "" : " (print off!)"), ms});
            menu->hide();
        };
        // The order of the openings is part of the measure: these two must stay ahead of the page
        // changes below, or they would no longer show the menu before the statistics exist.
        open("first opening");
        open("opened again");
        form->Notebook()->setCurrentIndex(TMainForm::mpResults);
        form->PageChanged();
        open("on the results page");
        auto* stats = form->findChild<TStatsView*>();
        QTabWidget* tabs = form->SubPages(TMainForm::mpResults);
        tabs->setCurrentWidget(form->findChild<QWidget*>(QStringLiteral("tsStatistiques")));
        // Waits for the statistics outside the timed part, so the last opening does not include
        // their building.
        WaitFor([&] { return stats->UpToDate(); }, 120000);
        open("statistics built");
        form->SetCampaignModified(false);
        // With this attribute close() only schedules the deletion. No event loop is running here
        // to carry it out, so the deferred deletes are sent by hand below.
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// One iteration each, since every pass appends its own steps: a second would repeat the rows in
// the table.
BENCHMARK(BM_EngineLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingMenu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    window_bench::PrepareEnvironment(home);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    window_bench::OpenProgram();
    Shared& s = S();
    s.campaign = s.dir.filePath("Campaigns/Mesure");
    // KESTRAP_SOURCE_DIR has to be a string literal, as it is joined to its neighbours at compile
    // time. The single quotes keep a folder path with spaces as one shell argument.
    const std::string make = "python3 " KESTRAP_SOURCE_DIR "/tools/make_results_campaign.py '" + s.campaign.toStdString() +
                             "' --hits " + std::to_string(Hits);
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the campaign could not be made\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%d hits\n  %-52s %10s\n", Hits, "step", "ms");
    for (const auto& [name, ms] : s.steps)
        std::printf("  %-52s %10.1f\n", name.c_str(), ms);
    special_folders::SetProgramFolder(QString());
    return 0;
}
