// The message builder on a campaign message: about 30 KB of French HTML with
// accents, two inline pictures of 10 KB, a 6 KB text part, three merge fields
// and one tracked link. Built once, then personalised and handed out as a
// stream for 20,000 recipients. The same work by Python's email package runs
// after it (bench_builder_peer.py) for comparison.
#include "foundation/translate.h"
#include "sending/message_stream.h"
#include "sending/msg_builder.h"
#include "campaign_message.h"
#include "sending/msg_links.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRecipients = 20000;

std::vector<TRecipientFields> Recipients() {
    static const char* const first[] = {"Anne", "\xC9lo\xEFse", "Fran\xE7ois", "Jean-Marc", "Zo\xE9"};
    static const char* const towns[] = {"Lyon", "Saint-\xC9tienne", "Besan\xE7on", "Paris", "N\xEEmes"};
    std::vector<TRecipientFields> rows;
    for (int i = 0; i < kRecipients; ++i)
        rows.push_back({"Martin" + std::to_string(i), first[i % 5], "client" + std::to_string(i) + "@exemple.fr",
                        towns[i % 5]});
    return rows;
}

void BM_BuildOnce(benchmark::State& state) {
    TMsgSourceData campaign = Campaign();
    TMsgBuilder builder(campaign);
    builder.HostLookup = [] { return std::string("poste1.exemple.fr"); };
    for (auto _ : state) {
        builder.Build(true, true);
        benchmark::DoNotOptimize(builder.Data());
    }
}

void BM_Personalise(benchmark::State& state) {
    TMsgSourceData campaign = Campaign();
    const std::vector<TRecipientFields> rows = Recipients();
    TMsgBuilder builder(campaign);
    builder.HostLookup = [] { return std::string("poste1.exemple.fr"); };
    builder.Build(true, true);
    static char block[64 * 1024];
    double bytes = 0;
    long messages = 0;
    for (auto _ : state) {
        for (const TRecipientFields& row : rows) {
            builder.Personalise(row);
            TMessageStream stream(builder);  // what the SMTP client reads
            qint64 n;
            while ((n = stream.read(block, sizeof block)) > 0) bytes += double(n);
            ++messages;
        }
    }
    state.counters["msg/s"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["bytes/msg"] = double(builder.Length());
}

}  // namespace

BENCHMARK(BM_BuildOnce)->Unit(benchmark::kMicrosecond);
// Rates per CPU second: one core, whatever else the machine runs.
BENCHMARK(BM_Personalise)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    SetLanguageRows({{"qsMsgSize", "", "Message size: %d bytes", ""},
                     {"qsMsgSizeKo", "", "Message size: %.1f KB", ""},
                     {"qsMsgSizeMo", "", "Message size: %.1f MB", ""}});
    SetLanguage("US");
    std::printf("one campaign message, %d recipients, personalised and read as a stream on one core\n",
                kRecipients);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peer: Python email package, the same message built and serialised per recipient\n");
    std::fflush(stdout);
    return std::system("python3 " KESTRAP_BENCH_DIR "/bench_builder_peer.py 400") == 0 ? 0 : 1;
}
