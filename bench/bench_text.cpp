// Folded comparison and e-mail syntax over a million generated addresses:
// sorting a recipient column by address (domain first) or by plain folded
// text, and validating every address, as a list import does.
#include "foundation/text_kernel.h"
#include "foundation/util.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kAddresses = 1000000;

const std::vector<std::string>& Addresses()
{
    static const std::vector<std::string> list = [] {
        static const char* const domains[] = {"example.fr", "Mail.example.com", "orange-test.fr", "free.test",
                                              "LAPOSTE.test", "sfr.test", "wanadoo.test", "gmail.test"};
        static const char* const first[] = {"jean", "Marie", "\xC9lodie", "fran\xE7ois", "luc", "ANNE", "h\xE9l\xE8ne", "paul"};
        std::mt19937 rng(12345);
        std::vector<std::string> v;
        v.reserve(kAddresses);
        for (int i = 0; i < kAddresses; ++i) {
            std::string a = first[rng() % 8];
            a += rng() % 2 ? "." : "_";
            a += std::to_string(rng() % 100000);
            switch (rng() % 50) {  // a few faulty ones, as real lists hold
            case 0: a += "@@"; break;
            case 1: a += " (home)"; break;
            case 2: break;  // no "@" at all
            default: a += '@';
            }
            a += domains[rng() % 8];
            v.push_back(std::move(a));
        }
        return v;
    }();
    return list;
}

void SortWith(benchmark::State& state, int (*compare)(const char*, int, const char*, int))
{
    const auto& source = Addresses();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string_view> v(source.begin(), source.end());
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), [compare](std::string_view a, std::string_view b) {
            return compare(a.data(), int(a.size()), b.data(), int(b.size())) < 0;
        });
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kAddresses);
}

void BM_SortCompareFoldBuf(benchmark::State& state) { SortWith(state, CompareFoldBuf); }
void BM_SortCompareEmailBuf(benchmark::State& state) { SortWith(state, CompareEmailBuf); }

void BM_IsValidEmail(benchmark::State& state)
{
    const auto& source = Addresses();
    int valid = 0;
    for (auto _ : state) {
        valid = 0;
        for (const std::string& a : source)
            valid += IsValidEmail(a);
        benchmark::DoNotOptimize(valid);
    }
    state.counters["valid"] = valid;
    state.SetItemsProcessed(state.iterations() * kAddresses);
}

void BM_CleanEmailBuf(benchmark::State& state)
{
    const auto& source = Addresses();
    std::string buf;
    for (auto _ : state) {
        long long kept = 0;
        for (const std::string& a : source) {
            buf = a;
            kept += CleanEmailBuf(buf.data(), int(buf.size()));
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kAddresses);
}

}  // namespace

BENCHMARK(BM_SortCompareFoldBuf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortCompareEmailBuf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsValidEmail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanEmailBuf)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
