// Sorting the list of a folder of 1 000 000 records by each key (name, size,
// creation and modification time), ascending and descending, with one record
// in ten not visible (filtered out). The list is shuffled afresh before every
// sort. Peak memory: run one key at a time under /usr/bin/time -v, e.g.
//
//   /usr/bin/time -v sort_bench --benchmark_filter='Sort/0/'
//
// and compare with --benchmark_filter=None (the records alone).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/time_text.h"
#include "store/sort_keys.h"
#include "store/volume_record.h"

namespace {

constexpr uint32_t kRecords = 1000000;

const trovium::VolumeRecord& Records() {
  static const trovium::VolumeRecord v = [] {
    std::mt19937_64 rng(42);
    trovium::VolumeRecord out;
    out.fs_kind = trovium::kFsNtfs;
    trovium::AddBaseRecords(out);
    trovium::GrowRecords(out, kRecords + trovium::kRootIndex + 1);
    for (uint32_t i = trovium::kRootIndex + 1; i <= trovium::kRootIndex + kRecords; ++i) {
      trovium::FileRecord r;
      r.index = i;
      r.parent = trovium::kRootIndex;
      // Names of 6 to 20 characters, both cases, many sharing a prefix.
      r.name = (rng() % 4 ? "IMG_" : "");
      for (int k = 2 + static_cast<int>(rng() % 12); k > 0; --k)
        r.name += static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 26);
      r.name += rng() % 2 ? ".jpg" : ".DOC";
      r.set_state(rng() % 20 ? trovium::kStateFile : trovium::kStateDir);
      r.size = rng() % (1ull << 36);
      r.ctime = rng() % 8 ? trovium::PackTime(1990 + static_cast<int>(rng() % 40), 1 + static_cast<int>(rng() % 12),
                                              1 + static_cast<int>(rng() % 28), 12, 0, 0)
                          : 0;
      r.mtime = trovium::PackTime(1990 + static_cast<int>(rng() % 40), 1 + static_cast<int>(rng() % 12),
                                  1 + static_cast<int>(rng() % 28), static_cast<int>(rng() % 24), 0, 0);
      trovium::InsertRecord(out, r, false);
    }
    return out;
  }();
  return v;
}

void Sort(benchmark::State& state) {
  const trovium::VolumeRecord& v = Records();
  const auto key = static_cast<trovium::SortKey>(state.range(0));
  const bool ascending = state.range(1) != 0;
  std::vector<uint32_t> list;
  for (uint32_t i = trovium::kRootIndex + 1; i < v.file_count; ++i) list.push_back(i);
  std::mt19937_64 rng(7);
  auto resolve = [&](uint32_t i) -> const trovium::FileRecord* {
    return i % 10 == 3 ? nullptr : trovium::GetRecord(v, i);
  };
  for (auto _ : state) {
    state.PauseTiming();
    std::shuffle(list.begin(), list.end(), rng);
    state.ResumeTiming();
    trovium::SortList(list, key, ascending, resolve);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
  state.SetLabel(std::string(key == 0 ? "name" : key == 1 ? "size" : key == 2 ? "ctime" : "mtime") +
                 (ascending ? " asc" : " desc"));
}
BENCHMARK(Sort)->ArgsProduct({{0, 1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(5);

// The records alone, for the memory baseline.
void Build(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Records().file_count);
}
BENCHMARK(Build)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
