// The file steps of a table replaced beside itself, in the register's terms: a new table is
// written under a staging name beside the old one, made durable, and only then swapped in by
// one rename, so the table's own name holds the complete old table or the complete new one at
// every instant. Second names (the old-records copy, the backup) are hard links, or copies
// where the file system has none. Every step answers with an error value naming the file and
// the system's reason; nothing here throws, and nothing here calls back: each step goes down
// into the file layer and returns.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run_report.h"
#include "platform/errors/errors.h"
#include "platform/files/safe_entries.h"

namespace driver {

// Outcome of one file step; reason is empty on success.
using platform::FileStep;

// Suffixes of what a rebuild leaves while it runs; a later run removes them.
inline constexpr std::string_view kStagingSuffix = ".kovnew";        // the new table being written
inline constexpr std::string_view kBackupStagingSuffix = ".kovbak";  // a backup being made

std::filesystem::path staging_path(const std::filesystem::path& table);
std::filesystem::path backup_staging_path(const std::filesystem::path& backup);

// A table service's failure told as a file step is: what failed, on which file (its name: a
// path would push the reason out of the operator's box), and the system's reason.
std::string step_reason(const platform::RuntimeError& e);

// While it lives, files are created readable and writable by the owner only.
using platform::PrivateCreation;

// One table replaced beside itself, step by step, in this order: stage, [the new table made
// empty at staging()], take_access, [its records written], flush_new_table (or, for a file
// that is there already, stage_copy_of in place of all these), prepare_backup, swap,
// finish_backup, flush_directory. Until the swap the table's name holds the old table; on
// any way out before it, the backup in the making goes first and then the staging file, so
// that what a killed run leaves tells whether the swap happened (see rebuild_leftovers).
// The backup takes its lasting name only after the swap: a backup is named only for a table
// that was replaced, and it never replaces a file.
class TableSwap {
 public:
  struct Names {
    std::filesystem::path table;     // the stored table, by its name on disk
    std::filesystem::path old_copy;  // gets a second name of the old file ("temp9.dbf"); empty: none
    // The first name of the backup's series (TABLE.bak; then TABLE.b01 ...), as the names to
    // take are spelled; found without regard to case for the backup in the making, which
    // lies beside it (TABLE.bak.kovbak). Empty: no backup.
    std::filesystem::path backup_series;
    // The very name to take, chosen by the run's plan ("CADDIV.b02"); empty: the first free
    // one when the table is staged.
    std::filesystem::path backup_name;
  };
  explicit TableSwap(Names names);
  ~TableSwap();
  TableSwap(const TableSwap&) = delete;
  TableSwap& operator=(const TableSwap&) = delete;

  const std::filesystem::path& staging() const { return staging_; }

  // The table is a regular file (a link is not the register's to replace), a staging file
  // left beside it is removed, the backup's name is taken (with none free the table is not
  // touched) and the table's access is noted for the new one.
  FileStep stage();
  // In place of stage() and the new table: the staging name becomes a second name of `from`
  // (a backup put back), the table's own access kept by that file.
  FileStep stage_copy_of(const std::filesystem::path& from);
  // The new table made at staging() takes the old one's owner, group and permission bits,
  // before it holds any record. When the group cannot be kept, the group bits are dropped
  // rather than widened to a group that had no access.
  FileStep take_access();
  // The new table durable, its access with it.
  FileStep flush_new_table();
  // The old file's second names: the old-records copy, and the backup under its staging name.
  FileStep prepare_backup();
  // The one rename. A rename that happened but whose directory could not be flushed is a
  // swap (swapped()), its failure told.
  FileStep swap();
  bool swapped() const { return swapped_; }
  // The backup in the making takes the first free name of its series (the chosen one first;
  // a name taken meanwhile sends it on). Not done: it keeps its staging name for the next run.
  FileStep finish_backup();
  // The name the backup took, also when only the directory's flush after it failed.
  const std::filesystem::path& backup_taken() const { return taken_; }
  // The table's directory flushed: what was removed there since the last rename is durable.
  FileStep flush_directory();

 private:
  Names names_;
  std::filesystem::path staging_, half_backup_, preferred_, taken_;
  struct stat access_ {};
  bool armed_ = false, backup_started_ = false, swapped_ = false;
};

// What a killed rebuild of one table left beside it (backup: its first backup name,
// "CADDIV.bak"): the staging table, deleted while the table itself is there (without the
// table it may be all there is, and stays); a backup in the making, deleted when the swap had
// not happened, else given the first free backup name that `promised` has not given away; a
// backup name that is a second name of the table itself.
std::vector<LeftoverReport> rebuild_leftovers(const std::filesystem::path& table, const std::filesystem::path& backup,
                                              const std::function<bool(const std::filesystem::path&)>& promised = {});
// A leftover of this kind at p, as the run's report names it; `named`: the name it takes.
LeftoverReport leftover_report(LeftoverReport::Kind kind, const std::filesystem::path& p,
                               const std::filesystem::path& named = {});
// The run's step on a leftover: deleted, or given its backup name. The report gets the outcome.
void carry_out(LeftoverReport& leftover);

}  // namespace driver
