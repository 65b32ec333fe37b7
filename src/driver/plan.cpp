/*
 * Works out what the adaptation run would do with each directory, leftover, table and index file.
 * Planner::make goes through the directories first, then the scratch table, the leftovers, the
 * password and printers tables and the catalogue's tables. The order matters: the table steps read
 * what directories() found out about each role, and named_ gathers the backup names given away so
 * far, so that no later table gets one of them. A table passes through look_at, a comparison of
 * layouts, may_rebuild and backup_and_staging, and the first obstacle settles its report. The free
 * functions at the end compare layouts and list the register's tables.
 */
#include "driver/plan.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "catalogue/catalogue.h"
#include "catalogue/layouts.h"
#include "driver/converte.h"
#include "driver/edbf.h"
#include "driver/run.h"
#include "driver/safe_files.h"
#include "platform/dbf/faults.h"
#include "platform/dbf/table.h"
#include "platform/errors/errors.h"
#include "platform/files/file_probes.h"
#include "platform/files/name_lookup.h"
#include "platform/files/safe_entries.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"

namespace driver {

namespace fs = std::filesystem;
namespace setting = platform::setting;
using platform::rt;
using platform::dbf::FieldDef;
using platform::dbf::Structure;
using platform::dbf::Table;

namespace {

const char* const kInUse = "em uso por outro programa";
const char* const kNoFreeBackup = cp437<"nenhum nome livre para a cópia de segurança (.bak, .b01 ... .b99)">;
const char* const kTwinNames = cp437<"dois arquivos com este nome (maiúsculas/minúsculas)">;
const char* const kIndexDirectoryClosed = cp437<"sem permissäo de escrita no diretório">;

// A file's name in the report's texts, as the screen shows it.
std::string name_of(const fs::path& p) { return platform::screen_text_of(platform::DiskName::of(p.filename())).bytes(); }

platform::DiskName full_path(const fs::path& p) { return platform::DiskName::of(platform::full_path(p)); }

FieldShape shape_of(const FieldDef& f) { return {f.type, f.width, f.decimals}; }

// Finds the first field of that name, case and trimmed blanks aside, or gives -1. Callers test the
// sign before they use the result as an index.
int find_field(const Structure& s, const std::string& name) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (platform::equal_ignoring_case(platform::trim_blanks(s[i].name), platform::trim_blanks(name))) return static_cast<int>(i);
  return -1;
}

// Every name in the file's directory that differs from its own only in case, its own included;
// *err the errno when the directory cannot be read.
std::vector<std::string> case_twins(const std::string& path, int* err) {
  fs::path p = platform::to_native(path);
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  // The directory part goes through find_file as well, so a path spelt in another case still lists
  // the directory that is on disk.
  fs::path found_dir = platform::find_file(platform::from_native(dir)).path;
  std::vector<std::string> names;
  for (const std::string& n : platform::entry_names(found_dir, err))
    if (platform::same_name_ignoring_case(n, p.filename().string())) names.push_back(platform::from_native(n));
  // A directory lists its names in no fixed order; sorted, they give the same report text each
  // time.
  std::sort(names.begin(), names.end());
  return names;
}

// The target layout as a table file holds it (names upper case), built in memory.
Structure stored_form(const Structure& layout) { return platform::dbf::discarding_table(layout, "ATUAL")->structure(); }

// Marks a table the run passes over. With LeftAloneWhy::None the reason text is the whole
// explanation; with another value it may be empty, as for Symlink and HardLinked.
void leave(TableReport& t, LeftAloneWhy why, std::string reason = {}) {
  t.status = TableStatus::LeftAlone;
  t.why = why;
  t.reason = std::move(reason);
}

// Unlike leave, this gives the status Failed: the table needs its rebuild, but no backup or
// staging name can be had for it.
void refuse(TableReport& t, std::string reason) {
  t.status = TableStatus::Failed;
  t.reason = std::move(reason);
}

// One object serves one plan, since plan_, takes_entries_ and named_ grow and are not reset. The
// options are held by reference and must outlive the planner.
class Planner {
 public:
  explicit Planner(const PlanOptions& o) : options_(o), v_(rt().vars) {}

  // The index files of one table, as make() would list them.
  std::vector<IndexFileReport> indexes_of(const std::string& table) {
    // Needed for the map it fills: index_files asks it whether the role's directory takes entries.
    directories();
    TablePlan p;
    if (table == "KOVPW.SYS") {
      index_files(p, {v_.text(setting::NTXPW) + ".ntx"}, "senha");
      return p.report.indexes;
    }
    std::vector<std::string> ntx;
    // All entries with this file name add their index files. A name the catalogue does not have,
    // such as "PRINTERS.DBF", leaves the list empty.
    for (int i = 1; i < catalogue::kEntryCount; ++i)
      if (catalogue::file_name(i) == table)
        for (const std::string& n : catalogue::index_files(i)) ntx.push_back(v_.text(setting::DRVNTX) + n + ".NTX");
    index_files(p, ntx, "indices");
    return p.report.indexes;
  }

  // Builds plan_ step by step and returns a copy. The stop is tested twice because directories()
  // sets it for a directory that bars the run, and leftovers() can still set it for one that has
  // become unreadable since.
  RegisterPlan make() {
    directories();
    if (plan_.stopped) return plan_;
    scratch_obstacle();
    leftovers();
    if (plan_.stopped || options_.leftovers_only) return plan_;
    password_table();
    printers_table();
    int found = 0;
    for (int i = 1; i <= options_.tables && i < catalogue::kEntryCount; ++i) {
      data_table(i);
      // data_table has just appended its entry, so back() is table i. The comparison adds 1 or 0.
      found += plan_.tables.back().report.status != TableStatus::Missing;
    }
    // Also true when options_.tables is 0 and the loop visited nothing.
    plan_.no_catalogue_table = found == 0;
    return plan_;
  }

 private:
  // The four directories, each once under whatever spelling.
  void directories() {
    // leftovers() lists the same four settings and uses its position in that list as an index into
    // plan_.directories, so the two orders must stay the same.
    const std::pair<std::string_view, const char*> roles[] = {
        {setting::DRVDBF, "dados"}, {setting::DRVNTX, "indices"}, {setting::DRVERR, "apoio"}, {setting::DRVEXE, "senha"}};
    // Device and inode name a directory whatever its spelling; the value is its index in
    // plan_.directories. With data and indexes in one directory, the data role stores index 0 and
    // the index role finds it and is marked repeated.
    std::map<std::pair<dev_t, ino_t>, std::size_t> seen;
    for (const auto& [s, role] : roles) {
      DirectoryReport d;
      d.role = role;
      std::string dir = v_.text(s);
      d.path = full_directory(dir);
      platform::DirectoryProbe p = platform::probe_directory(platform::to_native(dir.empty() ? "." : dir),
                                                             !options_.own_directory_locks);
      auto earlier = seen.find({p.dev, p.ino});
      if (p.enter_err) {
        d.obstacle = DirectoryObstacle::CannotEnter;
        d.reason = platform::os_reason(p.enter_err);
      } else if (earlier != seen.end()) {
        // Told once, under the first role; only what it means for this role is kept.
        d.repeated = true;
        const DirectoryReport& first = plan_.directories[earlier->second];
        // A first role that was held has already stopped the plan, so this is the one obstacle
        // that still matters to the second role.
        if (first.obstacle == DirectoryObstacle::NotWritable) d.obstacle = first.obstacle;
      } else if (p.held == platform::LockHolder::Flock) {
        // The kind of lock tells the holder apart: flock stands for another adapter, fcntl for
        // some other program.
        d.obstacle = DirectoryObstacle::HeldByAdapter;
      } else if (p.held == platform::LockHolder::Fcntl) {
        d.obstacle = DirectoryObstacle::HeldByProgram;
      } else if (!p.takes_entries) {
        d.obstacle = DirectoryObstacle::NotWritable;
        d.reason = platform::os_reason(p.takes_err);
      }
      // The size is the index this report gets from the push_back below, so the entry must be made
      // before it.
      if (!p.enter_err && earlier == seen.end()) seen[{p.dev, p.ino}] = plan_.directories.size();
      if (d.obstacle == DirectoryObstacle::CannotEnter || d.obstacle == DirectoryObstacle::HeldByAdapter ||
          d.obstacle == DirectoryObstacle::HeldByProgram)
        stop_at(d);
      // A directory that takes no new entries does not stop the plan. The answer is kept by role,
      // and the table and index steps decide with it.
      takes_entries_[role] = d.obstacle != DirectoryObstacle::NotWritable;
      plan_.directories.push_back(std::move(d));
    }
  }

  // The run does not begin: the first directory that stops it is told.
  void stop_at(const DirectoryReport& d) {
    if (!plan_.stopped) {
      // The same sentence is built twice: stop_reason has the whole path, stop_box the path as
      // box_path fits it for the message box.
      auto told = [&](const std::string& path) {
        return cp437<"O diretório|"> + path + "|" + obstacle_text(d.obstacle) + (d.reason.empty() ? "" : " (" + d.reason + ")") +
               ".";
      };
      const std::string path = platform::screen_text_of(d.path).bytes();
      plan_.stop_reason = told(path);
      plan_.stop_box = told(box_path(path));
    }
    plan_.stopped = true;
  }

  // `role` must be one of the four names set in directories(), which must have run: at() throws
  // std::out_of_range for a key it does not have.
  bool takes_entries(const char* role) const { return takes_entries_.at(role); }

  // The scratch table is made anew for every table: where its name holds a link, or anything
  // but a regular file, it is never replaced, and no table can be compared.
  void scratch_obstacle() {
    fs::path scratch = platform::find_file(v_.text(setting::DRVDBF) + "temp9.dbf").path;
    platform::Entry e = platform::inspect_entry(scratch);
    // This just keeps a reason, which data_table gives to the tables it could open. The password
    // and printers tables are planned without the scratch table and go on.
    if (!e.missing() && !e.regular())
      scratch_reason_ = cp437<"näo pôde ser comparado:|temp9.dbf "> + platform::refusal_reason(e.kind) + ".";
  }

  void add_leftover(LeftoverReport l) {
    // A leftover that is to get a backup name reserves it, as a full path beside the leftover, so
    // that free_backup passes over it. This must come before the move, which takes the report's
    // contents away.
    if (!l.named.empty()) named_.insert(platform::from_native(l.path.path().parent_path() / l.named));
    plan_.leftovers.push_back(std::move(l));
  }

  void leftovers_of(const std::string& table, const std::string& backup_base) {
    platform::FoundFile t = platform::find_file(table);
    // Without one certain table file there is nothing to judge its leftovers against.
    if (!t.exists || t.ambiguous) return;
    for (LeftoverReport& l : rebuild_leftovers(t.path, platform::find_file(backup_base + ".bak").path, promised()))
      add_leftover(std::move(l));
  }

  std::function<bool(const fs::path&)> promised() const {
    // The lambda reads named_ when it is called, not when it is made, so names given away in
    // between count too. It holds `this` and must not outlive the planner.
    return [this](const fs::path& p) { return named_.count(platform::from_native(p)) > 0; };
  }

  void leftovers() {
    std::vector<std::pair<std::string, std::string>> tables;
    for (const RegisterTable& r : register_tables()) tables.push_back({r.path, r.backup_base});
    for (const auto& [table, base] : tables) leftovers_of(table, base);
    // Hidden temporaries: of the tables, their staging names and memo files, the scratch table.
    std::set<std::string> bases;
    // A table TAB.dbf with the base TAB gives TAB.DBF, the same with the staging suffix, TAB.DBT,
    // and TAB.BAK with the backup staging suffix. They are kept in upper case because the names on
    // disk are compared that way below.
    for (const auto& [table, base] : tables) {
      std::string file = name_of(platform::to_native(table));
      for (const std::string& n : {file, file + std::string(kStagingSuffix), name_of(platform::to_native(base)) + ".dbt",
                                   name_of(platform::to_native(base)) + ".bak" + std::string(kBackupStagingSuffix)})
        bases.insert(platform::cp437_upper(n));
    }
    for (const char* n : {"temp9.dbf", "temp9.dbt"}) bases.insert(platform::cp437_upper(n));
    std::set<std::pair<dev_t, ino_t>> seen;
    const std::string_view roles[] = {setting::DRVDBF, setting::DRVNTX, setting::DRVERR, setting::DRVEXE};
    for (std::size_t i = 0; i < std::size(roles); ++i) {
      std::string dir = v_.text(roles[i]);
      fs::path native = platform::to_native(dir.empty() ? "." : dir);
      platform::DirectoryProbe p = platform::probe_directory(native, false);
      // The directories could all be entered a moment ago: one that cannot be read now
      // would hide what an earlier run left there, so the run does not begin.
      int unread = p.enter_err;
      // A directory that serves two roles is searched once, or its temporaries would be listed
      // twice.
      if (!unread && !seen.insert({p.dev, p.ino}).second) continue;
      std::vector<std::string> names;
      if (!unread) names = platform::entry_names(native, &unread);
      if (unread) {
        if (i < plan_.directories.size()) {
          DirectoryReport& d = plan_.directories[i];
          d.obstacle = DirectoryObstacle::CannotEnter;
          d.reason = platform::os_reason(unread);
          stop_at(d);
        }
        return;
      }
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) {
        std::string of = platform::temporary_of(n);
        // A temporary counts when the file it was made for belongs to the register; those of other
        // files are passed over.
        if (of.empty() || !bases.count(platform::cp437_upper(platform::from_native(of)))) continue;
        // With an empty directory setting the path stays the bare name, without "./" in front.
        fs::path at = dir.empty() ? fs::path(n) : native / n;
        if (platform::inspect_entry(at).regular()) add_leftover(leftover_report(LeftoverReport::Kind::Temporary, at));
      }
    }
    // The scratch table of an earlier run: the run replaces it for the first comparison and
    // deletes it at the end.
    platform::FoundFile scratch = platform::find_file(v_.text(setting::DRVDBF) + "temp9.dbf");
    if (scratch.exists && !scratch.ambiguous && platform::inspect_entry(scratch.path).regular())
      add_leftover(leftover_report(LeftoverReport::Kind::Scratch, scratch.path));
  }

  // The first free backup name, none of those the plan has already given away.
  fs::path free_backup(const fs::path& base) {
    fs::path first = base;
    // += adds to the name as it stands: "d/TAB" gives "d/TAB.bak". Replacing the extension instead
    // would cut a base name that has a dot in it.
    first += ".bak";
    return platform::free_backup_name(first, promised());
  }

  // The table as the run first meets it: absent, not to be touched at all, unreadable
  // (damaged, held by another program), or open in `o`. False when there is no more to see.
  bool look_at(TablePlan& p, const std::string& path, std::unique_ptr<Table>& o, bool guard = true) {
    TableReport& t = p.report;
    platform::FoundFile f = platform::find_file(path);
    // No file in any case: the report keeps the status it was made with, which make() compares
    // with Missing.
    if (!f.exists && !f.ambiguous) return false;
    // File and path are set ahead of the tests, so a table that is left alone still shows where it
    // is.
    p.file = f.path;
    t.path = full_path(f.ambiguous ? platform::to_native(path) : f.path);
    int unread = 0;
    std::vector<std::string> twins = case_twins(path, &unread);
    if (unread) {
      leave(t, LeftAloneWhy::None, platform::os_reason(unread));
      return false;
    }
    // Either test is enough: two names in the listing leave the table alone even when find_file
    // settled on one of them.
    if (f.ambiguous || twins.size() > 1) {
      std::string names;
      for (const auto& n : twins) names += (names.empty() ? "" : ", ") + n;
      leave(t, LeftAloneWhy::CaseTwin, names);
      return false;
    }
    const platform::Entry entry = platform::inspect_entry(f.path);
    if (entry.kind == platform::EntryKind::Symlink) {
      leave(t, LeftAloneWhy::Symlink);
      return false;
    }
    // Its header is written in place (the guard, the permission bits): its other names,
    // outside the register perhaps, would change with it.
    if (entry.regular() && entry.st.st_nlink > 1) {
      leave(t, LeftAloneWhy::HardLinked);
      return false;
    }
    const platform::LockHolder held = platform::file_held_elsewhere(f.path, &unread);
    if (unread) {
      leave(t, LeftAloneWhy::None, platform::os_reason(unread));
      return false;
    }
    if (held != platform::LockHolder::None) {
      leave(t, LeftAloneWhy::None, kInUse);
      return false;
    }
    try {
      // The callback works on the table's bytes before they are taken as a table. It notes a
      // guarded header in the report and opens it there; for a caller that passes guard as false
      // it leaves the bytes alone.
      o = platform::dbf::open_table_as_viewed(f.path, [&](std::span<unsigned char> bytes) {
        if (!guard) return;
        // Only a header the guard knows is turned; other bytes are left as they are.
        unsigned char v = bytes.empty() ? 0 : bytes[0];
        // An empty file gives v = 0, which is none of the four, so it is not reported as guarded.
        bool known = v == 0x03 || v == 0x83 || v == 0x04 || v == 0x84;
        if (known && !in_open_form(bytes)) t.guarded = true;
        unlock_in_memory(bytes);
      });
    } catch (const platform::RuntimeFault& e) {
      const platform::RuntimeError& err = e.error;
      // The table layer's own codes are tested first, then the system's. What fits neither is left
      // alone with the text of step_reason.
      if (err.code == platform::dbf::kDamagedFault) leave(t, LeftAloneWhy::Damaged, err.description);
      else if (err.code == platform::dbf::kOtherFamilyFault) leave(t, LeftAloneWhy::OtherFamily, err.description);
      else if (err.code == platform::dbf::kInUseFault) leave(t, LeftAloneWhy::None, kInUse);
      else if (err.os_code == EACCES || err.os_code == EPERM) leave(t, LeftAloneWhy::NoPermission, err.os_reason);
      else leave(t, LeftAloneWhy::None, step_reason(err));
      return false;
    }
    return true;
  }

  // The run could rewrite the table beside itself: the table writable once unlocked, its
  // directory taking new entries.
  bool may_rebuild(TablePlan& p, const char* role) {
    // Receives the system's error from the two probes below. The first test that fails writes the
    // report and ends the checks, so a table carries one reason.
    int why = 0;
    if (!platform::writable_after_unlock(p.file, &why)) {
      leave(p.report, LeftAloneWhy::NoPermission, platform::os_reason(why));
      return false;
    }
    if (!takes_entries(role)) {
      leave(p.report, LeftAloneWhy::NoPermission, cp437<"o diretório näo aceita arquivos novos: "> + platform::os_reason(EACCES));
      return false;
    }
    // In a directory with the sticky bit only the table's owner may put the new table in its place.
    if (platform::entry_removable(p.file, &why)) return true;
    if (why == EPERM) leave(p.report, LeftAloneWhy::NoPermission, cp437<"o diretório só deixa substituí-lo ao seu dono">);
    else if (why == EACCES) leave(p.report, LeftAloneWhy::NoPermission, platform::os_reason(why));
    else leave(p.report, LeftAloneWhy::None, platform::os_reason(why));  // its directory could not be asked
    return false;
  }

  // The backup name and the staging name, both before anything is touched: no free name,
  // or an entry at the staging name that is not a regular file (never deleted), refuses it.
  void backup_and_staging(TablePlan& p, const std::string& backup_base) {
    TableReport& t = p.report;
    platform::Entry e = platform::inspect_entry(staging_path(p.file));
    if (!e.missing() && !e.regular()) {
      refuse(t, platform::file_refused(cp437<"Näo foi possível apagar">, staging_path(p.file), e.kind).reason);
      return;
    }
    p.backup = free_backup(platform::to_native(backup_base));
    if (p.backup.empty()) return refuse(t, kNoFreeBackup);
    // The backup is not on disk yet, so without this another table with the same base could be
    // promised the same name.
    named_.insert(platform::from_native(p.backup));
    t.backup = name_of(p.backup);
  }

  // The index files the run would delete, by their names on disk, with what stands in the
  // way of each.
  void index_files(TablePlan& p, const std::vector<std::string>& paths, const char* role) {
    for (const std::string& path : paths) {
      platform::FoundFile f = platform::find_file(path);
      IndexFileReport r;
      // The name and path as configured serve until one file is certain. Twins and an unreadable
      // directory are told under them; a file that was found replaces both with its name on disk.
      r.name = name_of(platform::to_native(path));
      r.path = full_path(platform::to_native(path));
      // No name in any case: nothing to delete, and no twins.
      if (!f.exists && !f.ambiguous) continue;
      int unread = 0;
      std::vector<std::string> twins = case_twins(path, &unread);
      if (unread) {
        r.obstacle = IndexObstacle::Unreadable;
        r.reason = platform::os_reason(unread);
      } else if (f.ambiguous || twins.size() > 1) {
        r.obstacle = IndexObstacle::CaseTwin;
        r.reason = kTwinNames;
        if (twins.size() > 1) {
          r.reason += ": ";
          // Twins "TAB.NTX" and "tab.ntx" end the reason with ": TAB.NTX, tab.ntx".
          for (std::size_t k = 0; k < twins.size(); ++k) r.reason += (k ? ", " : "") + twins[k];
        }
      } else if (!f.exists) {
        continue;
      } else {
        r.name = name_of(f.path);
        r.path = full_path(f.path);
        platform::Entry e = platform::inspect_entry(f.path);
        if (e.err) {
          r.obstacle = IndexObstacle::Unreadable;
          r.reason = platform::os_reason(e.err);
        } else if (!e.regular()) {
          r.obstacle = e.kind == platform::EntryKind::Symlink     ? IndexObstacle::Symlink
                       : e.kind == platform::EntryKind::Directory ? IndexObstacle::Directory
                                                                  : IndexObstacle::NotAFile;
          r.reason = platform::refusal_reason(e.kind);
        } else if (int why = 0; !takes_entries(role) || !platform::entry_removable(f.path, &why)) {
          // `why` is still 0 when the directory takes no entries, because the || then skips
          // entry_removable; the text for a closed directory applies. EPERM means that the
          // directory lets just the owner delete, and EACCES shares the text for a closed
          // directory.
          r.obstacle = IndexObstacle::NoPermission;
          r.reason = why == EPERM ? cp437<"o diretório só deixa apagá-lo ao seu dono"> : kIndexDirectoryClosed;
          // Its directory could not be asked: the system's reason, not a permission.
          if (why != 0 && why != EPERM && why != EACCES) {
            r.obstacle = IndexObstacle::Unreadable;
            r.reason = platform::os_reason(why);
          }
        } else {
          // Reached when no obstacle was found: the one case in which the run is expected to
          // delete the file.
          r.deleted = true;
        }
      }
      p.report.indexes.push_back(r);
    }
  }

  // Appends a table and returns a reference into the vector. The next call may move the elements,
  // so each table step calls this once and lets go of the reference when it returns. `entry` is
  // the catalogue index, with 0 for the password table and -1 for the printers table.
  TablePlan& next(const std::string& name, int entry) {
    plan_.tables.push_back({});
    TablePlan& p = plan_.tables.back();
    p.report.name = name;
    p.entry = entry;
    return p;
  }

  void password_table() {
    TablePlan& p = next("KOVPW.SYS", 0);
    std::string dbfpw = v_.text(setting::DBFPW), ntxpw = v_.text(setting::NTXPW);
    std::unique_ptr<Table> o;
    // False covers both an absent table and one left alone; the report already says which.
    if (!look_at(p, dbfpw, o)) return;
    p.stored = o->structure();
    if (password_layout_matches(p.stored)) {
      p.report.status = TableStatus::Equal;
      return;
    }
    if (!may_rebuild(p, "senha")) return;
    // The index and the backup share one base: with NTXPW as "d/PW", the index is d/PW.ntx and the
    // first backup name tried is d/PW.bak.
    by_name(p, ESTRU_PW(), ntxpw);
    // The status may have turned to Failed over the names. No rebuild means no index file to
    // delete, so none is listed.
    if (p.report.status == TableStatus::Converted) index_files(p, {ntxpw + ".ntx"}, "senha");
  }

  void printers_table() {
    TablePlan& p = next("PRINTERS.DBF", -1);
    std::string prn = v_.text(setting::DRVERR) + "PRINTERS.DBF";
    std::unique_ptr<Table> o;
    // The run opens the printers table without the guard.
    if (!look_at(p, prn, o, false)) return;
    p.stored = o->structure();
    // The number of fields alone decides here; names, types and widths are not compared.
    if (p.stored.size() == ESTRU_PRN().size()) {
      p.report.status = TableStatus::Equal;
      return;
    }
    if (!may_rebuild(p, "apoio")) return;
    // Cuts the four characters of ".DBF", added above, to get the base for the backup name.
    by_name(p, ESTRU_PRN(), prn.substr(0, prn.size() - 4));
  }

  // The password and printers tables are refilled by field names.
  void by_name(TablePlan& p, const Structure& layout, const std::string& backup_base) {
    p.target = stored_form(layout);
    // Set before the names are sought, because backup_and_staging turns it into Failed when it has
    // to refuse.
    p.report.status = TableStatus::Converted;
    p.report.layout_changes = layout_changes(p.stored, p.target);
    backup_and_staging(p, backup_base);
  }

  void data_table(int i) {
    std::string name = catalogue::file_name(i);
    TablePlan& p = next(name, i);
    std::string path = v_.text(setting::DRVDBF) + name + ".dbf";
    std::unique_ptr<Table> o;
    if (!look_at(p, path, o)) return;
    TableReport& t = p.report;
    // Both tests concern the scratch table in the data directory. They come before the layouts are
    // compared, so even a table whose layout is right is left alone when that comparison cannot be
    // made.
    if (!scratch_reason_.empty()) return leave(t, LeftAloneWhy::None, scratch_reason_);
    if (!takes_entries("dados")) return leave(t, LeftAloneWhy::None, kNoScratchDirectory);
    std::vector<std::string> ntx;
    for (const std::string& n : catalogue::index_files(i)) ntx.push_back(v_.text(setting::DRVNTX) + n + ".NTX");
    p.target = stored_form(*catalogue::layout_for_file(name));
    p.stored = o->structure();
    if (layouts_equal(p.target, p.stored)) {
      t.status = TableStatus::Equal;
      // Unlike the password table, a data table with an equal layout has its index files planned
      // too.
      index_files(p, ntx, "indices");
      return;
    }
    // Filled in ahead of the checks, so a table left alone for memo fields or permissions still
    // shows what differs.
    t.layout_changes = layout_changes(p.stored, p.target);
    if (std::any_of(p.stored.begin(), p.stored.end(), [](const FieldDef& f) { return f.type == 'M'; }))
      return leave(t, LeftAloneWhy::MemoFields);
    if (!may_rebuild(p, "dados")) return;
    p.proposals = propose_fills(p.target, p.stored);
    // The slots start as the proposals, in the order of the target's fields, and a text from
    // options_.fills replaces the one of the field it names. The table is looked up in upper case,
    // so the keys of `fills` must be in upper case; a field name may be in any case, and one the
    // target does not have is dropped.
    p.slots = p.proposals;
    if (options_.fills) {
      auto it = options_.fills->find(platform::cp437_upper(name));
      if (it != options_.fills->end())
        for (const auto& [field, text] : it->second)
          if (int k = find_field(p.target, field); k >= 0) p.slots[static_cast<std::size_t>(k)] = text;
    }
    t.status = TableStatus::Converted;
    t.blank_fields = blank_fields(p.target, p.stored, p.slots);
    backup_and_staging(p, v_.text(setting::DRVDBF) + name);
    if (t.status == TableStatus::Converted) index_files(p, ntx, "indices");
  }

  const PlanOptions& options_;
  platform::Settings& v_;
  RegisterPlan plan_;
  std::map<std::string, bool> takes_entries_;
  std::string scratch_reason_;
  std::set<std::string> named_;  // backup names the plan gave away
};

}  // namespace

// Gives the full path with a slash at its end, so that a file name can follow directly: "/d"
// becomes "/d/", "/d/" stays, and an empty setting stands for the current directory.
platform::DiskName full_directory(const std::string& dir) {
  std::string s = full_path(platform::to_native(dir.empty() ? "." : dir)).bytes();
  if (s.empty() || s.back() != '/') s += '/';
  return platform::DiskName(s);
}

// Lists the fields that are in both layouts but have nothing to fill them, with their old and new
// shapes. A new field without a fill is left out, as the stored table has no contents for it.
std::vector<BlankField> blank_fields(const Structure& target, const Structure& stored, const std::vector<std::string>& slots) {
  std::vector<BlankField> out;
  for (std::size_t k = 0; k < target.size(); ++k) {
    // A slot of blanks counts as empty, and so does a field past the end of `slots`.
    if (k < slots.size() && !platform::trim_blanks(slots[k]).empty()) continue;
    int same = find_field(stored, target[k].name);
    if (same >= 0)
      out.push_back({std::string(platform::trim_blanks(target[k].name)), shape_of(stored[static_cast<std::size_t>(same)]),
                     shape_of(target[k])});
  }
  return out;
}

// Compares by name in three steps: the new layout gives the added and changed fields, the old one
// the removed fields, and the names in both give the order. Names come out trimmed and in upper
// case.
std::vector<LayoutChange> layout_changes(const Structure& old_s, const Structure& new_s) {
  std::vector<LayoutChange> out;
  std::vector<std::string> old_common, new_common;
  for (const FieldDef& n : new_s) {
    int o = find_field(old_s, n.name);
    std::string name = platform::cp437_upper(std::string(platform::trim_blanks(n.name)));
    if (o < 0) {
      out.push_back({LayoutChange::Kind::Added, name, {}, shape_of(n), {}});
      continue;
    }
    new_common.push_back(name);
    const FieldDef& of = old_s[static_cast<std::size_t>(o)];
    // A field with another type is told once, as OtherType, even when its size differs as well;
    // both shapes go with it.
    if (of.type != n.type) out.push_back({LayoutChange::Kind::OtherType, name, shape_of(of), shape_of(n), {}});
    else if (of.width != n.width || of.decimals != n.decimals)
      out.push_back({LayoutChange::Kind::OtherSize, name, shape_of(of), shape_of(n), {}});
  }
  for (const FieldDef& o : old_s) {
    std::string name = platform::cp437_upper(std::string(platform::trim_blanks(o.name)));
    if (find_field(new_s, o.name) < 0) out.push_back({LayoutChange::Kind::Removed, name, shape_of(o), {}, {}});
    else old_common.push_back(name);
  }
  // Fields added or removed are in neither list, so they do not count as a change of order. Old A,
  // B, C against new B, A, C gives the order B, A: the names whose position differs. The size test
  // below covers a layout with a repeated name, where one list can be longer.
  if (old_common != new_common) {
    LayoutChange c;
    c.kind = LayoutChange::Kind::OtherOrder;
    for (std::size_t i = 0; i < new_common.size(); ++i)
      if (i >= old_common.size() || old_common[i] != new_common[i]) c.order.push_back(new_common[i]);
    out.push_back(std::move(c));
  }
  return out;
}

RegisterPlan make_plan(const PlanOptions& options) { return Planner(options).make(); }

// Takes the paths from the settings in force at the call, in the order the plan visits the tables.
// It lists the whole catalogue whatever PlanOptions::tables says, so leftovers are sought for
// tables beyond that limit too.
std::vector<RegisterTable> register_tables() {
  auto& v = rt().vars;
  std::vector<RegisterTable> out = {
      {"KOVPW.SYS", v.text(setting::DBFPW), v.text(setting::NTXPW)},
      {"PRINTERS.DBF", v.text(setting::DRVERR) + "PRINTERS.DBF", v.text(setting::DRVERR) + "PRINTERS"}};
  for (int i = 1; i < catalogue::kEntryCount; ++i) {
    std::string base = v.text(setting::DRVDBF) + catalogue::file_name(i);
    out.push_back({catalogue::file_name(i), base + ".dbf", base});
  }
  return out;
}

// Makes a planner of its own for each call, so directories and files are probed afresh. A
// directory that would stop a plan does not stop this: the index files are listed with whatever
// obstacle each one meets.
std::vector<IndexFileReport> planned_index_files(const std::string& table) {
  PlanOptions options;
  options.own_directory_locks = true;
  return Planner(options).indexes_of(table);
}

}  // namespace driver
