// The spam-scoring library over the report half of the measuring corpus
// (tools/fetch_spam_corpus.sh), loaded by file name as the program loads it,
// pinned to one core; and, in the same run, a reference build of the library
// (an earlier version, say) over the same messages, so that the two are
// timed under the same load. Each pass scores every message once; its
// counters give messages per CPU second and how many scores changed from
// the first pass (they never should).
//
//   KESTRAP_SPAM_CORPUS=DATA_DIR [KESTRAP_SPAM_REFERENCE=old/libZuzidudo.so]
//     bench_spam_corpus --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zuzidudo/quozan.h"

namespace fs = std::filesystem;

namespace {

using TNotes = decltype(&QuozanNotes);

// The report half: even-numbered messages of every group.
const std::vector<std::string>& Corpus() {
  static const std::vector<std::string> messages = [] {
    std::vector<std::string> out;
    const char* dir = std::getenv("KESTRAP_SPAM_CORPUS");
    if (!dir) return out;
    for (const char* group : {"easy-ham-1", "easy-ham-2", "hard-ham-1", "spam-1", "spam-2"}) {
      std::error_code ec;
      if (!fs::is_directory(fs::path(dir) / group, ec)) continue;
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(fs::path(dir) / group))
        if (e.path().extension() == ".txt") files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const fs::path& f : files) {
        if (std::strtol(f.stem().string().c_str(), nullptr, 10) % 2 != 0) continue;
        std::ifstream in(f, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    return out;
  }();
  return messages;
}

TNotes Load(const std::string& file) {
  void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  return lib ? reinterpret_cast<TNotes>(dlsym(lib, "QuozanNotes")) : nullptr;
}

void ScoreCorpus(benchmark::State& state, TNotes notes) {
  const std::vector<std::string>& corpus = Corpus();
  if (corpus.empty()) {
    state.SkipWithError("no corpus: set KESTRAP_SPAM_CORPUS to the folder tools/fetch_spam_corpus.sh prints");
    return;
  }
  if (!notes) {
    state.SkipWithError("cannot load the library");
    return;
  }
  static std::vector<std::pair<TNotes, std::vector<int32_t>>> firstScores;
  auto first = std::find_if(firstScores.begin(), firstScores.end(), [&](const auto& p) { return p.first == notes; });
  int64_t changed = 0;
  std::vector<int32_t> scores(corpus.size());
  for (auto _ : state) {
    for (size_t i = 0; i < corpus.size(); ++i)
      scores[i] = notes(corpus[i].data(), static_cast<int32_t>(corpus[i].size()), "", nullptr, nullptr);
  }
  if (first == firstScores.end()) {
    firstScores.emplace_back(notes, scores);
  } else {
    for (size_t i = 0; i < scores.size(); ++i) changed += scores[i] != first->second[i];
  }
  state.counters["messages/s"] = benchmark::Counter(double(corpus.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["changed"] = double(changed);
}

}  // namespace

int main(int argc, char** argv) {
  // One core, the one this process starts on.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(std::max(sched_getcpu(), 0), &one);
  sched_setaffinity(0, sizeof one, &one);

  const fs::path self = fs::canonical("/proc/self/exe");
  const std::string current = (self.parent_path().parent_path() / "bin" / "libZuzidudo.so").string();
  static TNotes currentNotes = Load(current);
  benchmark::RegisterBenchmark("Corpus/current", [](benchmark::State& s) { ScoreCorpus(s, currentNotes); })
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  if (const char* reference = std::getenv("KESTRAP_SPAM_REFERENCE")) {
    static TNotes referenceNotes = Load(reference);
    benchmark::RegisterBenchmark("Corpus/reference", [](benchmark::State& s) { ScoreCorpus(s, referenceNotes); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
