// The whole rebuild of a large "DIVATI" in an older layout (fields missing, one narrower,
// one of another type, other decimals, about 1% deleted) with the proposed fill
// expressions plus VAL() of the changed field, side by side with copying the same file
// with cp and flushing the copy to disk, and with the check that writes nothing
// (kov_adap --verificar with the same fill) over the same table: its dry pass is the
// rebuild's record pass without the writes, so it must take no longer than the rebuild. Each runs in a child process, so that its peak
// memory is its own. BM_RebuildDivatiWithUndoRecord times what the program does for the table
// up to its undo line: the rebuild and the undo's record of it, whose digests of the new table
// and of its backup are taken while the rebuild runs and waited for after it. KOV_BENCH_RECORDS sets the number of records (default 1,000,000);
// KOV_BENCH_DIR the directory for the files (default bench-data beside the benchmark), and
// KOV_BENCH_SOURCE, when set, the one for the table in the older layout; KOV_BENCH_ITERATIONS the
// runs of each plan (default 3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../tools/sample_tables.h"
#include "catalogue/layouts.h"
#include "divati_plans.h"
#include "driver/check.h"
#include "driver/converte.h"
#include "driver/undo_record.h"
#include "platform/console/terminal.h"
#include "platform/files/name_lookup.h"
#include "platform/runtime/runtime.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  double peak_mib = 0;
  double user_s = 0, system_s = 0;
  bool ok = false;
};

std::int64_t records() {
  const char* n = std::getenv("KOV_BENCH_RECORDS");
  return n ? std::atoll(n) : 1000000;
}

fs::path data_dir() {
  const char* d = std::getenv("KOV_BENCH_DIR");
  if (d) return fs::absolute(d);
  return fs::read_symlink("/proc/self/exe").parent_path() / "bench-data";
}

// Runs f in a child process: its wall time and peak resident memory.
template <class F>
Run in_child(F f) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(f() ? 0 : 1);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.user_s = static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) / 1e6;
  r.system_s = static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) / 1e6;
  return r;
}

Run copy_with_cp(const fs::path& from, const fs::path& to, bool flush) {
  fs::remove(to);
  return in_child([&] {
    pid_t cp = ::fork();
    if (cp == 0) {
      ::execlp("cp", "cp", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int st = 0;
    ::waitpid(cp, &st, 0);
    int fd = ::open(to.c_str(), O_RDONLY);
    bool ok = WIFEXITED(st) && WEXITSTATUS(st) == 0 && fd >= 0 && (!flush || ::fsync(fd) == 0);
    ::close(fd);
    return ok;
  });
}

int workers() {
  const char* w = std::getenv("KOV_BENCH_WORKERS");
  return w ? std::atoi(w) : -1;
}

Run rebuild(const fs::path& dir, const std::vector<std::string>& slots, bool undo_record = false) {
  return in_child([&] {
    platform::Runtime rt(std::make_unique<platform::HeadlessTerminal>());
    catalogue::register_layout_builders(rt.routines);
    rt.vars.set("CAMPO", platform::Value(std::string("DEVEDOR")));  // what the macro fill reads
    driver::RebuildOutcome o = driver::rebuild_data_table(dir.string() + "/", "DIVATI", "DIV_ESTR", slots, {}, workers());
    if (!o.done) std::fprintf(stderr, "rebuild failed: %s\n", o.reason.c_str());
    if (!o.done || !undo_record) return o.done;
    driver::UndoTable u = driver::replaced_table("DIVATI", driver::TableHome::Data, dir / "DIVATI.dbf",
                                                 platform::from_native(o.backup.filename()), driver::HeaderForm::Open,
                                                 o.new_table_digest(), o.old_table_digest());
    if (!u.left.known() || !u.backup_digest.known()) std::fprintf(stderr, "undo's record failed: %s\n", u.unreadable.c_str());
    return u.left.known() && u.backup_digest.known();
  });
}

// The check of a register whose data directory holds the table, as the command line gives it.
Run check(const fs::path& dir) {
  return in_child([&] {
    platform::Runtime rt(std::make_unique<platform::HeadlessTerminal>());
    driver::CommandLine cmd;
    cmd.mode = driver::CommandLine::Mode::Check;
    cmd.directories = {dir.string(), dir.string(), dir.string(), dir.string()};
    cmd.fields = {"DIVATI=PROCESSO:VAL(PROCESSO)"};
    driver::Environment env{[&] { return (dir / "kov_adap").string(); }, [&] { return dir.string(); },
                            [] { return platform::Date{}; }};
    driver::CheckResult r = driver::check_register(cmd, env);
    bool converted = false;
    for (const auto& t : r.report.tables)
      converted |= t.name == "DIVATI" && t.status == driver::TableStatus::Converted && t.new_records == records();
    if (!converted) std::fprintf(stderr, "check failed: %s\n", driver::render_block(r.report).c_str());
    return converted;
  });
}

void rebuild_divati(benchmark::State& state, const std::vector<std::string>& slots, bool undo_record = false) {
  fs::path dir = data_dir();
  fs::create_directories(dir);
  // The table in the older layout may be kept elsewhere (KOV_BENCH_SOURCE), so that a large run
  // on a memory file system holds only the files it measures there.
  const char* source = std::getenv("KOV_BENCH_SOURCE");
  fs::path original = (source ? fs::absolute(source) : dir) / "divati-old.dbf", table = dir / "DIVATI.dbf";
  fs::create_directories(original.parent_path());
  std::int64_t n = records();
  if (!fs::exists(original) || std::getenv("KOV_BENCH_REGENERATE")) {
    sample::write_old_divati(original, *catalogue::layout_for_file("DIVATI"), n);
  }
  double bytes = static_cast<double>(fs::file_size(original));
  Run cp_total, cp_flush_total, rb_total, ck_total;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(table);
    fs::remove(dir / "temp9.dbf");
    fs::remove(dir / "DIVATI.bak");
    fs::copy_file(original, table);
    // Each timed part starts on a quiet disk, not behind the writing back of the one before,
    // and with as much free memory as the other: cp's copy goes before the rebuild starts.
    ::sync();
    Run cp = copy_with_cp(table, dir / "divati-cp.dbf", false);
    fs::remove(dir / "divati-cp.dbf");
    ::sync();
    Run cp_flush = copy_with_cp(table, dir / "divati-cp.dbf", true);
    fs::remove(dir / "divati-cp.dbf");
    ::sync();
    Run ck = check(dir);
    ::sync();
    state.ResumeTiming();
    Run rb = rebuild(dir, slots, undo_record);
    state.SetIterationTime(rb.seconds);
    if (!cp.ok || !cp_flush.ok || !rb.ok || !ck.ok) state.SkipWithError("cp, check or rebuild failed");
    cp_flush_total.seconds += cp_flush.seconds;
    ck_total.seconds += ck.seconds;
    ck_total.peak_mib = std::max(ck_total.peak_mib, ck.peak_mib);
    cp_total.seconds += cp.seconds;
    rb_total.seconds += rb.seconds;
    rb_total.user_s += rb.user_s;
    rb_total.system_s += rb.system_s;
    cp_total.peak_mib = std::max(cp_total.peak_mib, cp.peak_mib);
    rb_total.peak_mib = std::max(rb_total.peak_mib, rb.peak_mib);
  }
  double it = static_cast<double>(state.iterations());
  state.counters["records"] = static_cast<double>(n);
  state.counters["records_per_s"] = static_cast<double>(n) * it / rb_total.seconds;
  state.counters["MB_per_s"] = bytes / 1e6 * it / rb_total.seconds;
  state.counters["peak_MiB"] = rb_total.peak_mib;
  state.counters["user_s"] = rb_total.user_s / it;
  state.counters["system_s"] = rb_total.system_s / it;
  state.counters["cp_s"] = cp_total.seconds / it;
  state.counters["cp_peak_MiB"] = cp_total.peak_mib;
  state.counters["time_vs_cp"] = rb_total.seconds / cp_total.seconds;
  state.counters["cp_flush_s"] = cp_flush_total.seconds / it;
  state.counters["time_vs_cp_flush"] = rb_total.seconds / cp_flush_total.seconds;
  state.counters["check_s"] = ck_total.seconds / it;
  state.counters["check_peak_MiB"] = ck_total.peak_mib;
  state.counters["check_vs_rebuild"] = ck_total.seconds / rb_total.seconds;
}

void BM_RebuildDivati(benchmark::State& state) { rebuild_divati(state, bench_plans::fill_slots()); }
void BM_RebuildDivatiEdited(benchmark::State& state) { rebuild_divati(state, bench_plans::edited_slots()); }
void BM_RebuildDivatiOneOnTheTablesThread(benchmark::State& state) {
  rebuild_divati(state, bench_plans::one_on_the_tables_thread());
}
void BM_RebuildDivatiOneReadingNoRecord(benchmark::State& state) { rebuild_divati(state, bench_plans::one_reading_no_record()); }
void BM_RebuildDivatiWithUndoRecord(benchmark::State& state) { rebuild_divati(state, bench_plans::fill_slots(), true); }
benchmark::IterationCount iterations() {
  const char* n = std::getenv("KOV_BENCH_ITERATIONS");
  return n && std::atoll(n) > 0 ? std::atoll(n) : 3;
}
BENCHMARK(BM_RebuildDivati)->UseManualTime()->Iterations(iterations())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildDivatiEdited)->UseManualTime()->Iterations(iterations())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildDivatiOneOnTheTablesThread)->UseManualTime()->Iterations(iterations())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildDivatiOneReadingNoRecord)->UseManualTime()->Iterations(iterations())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildDivatiWithUndoRecord)->UseManualTime()->Iterations(iterations())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
