// Tokenizer speed over a newsletter-like page of about 1 MB.
#include "foundation/html_tokenizer.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

std::string MakePage(std::size_t size)
{
    static const char* const block =
        "<tr>\r\n  <td class=\"produit\" width=\"33%\" style=\"padding:8px; font-family:Arial, sans-serif\">\r\n"
        "    <a href=\"http://www.example.com/produits/item.html?utm_source=lettre&amp;utm_medium=email\" "
        "target=_blank><img src='images/produit.jpg' alt=\"Arrosoir &eacute;maill&eacute;\" width=160 height=120 "
        "border=0></a>\r\n"
        "    <p>Le printemps arrive&nbsp;! D&eacute;couvrez nos <b>offres</b> &laquo;&nbsp;sp&eacute;cial "
        "semis&nbsp;&raquo; d\xE8s 50&nbsp;&euro;.</p>\r\n"
        "    <!--[if mso]><table><tr><td width=\"600\"><![endif]-->\r\n"
        "  </td>\r\n</tr>\r\n";
    std::string page =
        "<!DOCTYPE html>\r\n<html><head><style type=\"text/css\">body { margin:0 } .titre { color:#1a4d80 }"
        "</style></head>\r\n<body><table width=\"600\">\r\n";
    while (page.size() < size)
        page += block;
    page += "</table></body></html>\r\n";
    return page;
}

void BM_TokenizePage(benchmark::State& state)
{
    const std::string page = MakePage(1 << 20);
    THTMLPARSER parser;
    std::size_t outSize = 0;
    parser.OnHtmlItem = [](THTMLPARSER& sender, THTMLITEM& item) { sender.OutText += item.RawText; };
    for (auto _ : state) {
        parser.Parse(page);
        outSize = parser.OutText.size();
        benchmark::DoNotOptimize(outSize);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(page.size()) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.counters["items"] = static_cast<double>(parser.Items().Count());
}
BENCHMARK(BM_TokenizePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
