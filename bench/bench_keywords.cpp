// The keyword dictionary over the built-in image: attaching it (every record
// checked), a body of 1,000 words against the black words with tolerance,
// and a whole message parsed into its facts and word lists.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "zuzidudo/builtin_tables.h"
#include "zuzidudo/keyword_dico.h"
#include "zuzidudo/parsed_msg.h"

namespace {

const char* const kWords[] = {"bonjour", "the", "meeting", "commande", "free", "V1AGRA", "offre", "cliquez", "ici",
                              "votre", "compte", "lottery", "winner", "merci", "price", "cheap", "rolex", "demain",
                              "rapport", "argent", "FR3E", "transfer", "funds", "projet", "client", "semaine"};

std::string Body(size_t words, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < words; ++i) {
    s += kWords[rng() % std::size(kWords)];
    s += (i % 12 == 11) ? ".\r\n" : " ";
  }
  return s;
}

void BM_AttachBuiltinImage(benchmark::State& state) {
  TQzDico d;
  for (auto _ : state) benchmark::DoNotOptimize(d.LoadImage(BuiltinKeywordImage()));
  state.counters["bytes"] = BuiltinKeywordImage().length;
}
BENCHMARK(BM_AttachBuiltinImage);

void BM_BlackWords(benchmark::State& state) {
  TQzDico d;
  d.LoadImage(BuiltinKeywordImage());
  std::string text = Body(1000, 7);
  TBlockList words;
  TBlock rest = BlockFromString(text), w;
  while (!BlockIsEmpty(rest)) {
    BlockNextWord(rest, w);
    if (!BlockIsEmpty(w)) words.AddBlock(w);
  }
  int32_t hits = 0;
  for (auto _ : state) benchmark::DoNotOptimize(hits = d.MatchWordList("blackwords", words, 0, {}));
  state.counters["hits"] = hits;
  state.counters["words/s"] = benchmark::Counter(double(words.Count()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BlackWords);

void BM_ParseMessage(benchmark::State& state) {
  std::string html = "<html><body>";
  for (int i = 0; i < 20; ++i)
    html += "<p>" + Body(40, unsigned(i)) + " <a href=\"http://www.example" + std::to_string(i % 4) + ".com/p" +
            std::to_string(i) + "\">lire la suite</a></p>";
  html += "</body></html>";
  const std::string message =
      "Received: from mx.example.net (mx.example.net [192.0.2.10]) by in.example.com; Tue, 3 Mar 2009 10:15:02 +0100\r\n"
      "From: \"Jean Dupont\" <jean.dupont@example.net>\r\nTo: marie@example.com\r\nSubject: Offre du mois\r\n"
      "Date: Tue, 3 Mar 2009 10:14:59 +0100\r\nMessage-ID: <abc@example.net>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" +
      Body(800, 3) + "\r\n--b\r\nContent-Type: text/html\r\n\r\n" + html + "\r\n--b--\r\n";
  TParsedMsg m;
  for (auto _ : state) {
    m.LoadFromBlock(BlockFromString(message), true);
    m.BuildWordLists();
    benchmark::DoNotOptimize(m.BodyWords.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(message.size()));
}
BENCHMARK(BM_ParseMessage);

}  // namespace

BENCHMARK_MAIN();
