// Speed of the expression engine on the conversion's work: the 65 proposed fill
// expressions of a "DIVATI" record (each the bare old field of the same name), evaluated
// and stored into the new record, and a mix of typically edited ones. Reports the time per
// record and the heap allocations per record.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/expr/expr.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/table_services.h"
#include "platform/values/date.h"

namespace {
std::atomic<long> g_allocs{0};
}

// Counting replacement of the global allocation functions (malloc underneath).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace platform;

namespace {

struct F {
  const char* name;
  const char* type;
  int width, decimals;
};

// The DIVATI layout: tributo .. flag_excl, 65 fields.
std::vector<F> divati_layout() {
  std::vector<F> f = {{"tributo", "N", 2, 0},  {"codcon", "N", 6, 0},   {"unid", "N", 3, 0},      {"exer", "N", 4, 0},
                      {"seq", "N", 2, 0},      {"certidao", "N", 6, 0}, {"livro", "N", 4, 0},     {"folha", "N", 5, 0},
                      {"qtlanc", "N", 2, 0},   {"qtpag", "N", 2, 0},    {"parcelas", "C", 12, 0}, {"dtvenc", "D", 8, 0},
                      {"dtinsc", "D", 8, 0},   {"cmoeda", "N", 2, 0},   {"tipimo", "C", 1, 0},    {"tcons", "N", 6, 0},
                      {"vr_orig", "N", 12, 2}, {"princ", "N", 12, 2},   {"processo", "N", 8, 0},  {"anoproc", "N", 4, 0},
                      {"devedor", "C", 40, 0}};
  static std::vector<std::string> names;
  names.clear();
  names.reserve(27);
  for (int i = 1; i <= 9; ++i)
    for (const char* p : {"cod", "val", "vuf"}) names.push_back(p + std::to_string(i));
  for (std::size_t i = 0; i < names.size(); ++i) {
    int k = static_cast<int>(i % 3);
    f.push_back({names[i].c_str(), "N", k == 0 ? 2 : k == 1 ? 12 : 14, k == 0 ? 0 : k == 1 ? 2 : 4});
  }
  std::vector<F> tail = {{"multa", "N", 12, 2},   {"juros", "N", 12, 2},  {"corr", "N", 12, 2},  {"diversos", "N", 12, 2},
                         {"extra", "N", 12, 2},   {"valbai", "N", 12, 2}, {"datbai", "D", 8, 0}, {"banco", "N", 5, 0},
                         {"lote", "N", 4, 0},     {"tdoc", "C", 1, 0},    {"ndoc", "N", 6, 0},   {"sit", "N", 1, 0},
                         {"fdesc", "N", 8, 4},    {"aj_proc", "N", 8, 0}, {"aj_ano", "N", 4, 0}, {"aj_data", "D", 8, 0},
                         {"flag_excl", "C", 1, 0}};
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

Value rows_of(const std::vector<F>& fs) {
  Array a;
  for (const F& f : fs) a.push_back(Value::make_array({Value(f.name), Value(f.type), Value(f.width), Value(f.decimals)}));
  return Value::make_array(std::move(a));
}

constexpr int kRecords = 1000;

// The new table "ATUAL" in area 1 with one blank record to fill, and the old table
// "VELHO" in area 2, current, with kRecords records.
struct Setup {
  Setup() : rt(std::make_unique<HeadlessTerminal>()) {
    rt.switches.set(kSetDateFormat, std::string("dd/mm/yyyy"));
    dir = std::filesystem::temp_directory_path() / ("bench_expr_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    layout = divati_layout();
    DBCREATE((dir / "divati").string(), rows_of(layout));
    DBCREATE((dir / "temp9").string(), rows_of(layout));
    DBUSEAREA(false, "", (dir / "divati").string(), "ATUAL");
    DBAPPEND();
    DBSELECTAR(2);
    DBUSEAREA(false, "", (dir / "temp9").string(), "VELHO");
    Date d = *date_from_ymd(1995, 3, 10);
    for (int r = 0; r < kRecords; ++r) {
      DBAPPEND();
      for (const F& f : layout) {
        switch (f.type[0]) {
          case 'N':
            field_put(f.name, Value(Decimal((r * 37 + f.width) % 97) + (f.decimals ? Decimal::of(false, 25, -2) : Decimal())));
            break;
          case 'D': field_put(f.name, Value(Date{d.jd + r})); break;
          default: field_put(f.name, Value(std::string("DEVEDOR NUMERO ") + std::to_string(r)));
        }
      }
    }
    DBGOTOP();
    old_table = rt.areas.table(2);
    new_table = rt.areas.table(1);
  }
  ~Setup() {
    rt.areas.close_all();
    std::filesystem::remove_all(dir);
  }
  Runtime rt;
  std::filesystem::path dir;
  std::vector<F> layout;
  dbf::Table* old_table = nullptr;
  dbf::Table* new_table = nullptr;
};

Setup& setup() {
  static Setup s;
  return s;
}

const std::vector<std::string> kEdited = {
    "STR(codcon, 6)",
    "SUBSTR(devedor, 1, 30)",
    "VAL(parcelas)",
    "val1 + val2 + val3",
    "princ * 1.1",
    "ROUND(vr_orig / 2, 2)",
    "STRZERO(tributo, 2) + STRZERO(codcon, 6)",
    "LEFT(devedor, 10) + '-' + parcelas",
    "IIF(EMPTY(datbai), dtvenc, datbai)",
    "dtvenc + 30",
    "UPPER(TRIM(devedor))",
    "TRAN(valbai, '@E 999,999,999.99')",
};

template <class Each>
void run_records(benchmark::State& state, Each each) {
  Setup& s = setup();
  long records = 0;
  long allocs = 0;
  for (auto _ : state) {
    s.old_table->go_top();
    long before = g_allocs.load(std::memory_order_relaxed);
    while (!s.old_table->eof()) {
      each(s);
      s.old_table->skip(1);
      ++records;
    }
    allocs += g_allocs.load(std::memory_order_relaxed) - before;
  }
  state.SetItemsProcessed(records);
  state.counters["allocs/record"] = benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(records));
  state.counters["us/record"] = benchmark::Counter(static_cast<double>(records),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<expr::Compiled> compile_all(const std::vector<std::string>& texts) {
  std::vector<expr::Compiled> out;
  for (const auto& t : texts) out.push_back(expr::compile(t));
  return out;
}

std::vector<std::string> proposals() {
  std::vector<std::string> p;
  for (const F& f : setup().layout) p.push_back(f.name);
  return p;
}

// The 65 proposals evaluated to values.
void BM_Proposed65_Eval(benchmark::State& state) {
  auto exprs = compile_all(proposals());
  run_records(state, [&](Setup&) {
    for (const auto& c : exprs) benchmark::DoNotOptimize(&expr::eval_ref(c));
  });
}
BENCHMARK(BM_Proposed65_Eval);

// The 65 proposals stored into the new record, as the rebuild does.
void BM_Proposed65_Into(benchmark::State& state) {
  auto exprs = compile_all(proposals());
  run_records(state, [&](Setup& s) {
    for (std::size_t i = 0; i < exprs.size(); ++i) expr::eval_into(exprs[i], *s.new_table, static_cast<int>(i));
  });
}
BENCHMARK(BM_Proposed65_Into);

// Typical edited expressions, each evaluated per record.
void BM_EditedMix_Eval(benchmark::State& state) {
  auto exprs = compile_all(kEdited);
  run_records(state, [&](Setup&) {
    for (const auto& c : exprs) benchmark::DoNotOptimize(&expr::eval_ref(c));
  });
}
BENCHMARK(BM_EditedMix_Eval);

// 65 fills of which the edited mix replaces the first twelve proposals, stored.
void BM_Mixed65_Into(benchmark::State& state) {
  auto texts = proposals();
  std::vector<int> target;
  for (std::size_t i = 0; i < texts.size(); ++i) target.push_back(static_cast<int>(i));
  // Each edited text goes to a field of its own type.
  const std::vector<std::pair<std::string, const char*>> edits = {
      {"codcon", "VAL(STR(codcon, 6)) + 1"},
      {"devedor", "SUBSTR(devedor, 1, 30)"},
      {"princ", "val1 + val2 + val3"},
      {"vr_orig", "ROUND(princ * 1.1, 2)"},
      {"parcelas", "LEFT(devedor, 10) + '-'"},
      {"dtinsc", "IIF(EMPTY(datbai), dtvenc, datbai)"},
      {"datbai", "dtvenc + 30"},
      {"flag_excl", "IIF(DELETED(), '*', ' ')"},
  };
  for (const auto& [field, text] : edits)
    for (std::size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == field) texts[i] = text;
  auto exprs = compile_all(texts);
  run_records(state, [&](Setup& s) {
    for (std::size_t i = 0; i < exprs.size(); ++i) expr::eval_into(exprs[i], *s.new_table, target[i]);
  });
}
BENCHMARK(BM_Mixed65_Into);

// A fill that looks a name up at run time (it stays on the table's thread in a rebuild),
// evaluated and stored per record as the value path does.
void BM_TypeFill_Into(benchmark::State& state) {
  auto texts = proposals();
  int target = -1;
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == "flag_excl") target = static_cast<int>(i);
  const expr::Compiled fill = expr::compile("IIF(TYPE(\"DEVEDOR\") = \"C\", \"S\", \"N\")");
  run_records(state, [&](Setup& s) { expr::eval_into(fill, *s.new_table, target); });
}
BENCHMARK(BM_TypeFill_Into);

// Compiling the 65 proposals (once per conversion).
void BM_Compile65(benchmark::State& state) {
  auto texts = proposals();
  for (auto _ : state) benchmark::DoNotOptimize(compile_all(texts));
}
BENCHMARK(BM_Compile65);

}  // namespace

BENCHMARK_MAIN();
