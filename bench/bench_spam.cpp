// The whole verdict of the spam-scoring library on one message, through its
// exported entry point with the built-in keywords: plain-text messages of
// 900 words drawn from an office, technical and bulk-mail vocabulary.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "zuzidudo/quozan.h"

namespace {

const char* const kWords[] = {"bonjour", "the", "meeting", "commande", "free", "offer", "cliquez", "ici",
                              "votre", "compte", "report", "merci", "price", "project", "client", "semaine",
                              "please", "find", "attached", "invoice", "remove", "mailing", "list", "today",
                              "patch", "python", "wrote", "money", "guaranteed", "order", "now", "our"};

std::string Message(const char* subject, unsigned seed) {
  std::mt19937 rng(seed);
  std::string body;
  for (int i = 0; i < 900; ++i) {
    body += kWords[rng() % std::size(kWords)];
    body += (i % 12 == 11) ? ".\r\n" : " ";
  }
  return std::string(
             "Received: from mx.example.net (mx.example.net [192.0.2.10]) by in.example.com; "
             "Tue, 3 Mar 2009 10:15:02 +0100\r\n"
             "From: \"Jean Dupont\" <jean.dupont@example.net>\r\nTo: marie@example.com\r\nSubject: ") +
         subject +
         "\r\nDate: Tue, 3 Mar 2009 10:14:59 +0100\r\nMessage-ID: <abc.123@example.net>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=iso-8859-1\r\n\r\n" +
         body + "\r\n";
}

void BM_Verdict(benchmark::State& state) {
  const std::string message = Message(state.range(0) ? "Special offer, order now" : "Minutes of the meeting",
                                      static_cast<unsigned>(state.range(0)));
  int32_t score = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(score = QuozanNotes(message.data(), static_cast<int32_t>(message.size()), "", nullptr,
                                                 nullptr));
  state.counters["score"] = score;
  state.counters["messages/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Verdict)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
