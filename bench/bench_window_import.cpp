// A recipient import through the main window, beside the list engine's own
// load of the same file: a CSV of 1,844,577 generated recipients (about
// 200 MB, ";" separated) chosen with "Recipients -> Import a text file..."
// in the real window (offscreen, on an empty campaign), timed from the menu
// command to the import report, with the peak resident memory of each step.
// The file is made here, in a temporary folder, and never kept.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/frame/main_form.h"
#include "bench/window_bench.h"
#include "bench/recipient_generator.h"
#include "foundation/testing/window_watch.h"
#include "datalist/list_file.h"
#include "foundation/translate.h"

namespace {

constexpr size_t RowCount = 1844577;

struct Step {
    std::string Name;
    double Ms;
    double PeakMb;
    double StartMb;
};

struct Shared {
    QTemporaryDir dir;
    QString source;
    size_t bytes = 0;
    std::vector<Step> steps;
    int engineRows = 0;
    int windowRows = 0;
};

Shared& S()
{
    static Shared s;
    return s;
}

double StatusMb(const char* field)
{
    double kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const size_t n = std::strlen(field);
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, field, n) == 0)
                kb = std::atof(line + n);
        std::fclose(f);
    }
    return kb / 1024.0;
}

// The peak resident memory counts from here on.
void ResetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void MakeSource()
{
    Shared& s = S();
    std::string text = recipient_generator::Generate(RowCount, 42, true);
    std::replace(text.begin(), text.end(), '\t', ';');
    // A comment column, as exported lists carry, to the 200 MB.
    std::string out;
    out.reserve(text.size() + RowCount * 16);
    size_t p = 0;
    bool first = true;
    while (p < text.size()) {
        const size_t e = text.find("\r\n", p);
        out.append(text, p, e - p);
        out += first ? ";Commentaire\r\n" : ";client fidele depuis 2019\r\n";
        first = false;
        p = e + 2;
    }
    s.bytes = out.size();
    s.source = s.dir.filePath("recipients.csv");
    std::ofstream(s.source.toStdString(), std::ios::binary).write(out.data(), std::streamsize(out.size()));
}

using window_bench::WaitFor;

void BM_EngineLoad(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        // Twice: the first load of a process also pays for its fresh memory.
        for (const char* name : {"engine: load the .csv", "engine: load it again"}) {
            TDataList list;
            list.TimerParsing = false;
            const double start = StatusMb("VmRSS:");
            ResetPeak();
            const auto t0 = std::chrono::steady_clock::now();
            std::string error;
            if (!LoadFromFile(list, s.source, {}, 0, 0, &error))
                state.SkipWithError(error.c_str());
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            s.steps.push_back({name, ms, StatusMb("VmHWM:"), start});
            s.engineRows = list.GetRowCount();
        }
    }
}

void BM_WindowImport(benchmark::State& state)
{
    Shared& s = S();
    for (auto _ : state) {
        const QString campaign = s.dir.filePath("Campaigns/Bench");
        QDir().mkpath(campaign + "/Html");
        QFile html(campaign + "/Html/Content.html");
        html.open(QIODevice::WriteOnly);
        html.write("<html><body><p>Bench</p></body></html>");
        html.close();
        ProgramRun().Params = {campaign};
        auto* form = new TMainForm;
        form->show();
        form->SendFirstTrackingRequest();
        if (!WaitFor([&] { return form->Startup().Phase() == 2; }, 120000)) {
            state.SkipWithError("the window did not start");
            return;
        }
        // The file dialog gets the file; the report box ends the import. The
        // time runs to the report's show, seen as it comes.
        QElapsedTimer clock;
        double ms = -1;
        TWindowWatch answer([&](QWidget* modal, int) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                dialog->selectFile(s.source);
                static_cast<QDialog*>(dialog)->accept();
            } else {
                Click(modal, "BtnOk");
            }
        });
        answer.OnShow = [&](const TWindowWatch::TSeen& seen) {
            if (seen.Modal && ms < 0 && !qobject_cast<QFileDialog*>(seen.Window))
                ms = double(clock.nsecsElapsed()) / 1e6;
        };
        const double start = StatusMb("VmRSS:");
        ResetPeak();
        std::fprintf(stderr, "importing through the window...\n");
        clock.start();
        form->MenuItemClick(111);
        answer.Stop();
        s.steps.push_back({"window: Import a text file...", ms, StatusMb("VmHWM:"), start});
        s.windowRows = form->RecipientsPage().List().List().GetRowCount();
        form->RecipientsPage().List().List().SetModified(false);
        form->SetCampaignModified(false);
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

BENCHMARK(BM_EngineLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowImport)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    window_bench::PrepareEnvironment(home);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    window_bench::OpenProgram();
    MakeSource();
    benchmark::RunSpecifiedBenchmarks();
    Shared& s = S();
    std::printf("\n%zu recipients, %.1f MB, separator \";\"; rows: engine %d, window %d\n", RowCount,
                double(s.bytes) / 1048576.0, s.engineRows, s.windowRows);
    std::printf("  %-32s %10s %16s %18s\n", "step", "ms", "peak RSS (MB)", "peak - start (MB)");
    for (const Step& st : s.steps)
        std::printf("  %-32s %10.1f %16.1f %18.1f\n", st.Name.c_str(), st.Ms, st.PeakMb, st.PeakMb - st.StartMb);
    if (s.steps.size() == 3) {
        const Step &first = s.steps[0], &again = s.steps[1], &window = s.steps[2];
        std::printf("  window / engine: %.1f (first load) and %.1f (loaded again) times the time;"
                    " memory over the start %.1f times the file (engine %.1f)\n",
                    window.Ms / first.Ms, window.Ms / again.Ms, (window.PeakMb - window.StartMb) * 1048576.0 / double(s.bytes),
                    (first.PeakMb - first.StartMb) * 1048576.0 / double(s.bytes));
    }
    special_folders::SetProgramFolder(QString());
    return 0;
}
