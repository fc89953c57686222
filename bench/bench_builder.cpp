// The message builder on a campaign message: about 30 KB of French HTML with
// accents, two inline pictures of 10 KB, a 6 KB text part, three merge fields
// and one tracked link. Built once, then personalised and handed out as a
// stream for 20,000 recipients. The same work by Python's email package runs
// after it (bench_builder_peer.py) for comparison.
#include "foundation/translate.h"
#include "sending/message_stream.h"
#include "sending/msg_builder.h"
#include "sending/msg_links.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRecipients = 20000;

std::string Picture(int seed) {
    std::string b;
    for (int i = 0; i < 10 * 1024; ++i) b += static_cast<char>((i * 2654435761u + seed) >> 13);
    return b;
}

TMsgSourceData Campaign() {
    TMsgSourceData c;
    c.Columns = {{"Nom", "Nom", 0}, {"Prenom", "Pr\xE9nom", 0}, {"Mail", "Mail", ckEmail}, {"Ville", "Ville", 0}};
    c.Header = {"Message-ID={$MESSAGE-ID}", "Mime-Version=1.0", "Date={$DATE}",
                "From=Boutique Andr\xE9 <contact@boutique.fr>", "To={Pr\xE9nom} {Nom} <{Mail}>",
                "Subject=Les soldes d'\xE9t\xE9 commencent"};
    c.TrackingSetup = {"http://t.example/c.asp?p=", "http://t.example/u.asp?p=", "http://t.example/pages/",
                       "CMP42", 0, 3, "fr"};
    const std::string sentence =
        "Les r\xE9" "ductions de l'\xE9t\xE9 s'appliquent \xE0 toute la boutique : chaussures, v\xEAtements, "
        "accessoires et d\xE9" "coration, jusqu'\xE0 la fin du mois ou \xE9puisement des stocks. ";
    std::string html = "<html><head><style>p { margin: 0 0 8px 0; color: #333 }</style></head><body>\r\n"
                       "<p>Ch\xE8re {Pr\xE9nom} {Nom},</p>\r\n<img src=\"logo.gif\"><img src=\"photo.png\">\r\n";
    while (html.size() < 30 * 1024) html += "<p>" + sentence + sentence + "</p>\r\n";
    html += "<p><a href=\"" + MakeTrackedLinkMarker("http://boutique.fr/soldes", 1, false, c.TrackingSetup) +
            "\">Voir les soldes</a></p></body></html>";
    c.Html = html;
    c.HasHtml = true;
    c.Text = {"Bonjour,", ""};
    std::size_t text = 0;
    while (text < 6 * 1024) {
        c.Text.push_back(sentence.substr(0, 72));
        c.Text.push_back(sentence.substr(72));
        text += sentence.size() + 4;
    }
    c.Text.push_back("A bient\xF4t dans notre magasin de {Ville}.");
    c.Embeds = {"/camp/logo.gif", "/camp/photo.png"};
    c.ObjectStreams = {{"/camp/logo.gif", Picture(1)}, {"/camp/photo.png", Picture(2)}};
    c.BasePath = "/camp/";
    return c;
}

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
