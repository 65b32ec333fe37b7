// What one worker of a rebuild spends for each record of the register's "DIVATI" in the older
// layout: the rebuild's record pass with a single worker into a table in memory, so that the
// table's thread, which only lets go of the records, waits for that worker all along. The
// plans are those of bench_rebuild: the proposals, and the proposals with seven fills edited.
// KOV_BENCH_WORKER_RECORDS sets the records (default 200,000); the table is written once in
// the temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "divati_plans.h"
#include "driver/fill_plan.h"
#include "driver/rebuild.h"
#include "platform/console/terminal.h"
#include "platform/dbf/table.h"
#include "platform/runtime/runtime.h"

namespace {

namespace fs = std::filesystem;

std::int64_t records() {
  const char* n = std::getenv("KOV_BENCH_WORKER_RECORDS");
  return n && std::atoll(n) > 0 ? std::atoll(n) : 200000;
}

struct OldTable {
  OldTable() : path(fs::temp_directory_path() / ("bench_worker_" + std::to_string(::getpid()) + ".dbf")) {
    sample::write_old_divati(path, *catalogue::layout_for_file("DIVATI"), records());
  }
  ~OldTable() { fs::remove(path); }
  fs::path path;
};

const OldTable& old_table() {
  static OldTable t;
  return t;
}

void pass_with_one_worker(benchmark::State& state, const std::vector<std::string>& slots) {
  platform::Runtime rt(std::make_unique<platform::HeadlessTerminal>());
  const fs::path& path = old_table().path;
  const platform::dbf::Structure& layout = *catalogue::layout_for_file("DIVATI");
  std::int64_t made_ahead = 0, n = 0;
  for (auto _ : state) {
    driver::RebuildRequest r;
    r.table = path;
    r.layout = layout;
    for (const std::string& s : slots) r.fills.push_back({s, {}});
    r.prefill_workers = 1;
    r.parallel_min_records = 0;
    auto old = platform::dbf::open_table(path, platform::dbf::OpenMode::ReadOnly);
    driver::RebuildOutcome o = driver::dry_rebuild(r, std::move(old),
                                                   platform::dbf::discarding_table(layout, "DIVATI (em memória)"));
    if (!o.done) {
      state.SkipWithError(o.reason.c_str());
      return;
    }
    made_ahead += o.prefilled;
    n += o.records;
  }
  // Every record made on the worker: none left to the table's thread.
  state.counters["made_ahead"] = n ? static_cast<double>(made_ahead) / static_cast<double>(n) : 0;
  state.counters["per_record"] = benchmark::Counter(static_cast<double>(n),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WorkerDivati(benchmark::State& state) { pass_with_one_worker(state, bench_plans::fill_slots()); }
void BM_WorkerDivatiEdited(benchmark::State& state) { pass_with_one_worker(state, bench_plans::edited_slots()); }
BENCHMARK(BM_WorkerDivati)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkerDivatiEdited)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
