// A download of 400,000 hits of 20 recipients merged in the real main window
// (offscreen), as a download left unmerged is when its campaign opens: the
// results window from its start to its report, the grid, the links' counts
// and the blacklist updated. The campaign (made by
// tools/make_results_campaign.py) already holds 100,000 hits.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "app/shell/frame/main_form.h"
#include "app/shell/tracking/main_tracking_host.h"
#include "bench/window_bench.h"
#include "tracking/results_window.h"

namespace {

constexpr int Recipients = 20, Earlier = 100000, Hits = 400000;

QString& Campaign()
{
    static QString campaign;
    return campaign;
}

// The download: the campaign's recipients (their digests as the program
// makes them), openings and clicks on its six links over the month after
// the send, in time order as the service hands them out.
bool WriteDownload(const QString& campaign)
{
    QFile people(campaign + "/Recipients/Recipients.txt");
    if (!people.open(QIODevice::ReadOnly))
        return false;
    std::vector<QByteArray> digests;
    people.readLine();  // the names
    while (!people.atEnd()) {
        const QByteArray address = people.readLine().split('\t').value(0);
        if (!address.isEmpty())
            digests.push_back(QCryptographicHash::hash(address, QCryptographicHash::Md5).toBase64().left(22));
    }
    std::mt19937 random(2026);
    std::vector<std::pair<int, QByteArray>> lines;
    const QDateTime start(QDate(2026, 11, 1), QTime(11, 0), Qt::UTC);
    for (int i = 0; i < Hits; ++i) {
        const int minute = int(random() % (30 * 24 * 60));
        const int link = random() % 10 < 4 ? -1 : int(random() % 6);
        lines.emplace_back(minute, start.addSecs(qint64(minute) * 60).toString("yyyyMMddHHmm").toLatin1() + '\t' +
                                       digests[random() % digests.size()] + '\t' + QByteArray::number(link) +
                                       "\tFR\t11\t2988507\t48.85\t2.35\r\n");
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QFile out(campaign + "/Tracking/Results.last");
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const auto& l : lines)
        out.write(l.second);
    return true;
}

void BM_WindowMerge(benchmark::State& state)
{
    for (auto _ : state) {
        ProgramRun().Params = {Campaign()};
        auto* form = new TMainForm;
        form->show();
        form->SendFirstTrackingRequest();
        if (!window_bench::WaitFor([&] { return form->Startup().Phase() == 2; }, 120000)) {
            state.SkipWithError("the window did not start");
            return;
        }
        if (!WriteDownload(Campaign())) {
            state.SkipWithError("the download could not be written");
            return;
        }
        // The report's title comes with the status: the results window is done.
        form->TrackingHost().OnResultsWindow = [](QDialog& window) {
            QObject::connect(&window, &QWidget::windowTitleChanged, &window,
                             [&window] { QTimer::singleShot(0, &window, [&window] { window.reject(); }); });
        };
        const auto t0 = std::chrono::steady_clock::now();
        const int hits = form->TrackingHost().MergeLeftoverResults();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%d hits of %d recipients merged in the window, into %d: %.2f s\n", hits, Recipients, Earlier, seconds);
        if (hits != Hits)
            state.SkipWithError("the window did not merge every hit");
        form->SetCampaignModified(false);
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_WindowMerge)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home, dir;
    window_bench::PrepareEnvironment(home);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    window_bench::OpenProgram();
    Campaign() = dir.filePath("Campaigns/Mesure");
    const std::string make = "python3 " KESTRAP_SOURCE_DIR "/tools/make_results_campaign.py '" +
                             Campaign().toStdString() + "' --hits " + std::to_string(Earlier) + " --recipients " +
                             std::to_string(Recipients);
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "the campaign could not be made\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    special_folders::SetProgramFolder(QString());
    return 0;
}
