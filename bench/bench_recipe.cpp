// The byte side of a rebuild on one thread: new records of the register's "DIVATI" made from
// the bytes of records in the older layout (fields of the same name copied, numbers of other
// decimals rewritten, VAL() of the field held as text), the records already in memory. What
// this costs for each record is what every worker of a rebuild spends before any expression.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../tools/sample_tables.h"
#include "catalogue/layouts.h"
#include "platform/console/terminal.h"
#include "platform/dbf/record_recipe.h"
#include "platform/dbf/table.h"
#include "platform/runtime/runtime.h"

namespace dbf = platform::dbf;

namespace {

void BM_RecipeDivati(benchmark::State& state) {
  platform::Runtime rt(std::make_unique<platform::HeadlessTerminal>());
  const std::int64_t n = state.range(0);
  std::filesystem::path p = std::filesystem::temp_directory_path() / ("recipe" + std::to_string(::getpid()) + ".dbf");
  const dbf::Structure& target = *catalogue::layout_for_file("DIVATI");
  sample::write_old_divati(p, target, n);
  auto old_table = dbf::open_table(p, dbf::OpenMode::ReadOnly, dbf::Sharing::Shared);
  auto new_table = dbf::discarding_table(target, "DIVATI.DBF");
  std::vector<dbf::FieldFill> fills;
  for (const auto& f : new_table->fields()) {
    int source = old_table->field_index(f.def.name);
    bool val = source >= 0 && f.def.type == 'N' && old_table->fields()[static_cast<std::size_t>(source)].def.type == 'C';
    fills.push_back({source < 0 ? dbf::FieldFill::Kind::Blank
                     : val      ? dbf::FieldFill::Kind::Val
                                : dbf::FieldFill::Kind::Copy,
                     source});
  }
  dbf::RecordRecipe recipe(*old_table, *new_table, fills);
  std::vector<char> old_records(static_cast<std::size_t>(n) * old_table->record_length());
  old_table->read_stored(1, n, old_records.data());
  std::vector<char> made(new_table->record_length());
  std::vector<int> rest;
  std::int64_t left = 0;
  for (auto _ : state) {
    for (std::int64_t r = 0; r < n; ++r) {
      std::fill(made.begin(), made.end(), ' ');
      rest.clear();
      recipe.make(old_records.data() + static_cast<std::size_t>(r) * old_table->record_length(), made.data(), rest, nullptr);
      left += !rest.empty();
    }
    benchmark::DoNotOptimize(made.data());
  }
  state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["left_per_pass"] = static_cast<double>(left) / static_cast<double>(state.iterations());
  old_table.reset();
  std::filesystem::remove(p);
}
BENCHMARK(BM_RecipeDivati)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
