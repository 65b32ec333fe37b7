#include "driver/check.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "driver/run.h"
#include "driver/safe_files.h"
#include "platform/dbf/faults.h"
#include "platform/dbf/table.h"
#include "platform/errors/errors.h"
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
  std::string text;
};

std::string file_name_of(const fs::path& p) { return platform::from_native(p.filename()); }

// A field as "C 10" or "N 10,2".
std::string shape(const FieldDef& f) {
  std::string s = std::string(1, f.type) + " " + std::to_string(f.width);
  if (f.decimals != 0) s += "," + std::to_string(f.decimals);
  return s;
}

bool in_group(gid_t gid) {
  if (gid == ::getegid()) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return n > 0 && std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// The run could make, rename and delete entries of the directory, by its mode bits (the
// program never changes a directory's permissions).
bool directory_takes_entries(const fs::path& dir) {
  struct stat st {};
  if (::stat((dir.empty() ? fs::path(".") : dir).c_str(), &st) != 0) return false;
  uid_t me = ::geteuid();
  if (me == 0) return true;
  constexpr mode_t kWx = S_IWOTH | S_IXOTH;
  mode_t bits = st.st_uid == me ? st.st_mode >> 6 : in_group(st.st_gid) ? st.st_mode >> 3 : st.st_mode;
  return (bits & kWx) == kWx;
}

// The run could rewrite the table in place: as its owner it gives the table the write
// permission back (as the guard's unlock does), anyone else needs it already. The mode
// bits decide, not the copy's writability, so a register copied read-only or on a
// read-only mount is judged as the register itself would be.
bool run_may_write(const fs::path& p, std::string& detail) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    detail = platform::os_reason(errno);
    return false;
  }
  uid_t me = ::geteuid();
  bool file_ok = me == 0 || st.st_uid == me || (st.st_mode & S_IWOTH) || (in_group(st.st_gid) && (st.st_mode & S_IWGRP));
  if (!file_ok) {
    detail = platform::os_reason(EACCES);
    return false;
  }
  if (directory_takes_entries(p.parent_path())) return true;
  detail = cp437<"o diretório näo aceita arquivos novos: "> + platform::os_reason(EACCES);
  return false;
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

// The target layout as a table file holds it (names upper case), built in memory.
Structure stored_form(const Structure& layout) { return platform::dbf::discarding_table(layout, "ATUAL")->structure(); }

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
      out.push_back("campo novo " + n.name + " " + shape(n));
      continue;
    }
    new_common.push_back(platform::cp437_upper(n.name));
    const FieldDef& of = old_s[static_cast<std::size_t>(o)];
    if (of.type != n.type) out.push_back("outro tipo " + n.name + " " + shape(of) + " -> " + shape(n));
    else if (of.width != n.width || of.decimals != n.decimals)
      out.push_back("outro tamanho " + n.name + " " + shape(of) + " -> " + shape(n));
  }
  for (const FieldDef& o : old_s) {
    if (find(new_s, o.name) < 0) out.push_back("campo removido " + o.name + " " + shape(o));
    else old_common.push_back(platform::cp437_upper(o.name));
  }
  if (old_common != new_common) {
    std::string s = "outra ordem:";
    for (std::size_t i = 0, k = 0; i < new_common.size(); ++i)
      if (i >= old_common.size() || old_common[i] != new_common[i]) s += (k++ ? ", " : " ") + new_common[i];
    out.push_back(s);
  }
  return out;
}

// The index files the run would delete, by their names on disk, and those it would leave
// with its reasons (the run's own words).
std::vector<IndexFileReport> index_files(const std::vector<std::string>& paths) {
  std::vector<IndexFileReport> out;
  for (const std::string& path : paths) {
    platform::FoundFile f = platform::find_file(path);
    IndexFileReport r;
    r.name = file_name_of(platform::to_native(path));
    if (f.ambiguous) {
      r.reason = cp437<"dois arquivos com o mesmo nome, em maiúsculas e minúsculas diferentes">;
    } else if (!f.exists) {
      continue;
    } else {
      r.name = file_name_of(f.path);
      platform::Entry e = platform::inspect_entry(f.path);
      if (e.err) r.reason = platform::os_reason(e.err);
      else if (!e.regular()) r.reason = platform::refusal_reason(e.kind);
      else r.deleted = true;
    }
    out.push_back(r);
  }
  return out;
}

// The name the backup of the old records would take: the first free one of base.bak,
// base.b01 ...; empty when none is free.
std::string backup_name(const std::string& base) {
  fs::path p = platform::free_backup_name(platform::to_native(base + ".bak"));
  return p.empty() ? std::string() : file_name_of(p);
}

// The fills of the operator's --campos: table -> field -> expression, names upper case.
using FieldFills = std::map<std::string, std::map<std::string, std::string>>;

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

// The rebuild's record pass into a table in memory; the report of the table as the run
// would make it of the real rebuild.
TableReport dry_pass(const std::string& name, std::unique_ptr<Table> old_table, const Structure& layout, FillPlanMaker plan,
                     const std::string& backup) {
  RebuildRequest r;
  r.plan = std::move(plan);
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
  if (o.done && backup.empty()) {
    o.done = false;
    o.reason = cp437<"nenhum nome livre para a cópia de segurança (.bak, .b01 ... .b99)">;
  }
  if (o.done) o.backup = platform::to_native(backup);
  return report_of_rebuild(name, o);
}

class Checker {
 public:
  Checker(const CommandLine& cmd, RunReport& report) : report_(report), fills_(parse_fills(cmd.fields)) {}

  // The --campos of tables the check did not convert: the run would not ask for them.
  std::vector<std::string> unused_fills() const {
    std::vector<std::string> out;
    for (const auto& entry : fills_) {
      bool used = false;
      for (const TableReport& t : report_.tables) used |= t.name == entry.first && t.status == TableStatus::Converted;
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
      if (!layout) throw UsageError{"--campos: a tabela " + table + cp437<" näo é do cadastro">};
      for (const auto& entry : fields) {
        const std::string& field = entry.first;
        bool found = std::any_of(layout->begin(), layout->end(),
                                 [&](const FieldDef& f) { return platform::equal_ignoring_case(f.name, field); });
        if (!found) throw UsageError{"--campos: o leiaute novo de " + table + cp437<" näo tem o campo "> + field};
      }
    }
  }

  void password_table() {
    auto& v = rt().vars;
    std::string dbfpw = v.text(setting::DBFPW), ntxpw = v.text(setting::NTXPW);
    TableReport t;
    t.name = "KOVPW.SYS";
    Opened o;
    if (!look_at(t, dbfpw, o)) return finish(t);
    if (password_layout_matches(o.table->structure())) return equal(t);
    if (!may_rebuild(t, dbfpw)) return finish(t);
    std::vector<std::string> changes = layout_changes(o.table->structure(), stored_form(ESTRU_PW()));
    t = by_name(t, std::move(o), ESTRU_PW(), ntxpw);
    t.layout_changes = std::move(changes);
    staging_in_the_way(t, dbfpw);
    if (t.status == TableStatus::Converted) t.indexes = index_files({ntxpw + ".ntx"});
    finish(t);
  }

  void printers_table() {
    std::string prn = rt().vars.text(setting::DRVERR) + "PRINTERS.DBF";
    TableReport t;
    t.name = "PRINTERS.DBF";
    Opened o;
    // The run opens the printers table without the guard.
    if (!look_at(t, prn, o, false)) return finish(t);
    if (o.table->fields().size() == ESTRU_PRN().size()) return equal(t);
    if (!may_rebuild(t, prn)) return finish(t);
    std::vector<std::string> changes = layout_changes(o.table->structure(), stored_form(ESTRU_PRN()));
    t = by_name(t, std::move(o), ESTRU_PRN(), prn.substr(0, prn.size() - 4));
    t.layout_changes = std::move(changes);
    staging_in_the_way(t, prn);
    finish(t);
  }

  // Entry i of the catalogue.
  void data_table(int i) {
    auto& v = rt().vars;
    std::string name = catalogue::file_name(i);
    std::string path = v.text(setting::DRVDBF) + name + ".dbf";
    TableReport t;
    t.name = name;
    Opened o;
    if (!look_at(t, path, o)) return finish(t);
    if (!directory_takes_entries(platform::find_file(path).path.parent_path())) {
      left_alone(t, LeftAloneWhy::None, kNoScratchDirectory);
      return finish(t);
    }
    std::vector<std::string> ntx;
    for (const std::string& n : catalogue::index_files(i)) ntx.push_back(v.text(setting::DRVNTX) + n + ".NTX");
    const Structure& layout = *catalogue::layout_for_file(name);
    Structure target = stored_form(layout);
    Structure stored = o.table->structure();
    if (layouts_equal(target, stored)) {
      t.indexes = index_files(ntx);
      return equal(t);
    }
    std::vector<std::string> changes = layout_changes(stored, target);
    if (std::any_of(stored.begin(), stored.end(), [](const FieldDef& f) { return f.type == 'M'; })) {
      left_alone(t, LeftAloneWhy::MemoFields, {});
      t.layout_changes = std::move(changes);
      return finish(t);
    }
    if (!may_rebuild(t, path)) return finish(t);
    std::vector<std::string> proposals = propose_fills(target, stored);
    std::vector<std::string> slots = proposals;
    operator_fills(name, target, slots, o);
    bool guarded = t.guarded;
    t = dry_pass(name, std::move(o.table), layout, slot_plan(slots), backup_name(v.text(setting::DRVDBF) + name));
    t.guarded = guarded;
    t.fills = changed_fills(target, proposals, slots);
    t.layout_changes = std::move(changes);
    for (std::size_t k = 0; k < target.size(); ++k) {
      if (!slots[k].empty()) continue;
      auto same = std::find_if(stored.begin(), stored.end(),
                               [&](const FieldDef& f) { return platform::equal_ignoring_case(f.name, target[k].name); });
      if (same != stored.end()) t.blank_fields.push_back(target[k].name + " (" + shape(*same) + " -> " + shape(target[k]) + ")");
    }
    staging_in_the_way(t, path);
    if (t.status == TableStatus::Converted) t.indexes = index_files(ntx);
    finish(t);
  }

 private:
  // The rebuild first clears the staging name beside the table; an entry there that is not
  // a regular file (a link, a directory) is never deleted, and the rebuild would stop at it.
  static void staging_in_the_way(TableReport& t, const std::string& table) {
    if (t.status != TableStatus::Converted) return;
    fs::path staging = staging_path(platform::find_file(table).path);
    platform::Entry e = platform::inspect_entry(staging);
    if (e.missing() || e.regular()) return;
    t.status = TableStatus::Failed;
    t.backup.clear();
    t.reason = platform::file_refused(cp437<"Näo foi possível apagar">, staging, e.kind).reason;
  }

  void finish(TableReport& t) { report_.tables.push_back(std::move(t)); }
  void equal(TableReport& t) {
    t.status = TableStatus::Equal;
    finish(t);
  }
  static void left_alone(TableReport& t, LeftAloneWhy why, std::string reason) {
    t.status = TableStatus::LeftAlone;
    t.why = why;
    t.reason = std::move(reason);
  }

  // The table as the run first meets it: absent, not to be touched at all, unreadable
  // (damaged, held by another program), or open in `o`. False when there is no more to see.
  bool look_at(TableReport& t, const std::string& path, Opened& o, bool guard = true) {
    platform::FoundFile f = platform::find_file(path);
    if (!f.exists && !f.ambiguous) return false;
    std::string detail;
    LeftAloneWhy why = table_obstacle(path, detail);
    if (why != LeftAloneWhy::None) {
      left_alone(t, why, why == LeftAloneWhy::CaseTwin ? detail : std::string());
      return false;
    }
    try {
      if (guard) {
        o = open_as_unlocked(f.path);
      } else {
        o.table = platform::dbf::open_table_as_viewed(f.path, {});
      }
    } catch (const platform::RuntimeFault& e) {
      const platform::RuntimeError& err = e.error;
      if (err.code == platform::dbf::kDamagedFault) left_alone(t, LeftAloneWhy::Damaged, err.description);
      else if (err.code == platform::dbf::kInUseFault) left_alone(t, LeftAloneWhy::None, "em uso por outro programa");
      else if (err.os_code == EACCES || err.os_code == EPERM) left_alone(t, LeftAloneWhy::NoPermission, err.os_reason);
      else left_alone(t, LeftAloneWhy::None, err.message());
      return false;
    }
    t.guarded = o.guarded;
    return true;
  }

  bool may_rebuild(TableReport& t, const std::string& path) {
    std::string detail;
    if (run_may_write(platform::find_file(path).path, detail)) return true;
    left_alone(t, LeftAloneWhy::NoPermission, detail);
    return false;
  }

  TableReport by_name(const TableReport& t, Opened o, const Structure& layout, const std::string& backup_base) {
    TableReport r = dry_pass(
        t.name, std::move(o.table), layout,
        [](const Table& old_table, const Table& new_table) { return FillPlan::by_name(old_table, new_table); },
        backup_name(backup_base));
    r.guarded = t.guarded;
    return r;
  }

  // The operator's fills for this table, type-checked as the conversion screen checks them:
  // with the target layout as ATUAL, the old table as VELHO and under its own name.
  void operator_fills(const std::string& name, const Structure& target, std::vector<std::string>& slots, const Opened& o) {
    auto it = fills_.find(platform::cp437_upper(name));
    if (it == fills_.end()) return;
    auto& areas = rt().areas;
    struct Leave {
      ~Leave() { platform::rt().areas.close_all(); }
    } leave;
    areas.select(kScratchArea);
    areas.attach(platform::dbf::discarding_table(*catalogue::layout_for_file(name), "temp9.dbf"), "ATUAL");
    areas.select(kVelhoArea);
    areas.attach(open_as_unlocked(o.table->path()).table, "VELHO");
    areas.select(kOwnArea);
    areas.attach(open_as_unlocked(o.table->path()).table, name);
    for (const auto& entry : it->second) {
      const std::string& field = entry.first;
      const std::string& text = entry.second;
      auto at = std::find_if(target.begin(), target.end(),
                             [&](const FieldDef& f) { return platform::equal_ignoring_case(f.name, field); });
      if (at == target.end()) continue;  // refused by check_fill_names() before
      std::string why;
      try {
        why = fill_refusal(text, at->type);
      } catch (const platform::RuntimeFault& f) {
        why = f.error.message();
      }
      if (!why.empty())
        throw UsageError{cp437<"EXPRESSÄO ILEGAL para "> + name + "->" + at->name + " (tipo " + std::string(1, at->type) +
                         "): " + text + " - " + why};
      slots[static_cast<std::size_t>(at - target.begin())] = text;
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
  for (std::string_view s : kSettingOf) {
    std::string given(platform::trim_blanks(v.text(s)));
    std::string on_disk = directory_on_disk(given);
    // As the form's check: a directory the program cannot enter is refused; a text of one
    // or two characters is accepted.
    std::error_code ec;
    if (given.size() > 2 && !fs::is_directory(platform::to_native(on_disk), ec))
      throw UsageError{cp437<"Diretório ilegal: "> + given};
    v.set(s, Value(on_disk));
  }
  std::string ntxpw = v.text(setting::DRVEXE) + v.text(setting::ARQGERAL) + "PW";
  v.set(setting::NTXPW, Value(ntxpw));
  v.set(setting::DBFPW, Value(ntxpw + ".SYS"));
}

// The directories another adapter holds for its run (an exclusive lock on the directory):
// the check reads nothing there.
std::vector<std::string> directories_in_use() {
  std::vector<std::string> busy;
  std::set<std::pair<dev_t, ino_t>> seen;
  for (std::string_view s : kSettingOf) {
    std::string dir = rt().vars.text(s);
    int fd = ::open(platform::to_native(dir.empty() ? "." : dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && seen.insert({st.st_dev, st.st_ino}).second && ::flock(fd, LOCK_SH | LOCK_NB) != 0 &&
        errno == EWOULDBLOCK)
      busy.push_back(dir.empty() ? "." : dir);
    ::close(fd);
  }
  return busy;
}

// What a killed rebuild of an earlier run left that the run would delete before it starts:
// a staging table beside its table, and a backup in the making whose staging table is there
// too (the swap had not happened).
std::vector<std::string> leftovers_to_delete() {
  auto& v = rt().vars;
  std::vector<std::pair<std::string, std::string>> tables = {
      {v.text(setting::DBFPW), v.text(setting::NTXPW) + ".bak"},
      {v.text(setting::DRVERR) + "PRINTERS.DBF", v.text(setting::DRVERR) + "PRINTERS.bak"}};
  for (int i = 1; i < catalogue::kEntryCount; ++i) {
    std::string base = v.text(setting::DRVDBF) + catalogue::file_name(i);
    tables.push_back({base + ".dbf", base + ".bak"});
  }
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& [table, backup] : tables) {
    platform::FoundFile t = platform::find_file(table);
    if (!t.exists || t.ambiguous) continue;
    fs::path staging = staging_path(t.path);
    // Only a regular file there is deleted by the run (and a table's rebuild stops at anything else).
    if (!platform::inspect_entry(staging).regular()) continue;
    out.push_back(file_name_of(staging));
    fs::path half = backup_staging_path(platform::find_file(backup).path);
    if (fs::exists(fs::symlink_status(half, ec))) out.push_back(file_name_of(half));
  }
  return out;
}

int status_of(const RunReport& r) {
  int status = r.other_files.empty() ? kCheckNothingToDo : kCheckWouldChange;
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

CheckResult check_register(const CommandLine& cmd, const Environment& env) {
  CheckResult result;
  RunReport& report = result.report;
  report.check = true;
  report.started = journal_time_now();
  // Nothing asks: an error that offers a default takes it (a fill's evaluation error, which
  // the rebuild then counts for its field); any other ends that table's pass with its reason.
  struct Handler {
    platform::ErrorHandler saved = rt().error_handler;
    Handler() {
      rt().error_handler = [](const platform::RuntimeError& e) {
        return e.can_default ? platform::ErrorChoice::Default : platform::ErrorChoice::Quit;
      };
    }
    ~Handler() { rt().error_handler = std::move(saved); }
  } handler;
  try {
    set_directories(cmd, env);
    auto& v = rt().vars;
    report.data_dir = v.text(setting::DRVDBF);
    report.index_dir = v.text(setting::DRVNTX);
    report.support_dir = v.text(setting::DRVERR);
    report.password_dir = v.text(setting::DRVEXE);
    if (!rt().routines.has("DIV_ESTR")) catalogue::register_layout_builders(rt().routines);
    create_fill_slots();
    catalogue::create_sistema();
    catalogue::KOV_ATRI();
    catalogue::KOV_ATR1();
    Checker checker(cmd, report);
    checker.check_fill_names();
    std::vector<std::string> busy = directories_in_use();
    for (const std::string& dir : busy) {
      TableReport t;
      t.name = dir;
      t.status = TableStatus::LeftAlone;
      t.reason = "em uso por outro adaptador";
      report.tables.push_back(std::move(t));
    }
    if (busy.empty()) {
      checker.password_table();
      checker.printers_table();
      for (int i = 1; i < catalogue::kEntryCount; ++i) checker.data_table(i);
      for (const std::string& t : checker.unused_fills())
        result.notes.push_back("--campos de " + t + cp437<" näo usado: a tabela näo seria convertida">);
      platform::FoundFile scratch = platform::find_file(report.data_dir + "temp9.dbf");
      for (const std::string& f : leftovers_to_delete()) report.other_files.push_back(f);
      if (scratch.exists && !scratch.ambiguous) report.other_files.push_back(file_name_of(scratch.path));
    }
  } catch (const UsageError& u) {
    result.status = kCheckUsageError;
    result.error = u.text;
    return result;
  }
  report.ended = journal_time_now();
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
  } catch (const std::exception& e) {
    std::fprintf(err, "kov_adap: %s\n", e.what());
    return kCheckWouldStop;
  }
  if (r.status == kCheckUsageError) {
    std::fprintf(err, "kov_adap: %s\n%s", platform::cp437_to_utf8(r.error).c_str(), usage_hint().c_str());
    return r.status;
  }
  for (const std::string& n : r.notes) std::fprintf(err, "kov_adap: %s\n", platform::cp437_to_utf8(n).c_str());
  std::string text = cmd.json ? render_json(r.report) : render_block(r.report);
  std::fputs(text.c_str(), out);
  if (std::fflush(out) != 0) return kCheckWouldStop;
  return r.status;
}

}  // namespace driver
