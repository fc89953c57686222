// THashFile against std::unordered_map<std::string_view, ...> on the same
// 1,000,000 address-like keys: inserting into a fresh table, and looking
// every key up again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zuzidudo/hash_tab.h"

namespace {

// Each benchmark runs one fixed key set through a THashFile or a standard map, so rows of the
// report can be compared directly. Insert benchmarks create and destroy a table in every
// iteration; lookup benchmarks fill theirs once before the loop and then search for keys that are
// all present. The key vectors are built once, shared by all benchmarks and never changed
// afterwards, which keeps the views into them valid. The captures at the end choose folding,
// presizing, ownership and lookup order.
constexpr size_t kKeys = 1000000;

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = [] {
    std::mt19937 rng(1);
    std::vector<std::string> v;
    v.reserve(kKeys);
    for (size_t i = 0; i < kKeys; ++i)
      v.push_back("user" + std::to_string(rng() % 100000000) + "." + std::to_string(i) + "@domain" +
                  std::to_string(rng() % 5000) + ".com");
    return v;
  }();
  return keys;
}

// The same keys in a random order: lookups seldom come in the order of the
// inserts, and that order favours node-based tables (their nodes sit in
// memory in insertion order).
const std::vector<std::string_view>& Shuffled() {
  // Only the views are permuted; the strings stay where they are, so walking this order also jumps
  // around in the caller's key bytes. The seed is fixed to repeat the same order on each run.
  static const std::vector<std::string_view> keys = [] {
    std::vector<std::string_view> v(Keys().begin(), Keys().end());
    std::shuffle(v.begin(), v.end(), std::mt19937(2));
    return v;
  }();
  return keys;
}

// owns: the table keeps its own copies of the keys; without, it refers to
// the caller's bytes as std::unordered_map<std::string_view, ...> does.
void InsertHashFile(benchmark::State& state, uint32_t flags, bool presize, bool owns = true) {
  const auto& keys = Keys();
  for (auto _ : state) {
    // Declared inside the loop, so construction, any growth and destruction are all part of the
    // time.
    THashFile t(flags);
    t.SetOwnsKeys(owns);
    // Has to come before the first insert to spare the table its growth steps.
    if (presize) t.SetCapacity(kKeys);
    for (const auto& k : keys) benchmark::DoNotOptimize(t.AddString(k));
  }
  // Lets the library report keys per second: 10 iterations count as 10,000,000 items.
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

// The map stores views into the shared keys, so no key bytes are copied. Since all keys differ,
// each emplace really inserts.
void InsertStdMap(benchmark::State& state, bool presize) {
  const auto& keys = Keys();
  for (auto _ : state) {
    std::unordered_map<std::string_view, uintptr_t> m;
    if (presize) m.reserve(kKeys);
    for (const auto& k : keys) benchmark::DoNotOptimize(m.emplace(k, 0).second);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

void LookupHashFile(benchmark::State& state, uint32_t flags, bool shuffled, bool owns = true) {
  const auto& keys = Keys();
  // Filled once, outside the timed loop, and presized whatever the arguments.
  THashFile t(flags);
  t.SetOwnsKeys(owns);
  t.SetCapacity(kKeys);
  for (const auto& k : keys) t.AddString(k);
  // The order is chosen outside the loops, so no per-key test is added to the lookups.
  if (shuffled) {
    for (auto _ : state)
      for (const auto k : Shuffled()) benchmark::DoNotOptimize(t.IndexOf(BlockFromString(k)));
  } else {
    for (auto _ : state)
      for (const auto& k : keys) benchmark::DoNotOptimize(t.IndexOf(BlockFromString(k)));
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

// Measures lookups in a table attached to a saved image instead of one filled by inserts: a source
// table is filled and saved to a string, and a second table attaches to those bytes.
void LookupAttached(benchmark::State& state) {
  const auto& keys = Keys();
  THashFile source(hfFoldNone);
  source.SetCapacity(kKeys);
  for (const auto& k : keys) source.AddString(k);
  // Declared before the attached table, so it is destroyed after it and the bytes outlast their
  // user.
  std::string image;
  source.SaveToStream(image, 0);
  THashFile t(hfFoldNone);
  t.AttachImage(BlockFromString(image));
  for (auto _ : state)
    for (const auto& k : keys) benchmark::DoNotOptimize(t.IndexOf(BlockFromString(k)));
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

void LookupStdMap(benchmark::State& state, bool shuffled) {
  const auto& keys = Keys();
  std::unordered_map<std::string_view, uintptr_t> m;
  m.reserve(kKeys);
  for (const auto& k : keys) m.emplace(k, 0);
  // Same two orders as the THashFile lookups, so the rows pair up.
  if (shuffled) {
    for (auto _ : state)
      for (const auto k : Shuffled()) benchmark::DoNotOptimize(m.find(k));
  } else {
    for (auto _ : state)
      for (const auto& k : keys) benchmark::DoNotOptimize(m.find(k));
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

// The peer that owns its keys, as THashFile does by default: a lookup then
// compares against a stored copy, not against the caller's own bytes.
struct ViewHash {
  using is_transparent = void;
  // Stored strings and probing views both pass through this one function, so equal text gives
  // equal hashes.
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

void LookupStdOwning(benchmark::State& state, bool shuffled) {
  const auto& keys = Keys();
  // Finding by view needs both the transparent hash and std::equal_to<>; with either missing, find
  // would accept only a std::string and the call below would not compile.
  std::unordered_map<std::string, uintptr_t, ViewHash, std::equal_to<>> m;
  m.reserve(kKeys);
  // Copies each key into a string owned by the map.
  for (const auto& k : keys) m.emplace(k, 0);
  // Looked up through views (heterogeneous lookup), as THashFile is: no
  // std::string is made per lookup.
  std::vector<std::string_view> order(keys.begin(), keys.end());
  // Binds a reference to one of the two vectors without copying it, before timing starts.
  const auto& probe = shuffled ? Shuffled() : order;
  for (auto _ : state)
    for (const auto k : probe) benchmark::DoNotOptimize(m.find(k));
  state.SetItemsProcessed(int64_t(state.iterations() * kKeys));
}

}  // namespace

BENCHMARK_CAPTURE(InsertHashFile, byte_keys, hfFoldNone, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InsertHashFile, byte_keys_presized, hfFoldNone, true)->Unit(benchmark::kMillisecond);
// Differs from byte_keys only in the folding flag, so the gap between the two rows is the cost of
// that flag.
BENCHMARK_CAPTURE(InsertHashFile, folded_keys, hfFoldLowerAccents, false)->Unit(benchmark::kMillisecond);
// The last argument turns key ownership off; where it is omitted the table owns its keys.
BENCHMARK_CAPTURE(InsertHashFile, byte_keys_not_owning, hfFoldNone, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InsertHashFile, byte_keys_not_owning_presized, hfFoldNone, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InsertStdMap, std_unordered_map, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(InsertStdMap, std_unordered_map_presized, true)->Unit(benchmark::kMillisecond);
// For the lookup functions the first boolean selects the shuffled order, whereas for the insert
// functions it selects presizing.
BENCHMARK_CAPTURE(LookupHashFile, byte_keys, hfFoldNone, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LookupHashFile, folded_keys, hfFoldLowerAccents, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LookupHashFile, byte_keys_not_owning, hfFoldNone, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK(LookupAttached)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LookupStdMap, std_unordered_map, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LookupHashFile, byte_keys_shuffled, hfFoldNone, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LookupHashFile, byte_keys_not_owning_shuffled, hfFoldNone, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LookupStdMap, std_unordered_map_shuffled, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LookupStdOwning, std_unordered_map_string, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LookupStdOwning, std_unordered_map_string_shuffled, true)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
