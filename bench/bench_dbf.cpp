// Record throughput of the table engine: writing, reading and copying field by field, on a
// layout shaped like the register's largest table (texts, numbers with decimals, dates).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/console/terminal.h"
#include "platform/dbf/table.h"
#include "platform/runtime/runtime.h"
#include "platform/values/date.h"

namespace dbf = platform::dbf;

namespace {

// Field positions are fixed by the order of the three loops, and the other functions rely on them:
// 0 to 19 text, 20 to 49 numbers, 50 to 54 dates.
dbf::Structure layout() {
  dbf::Structure s;
  for (int i = 0; i < 20; ++i) s.push_back({"c" + std::to_string(i), 'C', 15, 0});
  // Every third number field, starting with n0, has no decimals; the other twenty have two.
  for (int i = 0; i < 30; ++i) s.push_back({"n" + std::to_string(i), 'N', 12, i % 3 ? 2 : 0});
  for (int i = 0; i < 5; ++i) s.push_back({"d" + std::to_string(i), 'D', 8, 0});
  // 20 * 15 + 30 * 12 + 5 * 8 = 700 bytes of fields, plus one for the deletion flag. The byte
  // rates below repeat 701 by hand, so a change of layout must change them too.
  return s;  // 701-byte records
}

// Only builds the path; the process id keeps simultaneous runs apart, and each benchmark removes
// its own files.
std::filesystem::path scratch(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".dbf");
}

struct Env {
  platform::Runtime rt{std::make_unique<platform::HeadlessTerminal>()};
};

void write_table(const std::filesystem::path& p, std::int64_t n) {
  dbf::create_table(p, layout());
  auto t = dbf::open_table(p);
  platform::Value date(*platform::date_from_ymd(2024, 5, 17));
  for (std::int64_t r = 0; r < n; ++r) {
    t->append_blank();
    for (int f = 0; f < 20; ++f) t->put_text(f, "Rua das Flores");
    // The value is (r % 100000) * 1.25 + f: record 3, field 21 gets 24.75. The largest, 99999 *
    // 1.25 + 49 = 125047.75, fits the width of 12.
    for (int f = 20; f < 50; ++f)
      t->put_number(f, platform::Decimal(static_cast<long long>(r % 100000)) * platform::Decimal::of(false, 125, -2) + f);
    for (int f = 50; f < 55; ++f) t->put(f, date);
    // Marks records 0, 100, 200 and so on, 1000 of 100000.
    if (r % 100 == 0) t->set_deleted(true);
  }
  t->close();
}

void BM_WriteRecords(benchmark::State& state) {
  Env env;
  auto p = scratch("bench_write");
  // Creating, opening and closing the table are timed along with the records, and each iteration
  // reuses the same path.
  for (auto _ : state) write_table(p, state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 701);
  std::filesystem::remove(p);
}
BENCHMARK(BM_WriteRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadRecords(benchmark::State& state) {
  Env env;
  auto p = scratch("bench_read");
  write_table(p, state.range(0));
  for (auto _ : state) {
    auto t = dbf::open_table(p, dbf::OpenMode::ReadOnly);
    platform::Decimal sum;
    std::size_t bytes = 0;
    for (t->go_top(); !t->eof(); t->skip(1)) {
      // Text is taken as raw bytes, while numbers and dates go through conversion to values.
      for (int f = 0; f < 20; ++f) bytes += t->raw(f).size();
      for (int f = 20; f < 50; ++f) sum += t->get_number(f);
      for (int f = 50; f < 55; ++f) benchmark::DoNotOptimize(t->get(f));
      sum += static_cast<int>(t->deleted());
    }
    // Keeps the compiler from dropping the reads whose results nothing else uses.
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 701);
  std::filesystem::remove(p);
}
BENCHMARK(BM_ReadRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

// The conversion's plain case: every field copied as its bytes into a new table.
void BM_CopyRecords(benchmark::State& state) {
  Env env;
  auto from = scratch("bench_from"), to = scratch("bench_to");
  write_table(from, state.range(0));
  for (auto _ : state) {
    // Recreated in each iteration, so that the appends start from an empty table.
    dbf::create_table(to, layout());
    auto src = dbf::open_table(from, dbf::OpenMode::ReadOnly);
    auto dst = dbf::open_table(to);
    const int n = static_cast<int>(src->fields().size());
    for (src->go_top(); !src->eof(); src->skip(1)) {
      dst->append_blank();
      // Both tables come from layout(), so index f means the same field and width in each.
      for (int f = 0; f < n; ++f) dst->put_raw(f, src->raw(f));
      // The deletion flag is not among the fields and has to be carried separately.
      dst->set_deleted(src->deleted());
    }
    dst->close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 701);
  std::filesystem::remove(from);
  std::filesystem::remove(to);
}
BENCHMARK(BM_CopyRecords)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
