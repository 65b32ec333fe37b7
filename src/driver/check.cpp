#include "driver/check.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>

#include "catalogue/catalogue.h"
#include "catalogue/layouts.h"
#include "driver/converte.h"
#include "driver/directories_form.h"
#include "driver/edbf.h"
#include "driver/kov_adap.h"
#include "driver/plan.h"
#include "driver/run.h"
#include "platform/dbf/faults.h"
#include "platform/dbf/table.h"
#include "platform/errors/errors.h"
#include "platform/files/file_probes.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"

namespace driver {

namespace fs = std::filesystem;
namespace setting = platform::setting;
using platform::rt;
using platform::Value;
using platform::dbf::FieldDef;
using platform::dbf::Structure;
using platform::dbf::Table;

namespace {

const std::string_view kSettingOf[4] = {setting::DRVDBF, setting::DRVNTX, setting::DRVERR, setting::DRVEXE};

struct UsageError {
  explicit UsageError(const std::string& cp437) : text(platform::OutText::of_screen(cp437)) {}
  explicit UsageError(platform::OutText t) : text(std::move(t)) {}
  platform::OutText text;
};

// A table opened for reading only, its header seen as the guard's unlock would leave it.
struct Opened {
  std::unique_ptr<Table> table;
  bool guarded = false;
};

Opened open_as_unlocked(const fs::path& p) {
  Opened o;
  o.table = platform::dbf::open_table_as_viewed(p, [&o](std::span<unsigned char> bytes) {
    if (!in_open_form(bytes)) o.guarded = true;
    unlock_in_memory(bytes);
  });
  return o;
}

// The fills of the operator's --campos: table -> field -> expression, names upper case.
using FieldFills = OperatorFills;

FieldFills parse_fills(const std::vector<std::string>& values) {
  FieldFills fills;
  for (const std::string& v : values) {
    std::string cp = platform::utf8_to_cp437(v);
    auto eq = cp.find('='), colon = cp.find(':', eq + 1);
    fills[platform::cp437_upper(platform::trim_blanks(cp.substr(0, eq)))][platform::cp437_upper(
        platform::trim_blanks(cp.substr(eq + 1, colon - eq - 1)))] = std::string(platform::trim_blanks(cp.substr(colon + 1)));
  }
  return fills;
}

// The rebuild's record pass into a table in memory; the counts of the table as the run
// would make them of the real rebuild, into the plan's report. `r` says how it is filled.
void dry_pass(TableReport& t, std::unique_ptr<Table> old_table, const Structure& layout, const RebuildRequest& r) {
  RebuildOutcome o;
  // The new table has no file: its name (in errors) says so.
  fs::path shown = old_table->path();
  shown += cp437<" (em memória)">;
  try {
    o = dry_rebuild(r, std::move(old_table), platform::dbf::discarding_table(layout, shown));
  } catch (const platform::QuitProgram& q) {
    // An error the run would put to the operator, without a default: the rebuild would stop.
    o.done = false;
    o.reason = q.error.message();
  }
  TableReport counted = report_of_rebuild(t.name, o);
  t.old_records = counted.old_records;
  t.new_records = counted.new_records;
  t.deleted = counted.deleted;
  t.losses = counted.losses;
  if (o.done) return;
  t.status = TableStatus::Failed;
  t.reason = o.reason;
  t.backup.clear();
  t.indexes.clear();
}

class Checker {
 public:
  explicit Checker(const CommandLine& cmd) : fills_(parse_fills(cmd.fields)) {}

  const FieldFills& fills() const { return fills_; }

  // The --campos of tables the check did not convert: the run would not ask for them.
  std::vector<std::string> unused_fills(const RunReport& report) const {
    std::vector<std::string> out;
    for (const auto& entry : fills_) {
      bool used = false;
      for (const TableReport& t : report.tables) used |= t.name == entry.first && t.status == TableStatus::Converted;
      if (!used) out.push_back(entry.first);
    }
    return out;
  }

  // Every --campos names a table of the catalogue and a field of its new layout.
  void check_fill_names() const {
    for (const auto& [table, fields] : fills_) {
      const Structure* layout = nullptr;
      for (int i = 1; i < catalogue::kEntryCount; ++i)
        if (catalogue::file_name(i) == table) layout = catalogue::layout_for_file(table);
      if (!layout) throw UsageError("--campos: a tabela " + table + cp437<" näo é do cadastro">);
      for (const auto& entry : fields) {
        const std::string& field = entry.first;
        bool found = std::any_of(layout->begin(), layout->end(),
                                 [&](const FieldDef& f) { return platform::equal_ignoring_case(f.name, field); });
        if (!found) throw UsageError("--campos: o leiaute novo de " + table + cp437<" näo tem o campo "> + field);
      }
    }
  }

  // The operator's fills of a table the plan converts, type-checked as the conversion screen
  // checks them: with the target layout as ATUAL, the old table as VELHO and under its own name.
  // Gives every fill of the table as compiled there, the checked ones and the proposals (none
  // when the operator gave no fill for it: the count compiles them).
  std::vector<Fill> type_check(const TablePlan& p) const {
    auto it = fills_.find(platform::cp437_upper(p.report.name));
    if (it == fills_.end()) return {};
    auto& areas = rt().areas;
    struct Leave {
      ~Leave() { platform::rt().areas.close_all(); }
    } leave;
    const std::string& name = p.report.name;
    areas.select(kScratchArea);
    areas.attach(platform::dbf::discarding_table(*catalogue::layout_for_file(name), "temp9.dbf"), "ATUAL");
    areas.select(kVelhoArea);
    areas.attach(open_as_unlocked(p.file).table, "VELHO");
    areas.select(kOwnArea);
    areas.attach(open_as_unlocked(p.file).table, name);
    std::vector<Fill> compiled;
    for (const std::string& text : p.slots) compiled.push_back(Fill{text, {}});
    for (const auto& entry : it->second) {
      const std::string& field = entry.first;
      const std::string& text = entry.second;
      auto at = std::find_if(p.target.begin(), p.target.end(),
                             [&](const FieldDef& f) { return platform::equal_ignoring_case(f.name, field); });
      if (at == p.target.end()) continue;  // refused by check_fill_names() before
      std::string why;
      Fill checked;
      try {
        why = fill_refusal(text, at->type, &checked);
      } catch (const platform::RuntimeFault& f) {
        why = f.error.message();
      }
      auto k = static_cast<std::size_t>(at - p.target.begin());
      if (k < compiled.size() && compiled[k].text == checked.text) compiled[k] = std::move(checked);
      if (!why.empty())
        throw UsageError(cp437<"EXPRESSÄO ILEGAL para "> + name + "->" + at->name + " (tipo " + std::string(1, at->type) +
                         "): " + text + " - " + why);
    }
    // The proposals, compiled with the same tables.
    for (Fill& f : compiled)
      if (f.compiled.text().empty()) f = std::move(compile_fills({f.text}).front());
    return compiled;
  }

  // A table the plan converts, through the rebuild's record pass into a table in memory.
  // `fills`: as the type check compiled them; none: compiled when the plan is made.
  static void count(TablePlan& p, std::vector<Fill> fills) {
    TableReport& t = p.report;
    if (p.entry > 0) {
      t.fills = changed_fills(p.target, p.proposals, p.slots);
      RebuildRequest r;
      r.fills = fills.empty() ? fills_of_texts(p.slots) : std::move(fills);
      dry_pass(t, open_as_unlocked(p.file).table, *catalogue::layout_for_file(t.name), r);
      return;
    }
    RebuildRequest by_name;
    by_name.by_name = true;
    std::unique_ptr<Table> old_table = p.entry == 0 ? open_as_unlocked(p.file).table
                                                    : platform::dbf::open_table_as_viewed(p.file, {});
    dry_pass(t, std::move(old_table), p.entry == 0 ? ESTRU_PW() : ESTRU_PRN(), by_name);
  }

 private:
  FieldFills fills_;
};

// The directories as the form would offer them, then those given, each as it is on disk.
void set_directories(const CommandLine& cmd, const Environment& env) {
  Session session;
  start_up(session, env);
  auto& v = rt().vars;
  for (std::size_t i = 0; i < cmd.directories.size() && i < 4; ++i)
    v.set(kSettingOf[i], Value(cmd.directories[i]));  // names on disk, as the command line gave them
  for (std::string_view s : kSettingOf) {
    std::string given(platform::trim_blanks(v.text(s)));
    std::string on_disk = directory_on_disk(given);
    // As the form's check: a directory the program cannot enter is refused; a text of one
    // or two characters is accepted.
    if (given.size() > 2 && platform::probe_directory(platform::to_native(on_disk), false).enter_err != 0)
      throw UsageError(platform::OutText::literal("Diretório ilegal: ") + platform::OutText::of(platform::DiskName(given)));
    v.set(s, Value(on_disk));
  }
  std::string ntxpw = v.text(setting::DRVEXE) + v.text(setting::ARQGERAL) + "PW";
  v.set(setting::NTXPW, Value(ntxpw));
  v.set(setting::DBFPW, Value(ntxpw + ".SYS"));
}

int status_of(const RegisterPlan& plan, const RunReport& r) {
  if (plan.stopped) return kCheckWouldStop;
  if (plan.no_catalogue_table) return kCheckNoTables;
  int status = r.other_files.empty() && r.recovered_backups.empty() ? kCheckNothingToDo : kCheckWouldChange;
  for (const TableReport& t : r.tables) {
    if (t.status == TableStatus::LeftAlone || t.status == TableStatus::Failed) return kCheckWouldStop;
    bool indexes_go = std::any_of(t.indexes.begin(), t.indexes.end(), [](const IndexFileReport& i) { return i.deleted; });
    if (t.status == TableStatus::Converted || indexes_go) status = kCheckWouldChange;
    if (std::any_of(t.indexes.begin(), t.indexes.end(), [](const IndexFileReport& i) { return !i.deleted; }))
      return kCheckWouldStop;
  }
  return status;
}

}  // namespace

bool set_line_directories(const CommandLine& cmd, const Environment& env, std::string& error) {
  try {
    set_directories(cmd, env);
  } catch (const UsageError& u) {
    error = u.text.str();
    return false;
  }
  return true;
}

NoQuestions::NoQuestions() : saved_(rt().error_handler) {
  rt().error_handler = [](const platform::RuntimeError& e) {
    return e.can_default ? platform::ErrorChoice::Default : platform::ErrorChoice::Quit;
  };
}

NoQuestions::~NoQuestions() { rt().error_handler = std::move(saved_); }

int run_without_terminal(std::FILE* err, const std::function<int()>& body) {
  platform::Runtime runtime(std::make_unique<platform::HeadlessTerminal>());
  try {
    return body();
  } catch (const platform::QuitProgram& q) {
    std::fprintf(err, "kov_adap: %s\n", q.error.message_out().str().c_str());
  } catch (const std::exception& e) {
    std::fprintf(err, "kov_adap: %s\n", e.what());
  }
  return kCheckWouldStop;
}

CheckResult check_register(const CommandLine& cmd, const Environment& env) {
  CheckResult result;
  RunReport& report = result.report;
  report.check = true;
  report.started = journal_time_now();
  report.program = program_version();
  report.user = platform::running_user();
  // Nothing asks: an error that offers a default takes it (a fill's evaluation error, which
  // the rebuild then counts for its field); any other ends that table's pass with its reason.
  NoQuestions handler;
  try {
    set_directories(cmd, env);
    auto& v = rt().vars;
    report.data_dir = full_directory(v.text(setting::DRVDBF));
    report.index_dir = full_directory(v.text(setting::DRVNTX));
    report.support_dir = full_directory(v.text(setting::DRVERR));
    report.password_dir = full_directory(v.text(setting::DRVEXE));
    if (!rt().routines.has("DIV_ESTR")) catalogue::register_layout_builders(rt().routines);
    create_fill_slots();
    catalogue::create_sistema();
    catalogue::KOV_ATRI();
    catalogue::KOV_ATR1();
    Checker checker(cmd);
    checker.check_fill_names();
    PlanOptions options;
    options.fills = &checker.fills();
    RegisterPlan plan = make_plan(options);
    report.directories = plan.directories;
    report.leftovers = plan.leftovers;
    report.no_catalogue_table = plan.no_catalogue_table && !plan.stopped;
    for (const LeftoverReport& l : plan.leftovers) {
      if (l.kind == LeftoverReport::Kind::Backup) report.recovered_backups.push_back(l.named);
      else report.other_files.push_back(l.name);
    }
    for (TablePlan& p : plan.tables) {
      if (p.report.status == TableStatus::Converted) {
        checker.count(p, checker.type_check(p));
      }
      report.tables.push_back(p.report);
    }
    if (!plan.stopped)
      for (const std::string& t : checker.unused_fills(report))
        result.notes.push_back("--campos de " + t + cp437<" näo usado: a tabela näo seria convertida">);
    report.ended = journal_time_now();
    result.status = status_of(plan, report);
    report.exit_status = result.status;
  } catch (const UsageError& u) {
    result.status = kCheckUsageError;
    result.error = u.text.str();
    report.exit_status = result.status;
    return result;
  }
  return result;
}

namespace {

// The check's outcome on `out` and `err`; the exit status.
int print_check(const CommandLine& cmd, const CheckResult& r, std::FILE* out, std::FILE* err) {
  if (r.status == kCheckUsageError) {
    std::fprintf(err, "kov_adap: %s\n%s", r.error.c_str(), usage_hint().c_str());
    if (cmd.json) std::fputs(render_json_error(program_version(), r.error, r.status).c_str(), out);
    return r.status;
  }
  for (const std::string& n : r.notes) std::fprintf(err, "kov_adap: %s\n", platform::OutText::of_screen(n).str().c_str());
  std::string text = cmd.json ? render_json(r.report) : render_block(r.report);
  std::fputs(text.c_str(), out);
  if (std::fflush(out) != 0) return kCheckWouldStop;
  return r.status;
}

}  // namespace

int run_check(const CommandLine& cmd, std::FILE* out, std::FILE* err, const Environment& env) {
  return run_without_terminal(err, [&] { return print_check(cmd, check_register(cmd, env), out, err); });
}

}  // namespace driver
