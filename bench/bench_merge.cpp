// The merge of a results download into a campaign (hit cells and sent flags
// of the recipients, link counts, blacklist, "Tracking/Results.txt"), as the
// results window runs it: 100,000 to 800,000 hits of 20 recipients, in the
// order a service hands them out (by time, the recipients mixed), into a
// campaign whose results file already holds a quarter as many hits; 60 % of
// them clicks, and 400,000 also with openings only.
// Each size prints the merge's time and its time per hit, so the growth
// from one size to the next shows. The 400,000 hits are also merged through
// the results window (offscreen), its bar following the merge and the event
// loop let run after every line, from its start to its report.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "datalist/content_kinds.h"
#include "datalist/data_list.h"
#include "foundation/digests.h"
#include "foundation/util.h"
#include "tracking/results_merge.h"
#include "tracking/results_window.h"

namespace {

constexpr int kRecipients = 20;
constexpr int kLinks = 10;  // 0 to 9; 9 is the unsubscribe link

class TSetBlacklist : public TMergeBlacklist {
public:
    std::set<std::string> Rows;
    bool Contains(const std::string& address) const override { return Rows.count(LowerAscii(address)) > 0; }
    void Append(const std::vector<std::string>& addresses) override {
        for (const std::string& a : addresses) Rows.insert(LowerAscii(a));
    }
};

std::string Address(int i) { return "lecteur" + std::to_string(i) + "@exemple.fr"; }

// `n` hit lines over 30 days: openings and `clicks` % of clicks, one in a
// hundred on the unsubscribe link, a place on every other line; sorted by
// time as the service writes them, the recipients mixed.
std::string Download(int n, int clicks, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::pair<int, std::string>> lines;
    lines.reserve(size_t(n));
    const QDateTime start(QDate(2026, 7, 1), QTime(8, 0), Qt::UTC);
    std::vector<std::string> digests;
    for (int r = 0; r < kRecipients; ++r) digests.push_back(MD5Base64(Address(r)));
    for (int i = 0; i < n; ++i) {
        const int minute = int(random() % (30 * 24 * 60));
        const int who = int(random() % kRecipients);
        const int pick = int(random() % 100);
        const int link = pick < 100 - clicks ? -1 : pick < 99 ? int(random() % (kLinks - 1)) : kLinks - 1;
        std::string line = start.addSecs(qint64(minute) * 60).toString("yyyyMMddHHmm").toStdString() + '\t' +
                           digests[size_t(who)] + '\t' + std::to_string(link);
        if (i % 2) line += "\tFR\t11\t75056\t48.85\t2.35";
        lines.emplace_back(minute, line + "\r\n");
    }
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    text.reserve(size_t(n) * 60);
    for (const auto& l : lines) text += l.second;
    return text;
}

void Write(const QString& file, const std::string& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(bytes.data(), qint64(bytes.size()));
}

struct TCampaign {
    QTemporaryDir Dir;
    TDataList List;
    TTrackedLinks Links;
    TSetBlacklist Blacklist;
    std::unique_ptr<TMergeRecipients> Merge;
    TCampaign() {
        List.SetSplitChar('\t');
        List.InsertField(0, ftString, ckEmail, 0, "Email", {});
        for (int r = 0; r < kRecipients; ++r) List.AddRow(Address(r));
        Links.Clear(false, 1);
        for (int l = 0; l < kLinks; ++l) Links.Add({"http://exemple.fr/" + std::to_string(l), true, l == kLinks - 1, l, 0});
        for (const TTrackedLink& l : Links.Items())
            List.InsertField(List.GetFieldCount(), ftString, ckLinkHits, 0, std::to_string(l.Id), {});
        Merge = std::make_unique<TMergeRecipients>(List, HitFieldsByCaption(List));
    }
};

void BM_MergeDownload(benchmark::State& state) {
    const int n = int(state.range(0)), clicks = int(state.range(1));
    const std::string download = Download(n, clicks, 2026), earlier = Download(n / 4, clicks, 7);
    double seconds = 0, processor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TCampaign campaign;
        const QString folder = campaign.Dir.path();
        // The earlier downloads, merged once: the results file the new hits join.
        Write(folder + "/Tracking/Results.last", earlier);
        MergeTrackingResults(folder, {}, false, *campaign.Merge, campaign.Blacklist, campaign.Links);
        Write(folder + "/Tracking/Results.last", download);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const std::clock_t c0 = std::clock();
        const TMergeResult r =
            MergeTrackingResults(folder, {}, true, *campaign.Merge, campaign.Blacklist, campaign.Links,
                                 [](qint64, qint64) {});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        processor = double(std::clock() - c0) / CLOCKS_PER_SEC;
        if (r.Lines != n || !r.Saved) state.SkipWithError("the merge did not take every hit");
        state.PauseTiming();
        campaign.Dir.remove();
        state.ResumeTiming();
    }
    state.counters["us_per_hit"] = seconds * 1e6 / n;
    std::printf("merge of %7d hits (%2d %% clicks) into %6d: %6.2f s (processor %6.2f s), %5.2f us a hit\n", n, clicks, n / 4,
                seconds, processor, seconds * 1e6 / n);
}
BENCHMARK(BM_MergeDownload)
    ->Args({100000, 60})
    ->Args({200000, 60})
    ->Args({400000, 60})
    ->Args({800000, 60})
    ->Args({400000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_MergeInWindow(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::string download = Download(n, 60, 2026);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TCampaign campaign;
        Write(campaign.Dir.path() + "/Tracking/Results.last", download);
        TTrackingActions client;
        TFormUpdateResults window(client, campaign.Dir.path(), *campaign.Merge, campaign.Blacklist, campaign.Links,
                                  std::string());
        // The report's title comes with the status: the window is done.
        QObject::connect(&window, &QWidget::windowTitleChanged, &window,
                         [&] { QTimer::singleShot(0, &window, [&] { window.reject(); }); });
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const int status = window.exec();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (status != TResultsDownload::rsRebuilt || window.Sequence().Hits() != n)
            state.SkipWithError("the window did not merge every hit");
    }
    std::printf("merge of %7d hits in the window: %6.2f s\n", n, seconds);
}
BENCHMARK(BM_MergeInWindow)->Arg(400000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The merge lets the event loop run after every line, as in the window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
