#include "driver/check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>

#include "catalogue/catalogue.h"
#include "catalogue/layouts.h"
#include "driver/converte.h"
#include "driver/directories_form.h"
#include "driver/edbf.h"
#include "driver/kov_adap.h"
#include "driver/run.h"
#include "platform/cp437.h"
#include "platform/dbf/faults.h"
#include "platform/dbf/table.h"
#include "platform/errors.h"
#include "platform/file_layer.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace driver {

namespace fs = std::filesystem;
using platform::rt;
using platform::Value;
using platform::dbf::FieldDef;
using platform::dbf::Structure;
using platform::dbf::Table;

namespace {

constexpr const char* kSettingOf[4] = {"DRVDBF", "DRVNTX", "DRVERR", "DRVEXE"};

struct UsageError {
  std::string text;
};

std::string now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::string upper(std::string s) { return platform::cp437_upper(s); }

// The file a table name means, as the run finds it; what stops the run before it opens it.
struct Located {
  fs::path path;
  bool exists = false;
  std::string stop;  // why the run would leave it alone, or empty
};

Located locate(const std::string& cp437_path) {
  Located l;
  platform::FoundFile f = platform::find_file(cp437_path);
  l.path = f.path;
  if (f.ambiguous) {
    l.exists = true;
    l.stop = "dois arquivos com o mesmo nome, diferindo s\xA2 em mai\xA3sculas e min\xA3sculas";
    return l;
  }
  if (!f.exists) return l;
  l.exists = true;
  platform::Entry e = platform::inspect_entry(f.path);
  if (e.err) {
    l.stop = "sem permiss\x84o para ler o arquivo";
    return l;
  }
  if (!e.regular()) {
    l.stop = platform::refusal_reason(e.kind);
    return l;
  }
  const struct stat& st = e.st;
  // The run rewrites a table in place only where the running user may: its owner can give
  // it the write permission back (as the guard does), anyone else needs it already. The
  // mode bits decide, so a register copied read-only, or on a read-only mount, is judged as
  // the register itself.
  bool owner = st.st_uid == ::geteuid();
  bool may_write = owner || ::geteuid() == 0 || (st.st_mode & S_IWOTH) ||
                   ((st.st_mode & S_IWGRP) && (st.st_gid == ::getegid()));
  if (!may_write) l.stop = "sem permiss\x84o para gravar o arquivo";
  return l;
}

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

// Why a table could not be opened, in the run's words.
std::string open_failure(const platform::RuntimeError& e) {
  if (e.code == platform::dbf::kInUseFault) return "em uso por outro programa";
  if (e.code == platform::dbf::kDamagedFault) return e.description;
  if (e.os_code == EACCES || e.os_code == EPERM) return "sem permiss\x84o para ler o arquivo";
  return e.message();
}

// The target layout as a table file holds it (names upper case), built in memory.
Structure stored_form(const Structure& layout) {
  return platform::dbf::discarding_table(layout, "ATUAL")->structure();
}

std::string field_line(const FieldDef& f) { return f.name + " " + field_shape(f); }

std::vector<std::string> layout_changes(const Structure& old_s, const Structure& new_s) {
  std::vector<std::string> out;
  auto find = [](const Structure& s, const std::string& name) {
    for (std::size_t i = 0; i < s.size(); ++i)
      if (platform::equal_ignoring_case(s[i].name, name)) return static_cast<int>(i);
    return -1;
  };
  std::vector<std::string> old_common, new_common;
  for (const FieldDef& n : new_s) {
    int o = find(old_s, n.name);
    if (o < 0) {
      out.push_back("campo novo " + field_line(n));
      continue;
    }
    new_common.push_back(n.name);
    const FieldDef& of = old_s[static_cast<std::size_t>(o)];
    if (of.type != n.type) out.push_back("outro tipo " + n.name + " " + field_shape(of) + " -> " + field_shape(n));
    else if (of.width != n.width || of.decimals != n.decimals)
      out.push_back("outro tamanho " + n.name + " " + field_shape(of) + " -> " + field_shape(n));
  }
  for (const FieldDef& o : old_s) {
    if (find(new_s, o.name) < 0) out.push_back("campo removido " + field_line(o));
    else old_common.push_back(upper(o.name));
  }
  for (auto& n : new_common) n = upper(n);
  if (old_common != new_common) {
    std::vector<std::string> moved;
    for (std::size_t i = 0; i < new_common.size(); ++i)
      if (i >= old_common.size() || old_common[i] != new_common[i]) moved.push_back(new_common[i]);
    std::string s = "outra ordem:";
    for (std::size_t i = 0; i < moved.size(); ++i) s += (i ? ", " : " ") + moved[i];
    out.push_back(s);
  }
  return out;
}

// The index files of a table that exist, by their names on disk.
std::vector<std::string> existing(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    platform::FoundFile f = platform::find_file(p);
    if (f.exists && !f.ambiguous) out.push_back(platform::from_native(f.path.filename()));
  }
  return out;
}

std::int64_t count_deleted(Table& t) {
  std::int64_t n = 0;
  for (t.go_top(); !t.eof(); t.skip(1))
    if (t.deleted()) ++n;
  return n;
}

// The fills an operator's --campos give: table -> field -> expression, names upper case.
using FieldFills = std::map<std::string, std::map<std::string, std::string>>;

FieldFills parse_fills(const std::vector<std::string>& values) {
  FieldFills fills;
  for (const std::string& v : values) {
    std::string cp = platform::utf8_to_cp437(v);
    auto eq = cp.find('='), colon = cp.find(':', eq + 1);
    std::string table = upper(cp.substr(0, eq)), field = upper(cp.substr(eq + 1, colon - eq - 1));
    fills[table][field] = cp.substr(colon + 1);
  }
  return fills;
}

// The dry pass with a plan over two tables: the rebuild's record pass into a table in memory.
void dry_pass(TableReport& t, std::unique_ptr<Table> old_table, const Structure& layout, FillPlanMaker plan) {
  RebuildRequest r;
  r.plan = std::move(plan);
  try {
    t.deleted = count_deleted(*old_table);
    auto target = platform::dbf::discarding_table(layout, t.file + " (nova, em mem\xA2ria)");
    RebuildOutcome o = dry_rebuild(r, std::move(old_table), std::move(target));
    t.new_records = o.records;
    t.losses = o.losses;
    if (!o.done) {
      t.outcome = TableOutcome::Failed;
      t.reason = o.reason;
    }
  } catch (const platform::QuitProgram& q) {
    // An error the run would ask the operator about, without a default: the rebuild would
    // stop there.
    t.outcome = TableOutcome::Failed;
    t.reason = q.error.message();
  }
}

class Checker {
 public:
  Checker(const CommandLine& cmd, RunReport& report) : report_(report), fills_(parse_fills(cmd.fields)) {}

  void password_table() {
    auto& v = rt().vars;
    TableReport t = start("KOVPW.SYS", v.text("DBFPW"));
    if (t.outcome == TableOutcome::Absent || !t.reason.empty()) return finish(t);
    Opened o = open_or_report(t);
    if (!o.table) return finish(t);
    Structure stored = o.table->structure();
    if (password_layout_matches(stored)) {
      t.outcome = TableOutcome::Equal;
      return finish(t);
    }
    convert_by_name(t, std::move(o), ESTRU_PW(), v.text("NTXPW") + ".bak");
    if (t.outcome == TableOutcome::Converted) t.indexes_gone = existing({v.text("NTXPW") + ".ntx"});
    finish(t);
  }

  void printers_table() {
    std::string prn = rt().vars.text("DRVERR") + "PRINTERS.DBF";
    TableReport t = start("PRINTERS.DBF", prn);
    if (t.outcome == TableOutcome::Absent || !t.reason.empty()) return finish(t);
    // The run opens the printers table without the guard.
    Opened o;
    try {
      o.table = platform::dbf::open_table_as_viewed(fs::path(t.file), {});
    } catch (const platform::RuntimeFault& f) {
      t.outcome = TableOutcome::LeftAlone;
      t.reason = open_failure(f.error);
      return finish(t);
    }
    if (o.table->fields().size() == ESTRU_PRN().size()) {
      t.outcome = TableOutcome::Equal;
      return finish(t);
    }
    convert_by_name(t, std::move(o), ESTRU_PRN(), prn.substr(0, prn.size() - 3) + "bak");
    finish(t);
  }

  // Entry i of the catalogue.
  void data_table(int i) {
    auto& v = rt().vars;
    std::string name = catalogue::file_name(i);
    TableReport t = start(name, v.text("DRVDBF") + name + ".dbf");
    if (t.outcome == TableOutcome::Absent) return finish(t);
    std::vector<std::string> ntx;
    for (const std::string& n : catalogue::index_files(i)) ntx.push_back(v.text("DRVNTX") + n + ".NTX");
    if (!t.reason.empty()) return finish(t);
    Opened o = open_or_report(t);
    if (!o.table) return finish(t);
    Structure target = stored_form(*catalogue::layout_for_file(name));
    Structure stored = o.table->structure();
    if (layouts_equal(target, stored)) {
      t.outcome = TableOutcome::Equal;
      t.indexes_gone = existing(ntx);
      return finish(t);
    }
    t.layout_changes = layout_changes(stored, target);
    if (std::any_of(stored.begin(), stored.end(), [](const FieldDef& f) { return f.type == 'M'; })) {
      t.outcome = TableOutcome::LeftAlone;
      t.reason = "tem campos memo";
      return finish(t);
    }
    std::vector<std::string> slots = propose_fills(target, stored);
    apply_operator_fills(t, name, target, slots, o);
    for (std::size_t k = 0; k < target.size(); ++k) {
      if (!slots[k].empty()) continue;
      auto same = std::find_if(stored.begin(), stored.end(),
                               [&](const FieldDef& f) { return platform::equal_ignoring_case(f.name, target[k].name); });
      if (same != stored.end()) t.blank_fields.push_back({*same, target[k]});
    }
    t.outcome = TableOutcome::Converted;
    t.records = o.table->reccount();
    t.backup = platform::from_native(platform::find_file(v.text("DRVDBF") + name + ".bak").path.filename());
    dry_pass(t, std::move(o.table), *catalogue::layout_for_file(name), slot_plan(slots));
    if (t.outcome == TableOutcome::Converted) t.indexes_gone = existing(ntx);
    finish(t);
  }

  // Every --campos names a table of the catalogue and a field of its new layout.
  void check_fill_names() const {
    for (const auto& [table, fields] : fills_) {
      const Structure* layout = nullptr;
      for (int i = 1; i < catalogue::kEntryCount; ++i)
        if (catalogue::file_name(i) == table) layout = catalogue::layout_for_file(table);
      if (!layout) throw UsageError{"--campos: a tabela " + table + " n\x84o \x82 do cadastro"};
      for (const auto& [field, expression] : fields) {
        bool found = std::any_of(layout->begin(), layout->end(),
                                 [&](const FieldDef& f) { return platform::equal_ignoring_case(f.name, field); });
        if (!found) throw UsageError{"--campos: o leiaute novo de " + table + " n\x84o tem o campo " + field};
      }
    }
  }

 private:
  TableReport start(const std::string& table, const std::string& path) {
    TableReport t;
    t.table = table;
    Located l = locate(path);
    t.file = platform::from_native(l.path);
    if (!l.exists) return t;
    t.outcome = TableOutcome::Equal;  // until the table's check tells otherwise
    if (!l.stop.empty()) {
      t.outcome = TableOutcome::LeftAlone;
      t.reason = l.stop;
    }
    return t;
  }

  void finish(TableReport& t) { report_.tables.push_back(std::move(t)); }

  Opened open_or_report(TableReport& t) {
    try {
      Opened o = open_as_unlocked(fs::path(platform::to_native(t.file)));
      t.guarded = o.guarded;
      return o;
    } catch (const platform::RuntimeFault& f) {
      t.outcome = TableOutcome::LeftAlone;
      t.reason = open_failure(f.error);
      return {};
    }
  }

  void convert_by_name(TableReport& t, Opened o, const Structure& layout, const std::string& backup) {
    t.outcome = TableOutcome::Converted;
    t.records = o.table->reccount();
    t.layout_changes = layout_changes(o.table->structure(), stored_form(layout));
    t.backup = platform::from_native(platform::find_file(backup).path.filename());
    dry_pass(t, std::move(o.table), layout,
             [](const Table& old_table, const Table& new_table) { return FillPlan::by_name(old_table, new_table); });
  }

  // The operator's fills for this table, type-checked as the conversion screen checks them:
  // with the target layout as ATUAL, the old table as VELHO and under its own name.
  void apply_operator_fills(TableReport& t, const std::string& name, const Structure& target,
                            std::vector<std::string>& slots, const Opened& o) {
    auto it = fills_.find(upper(name));
    if (it == fills_.end()) return;
    auto& areas = rt().areas;
    auto reopen = [&] { return open_as_unlocked(o.table->path()).table; };
    struct Leave {
      ~Leave() { platform::rt().areas.close_all(); }
    } leave;
    areas.select(kScratchArea);
    areas.attach(platform::dbf::discarding_table(*catalogue::layout_for_file(name), "temp9.dbf"), "ATUAL");
    areas.select(kVelhoArea);
    areas.attach(reopen(), "VELHO");
    areas.select(kOwnArea);
    areas.attach(reopen(), name);
    for (const auto& [field, expression] : it->second) {
      auto at = std::find_if(target.begin(), target.end(),
                             [&](const FieldDef& f) { return platform::equal_ignoring_case(f.name, field); });
      if (at == target.end()) continue;  // refused by check_fill_names() before
      std::string text = expression;
      while (!text.empty() && text.front() == ' ') text.erase(text.begin());
      while (!text.empty() && text.back() == ' ') text.pop_back();
      bool ok = false;
      try {
        ok = fill_accepted(text, at->type);
      } catch (const platform::RuntimeFault&) {
        ok = false;
      }
      if (!ok)
        throw UsageError{"EXPRESS\x8EO ILEGAL para " + name + "->" + at->name + " (tipo " + std::string(1, at->type) +
                         "): " + text};
      std::size_t k = static_cast<std::size_t>(at - target.begin());
      if (slots[k] != text) t.fills.push_back({at->name, text});
      slots[k] = text;
    }
  }

  RunReport& report_;
  FieldFills fills_;
};

// The directories as the form would offer them, then those given, each as it is on disk.
void set_directories(const CommandLine& cmd, const Environment& env) {
  Session session;
  start_up(session, env);
  auto& v = rt().vars;
  for (std::size_t i = 0; i < cmd.directories.size() && i < 4; ++i)
    v.set(kSettingOf[i], Value(platform::utf8_to_cp437(cmd.directories[i])));
  for (const char* s : kSettingOf) {
    std::string d = v.text(s);
    std::string trimmed = d;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
    std::string on_disk = directory_on_disk(trimmed);
    // As the form's check: a directory the program cannot enter is refused, a text of one or
    // two characters accepted.
    if (trimmed.size() > 2) {
      std::error_code ec;
      fs::path p = platform::to_native(on_disk.empty() ? "." : on_disk);
      if (!fs::is_directory(p, ec)) throw UsageError{"Diret\xA2rio ilegal: " + trimmed};
    }
    v.set(s, Value(on_disk));
  }
  std::string ntxpw = v.text("DRVEXE") + v.text("ARQGERAL") + "PW";
  v.set("NTXPW", Value(ntxpw));
  v.set("DBFPW", Value(ntxpw + ".SYS"));
}

// Another adapter holds the data directory for its run: the check says so and reads nothing.
bool data_directory_in_use(const std::string& dir) {
  int fd = ::open(platform::to_native(dir.empty() ? "." : dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

int status_of(const RunReport& r) {
  int status = kCheckNothingToDo;
  if (!r.other_files_gone.empty()) status = kCheckWouldChange;
  for (const TableReport& t : r.tables) {
    if (t.outcome == TableOutcome::LeftAlone || t.outcome == TableOutcome::Failed) return kCheckWouldStop;
    if (t.outcome == TableOutcome::Converted || !t.indexes_gone.empty()) status = kCheckWouldChange;
  }
  return status;
}

}  // namespace

CheckResult check_register(const CommandLine& cmd, const Environment& env) {
  CheckResult result;
  RunReport& report = result.report;
  report.check = true;
  report.started = now_text();
  // Nothing asks: an error that offers a default takes it (a fill's evaluation error, which
  // the rebuild then counts for its field), any other ends the table's check with its reason.
  auto saved = rt().error_handler;
  rt().error_handler = [](const platform::RuntimeError& e) {
    return e.can_default ? platform::ErrorChoice::Default : platform::ErrorChoice::Quit;
  };
  struct Restore {
    platform::ErrorHandler& h;
    platform::ErrorHandler saved;
    ~Restore() { h = std::move(saved); }
  } restore{rt().error_handler, saved};
  try {
    set_directories(cmd, env);
    auto& v = rt().vars;
    report.data_dir = v.text("DRVDBF");
    report.index_dir = v.text("DRVNTX");
    report.support_dir = v.text("DRVERR");
    report.password_dir = v.text("DRVEXE");
    if (!rt().routines.has("DIV_ESTR")) catalogue::register_layout_builders(rt().routines);
    create_fill_slots();
    catalogue::create_sistema();
    catalogue::KOV_ATRI();
    catalogue::KOV_ATR1();
    if (data_directory_in_use(report.data_dir)) {
      TableReport t;
      t.table = report.data_dir.empty() ? "." : report.data_dir;
      t.file = t.table;
      t.outcome = TableOutcome::LeftAlone;
      t.reason = "em uso por outro adaptador";
      report.tables.push_back(std::move(t));
    } else {
      Checker checker(cmd, report);
      checker.check_fill_names();
      checker.password_table();
      checker.printers_table();
      for (int i = 1; i < catalogue::kEntryCount; ++i) checker.data_table(i);
      std::vector<std::string> scratch = existing({report.data_dir + "temp9.dbf"});
      report.other_files_gone = scratch;
    }
  } catch (const UsageError& u) {
    result.status = kCheckUsageError;
    result.error = u.text;
    return result;
  }
  report.ended = now_text();
  result.status = status_of(report);
  return result;
}

int run_check(const CommandLine& cmd, std::FILE* out, std::FILE* err, const Environment& env) {
  platform::Runtime runtime(std::make_unique<platform::HeadlessTerminal>());
  CheckResult r;
  try {
    r = check_register(cmd, env);
  } catch (const platform::QuitProgram& q) {
    std::fprintf(err, "kov_adap: %s\n", platform::cp437_to_utf8(q.error.message()).c_str());
    return kCheckWouldStop;
  }
  if (r.status == kCheckUsageError) {
    std::fprintf(err, "kov_adap: %s\n%s", platform::cp437_to_utf8(r.error).c_str(), usage_hint().c_str());
    return r.status;
  }
  std::string text = cmd.json ? render_json(r.report) : render_text(r.report);
  std::fputs(text.c_str(), out);
  if (std::fflush(out) != 0) return kCheckWouldStop;
  return r.status;
}

}  // namespace driver
