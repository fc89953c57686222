// The report's counting pass over a campaign's hits (one walk in digest
// order into the hour grid) and the expansion of a period table from it.
#include "tracking/report/tracking_report.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>

namespace {

const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0));

// `n` hits of n / 3 recipients over a month: openings, clicks on ten links
// and a few unsubscriptions.
std::vector<TResultRow> Hits(int n)
{
    std::mt19937 rng(7);
    std::vector<TResultRow> rows;
    rows.reserve(size_t(n));
    const int recipients = std::max(1, n / 3);
    for (int i = 0; i < n; ++i) {
        const int who = int(rng() % unsigned(recipients));
        const int minutes = int(rng() % (31 * 24 * 60));
        const int link = int(rng() % 14) - 2;  // -2 and -1 openings, 10 an unsubscribe, 11 unknown
        rows.push_back({LocalToHitTime(kStart.addSecs(minutes * 60)), "D" + std::to_string(who),
                        std::to_string(link < -1 ? -1 : link), link == -2 ? "1" : "0", {}, {}, {}, {}, {}});
    }
    std::sort(rows.begin(), rows.end(), ResultRowLess);
    return rows;
}

void Prepare(TTrackingReport& report)
{
    report.FirstDate = kStart;
    report.CampaignEmailCount = 100000;
    report.LanguageCode = "fr";
    report.AddLink(-1, 2, "Ouvertures", "-");
    for (int l = 0; l < 10; ++l)
        report.AddLink(l, 0, "Lien " + std::to_string(l + 1), "http://exemple.fr/" + std::to_string(l));
    report.AddLink(10, 1, "D\xE9sinscriptions", "http://exemple.fr/usb");
}

void BM_CountHits(benchmark::State& state)
{
    const std::vector<TResultRow> hits = Hits(int(state.range(0)));
    TTrackingReport report;
    Prepare(report);
    for (auto _ : state)
        benchmark::DoNotOptimize(report.Count(hits));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CountHits)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FrameTable(benchmark::State& state)
{
    const std::vector<TResultRow> hits = Hits(100000);
    TTrackingReport report;
    Prepare(report);
    report.Count(hits);
    report.SetCurrentPeriod(int(state.range(0)));
    const std::string tpl = "<%FRAME_TABLE(<tr><th>$1</th>,<th>$1</th>,</tr>,<tr style=\"background:$1\"><td>$2</td>,"
                            "<td>$1</td>,</tr>)%>";
    for (auto _ : state)
        benchmark::DoNotOptimize(report.Expand(tpl));
}
BENCHMARK(BM_FrameTable)->Arg(0)->Arg(9)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
