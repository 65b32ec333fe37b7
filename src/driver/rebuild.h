// The rebuild of one table into a new layout, safe at every instant. The new table is made
// under a staging name beside the old one ("CADDIV.dbf.kovnew"), with the old table's
// permission bits and code-page mark from the start, filled record by record from the old
// one through a fill plan, made durable, and only then swapped in by one rename. Before the
// swap the old file gets its second names: the old-records copy ("temp9.dbf" for a data
// table) and the backup under a staging name, as hard links where the file system has them;
// the backup takes the first free name of "CADDIV.bak", "CADDIV.b01" ... after the swap, so
// no earlier backup is ever replaced. So the table's own name holds the complete old table
// or the complete new one at every instant, whatever happens: an error, a failed rename, a
// full disk, a killed process. A rebuild that cannot finish removes its
// staging files and says why; what a killed one leaves is removed (or, for a backup made
// before the swap, given its name) at the next run (rebuild_leftovers() in safe_files.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/fill_plan.h"
#include "driver/run_report.h"
#include "platform/dbf/structure.h"
#include "platform/dbf/table.h"
#include "platform/files/file_digests.h"
#include "screen/progress_row.h"

namespace driver {

struct RebuildRequest {
  std::filesystem::path table;     // the stored table, by its name on disk
  std::filesystem::path old_copy;  // gets a second name of the old file ("temp9.dbf"); empty: none
  std::filesystem::path backup;    // the old file's lasting second name (".bak"); empty: none
  // backup is the very name to take (chosen by the run's plan, "CADDIV.b02"), not the first
  // of the names to look through. Either way the name is taken before the table is touched:
  // with none free the rebuild does not start.
  bool backup_chosen = false;
  // The new table, made empty at the staging name: by the layout builder of that name when
  // one is given (it creates the table at the path in the setting DBF), else by the table
  // service with `layout`.
  std::string builder;
  platform::dbf::Structure layout;
  // How the new table is filled, the plan made over the two open tables, old ("VELHO") and
  // new ("ATUAL"): one fill per target field in layout order (an empty text leaves the field
  // blank; a fill not compiled yet is compiled then), or, `by_name`, each target field from
  // the old field of its name. `fast` false sends field copies through the value path too
  // (the tests compare both).
  std::vector<Fill> fills;
  bool by_name = false;
  bool fast = true;
  // The progress row the records are told to as they are stored; none: not shown.
  screen::ProgressRow* progress = nullptr;
  // Field copies of large tables are made ahead on other threads: how many (-1: by the
  // machine) and from how many records on.
  int prefill_workers = -1;
  std::int64_t parallel_min_records = 20000;
};

// What the new table could not hold exactly, per field.
struct LossLine {
  std::string field;
  platform::dbf::FieldLoss loss;
  std::int64_t defaulted = 0;  // evaluation errors of the field's fill that took the default
  TextReads texts;             // texts its fill read as a number that were not wholly one
};

// A loss line as the run's report holds it.
FieldLossReport loss_report(const LossLine& line);

struct RebuildOutcome {
  bool done = false;             // the new table is under the table's name
  std::string reason;            // why not, in the program's Portuguese
  std::filesystem::path backup;  // the name the backup took (TABLE.bak, TABLE.b01 ...), if one
  std::int64_t records = 0;
  std::int64_t deleted = 0;      // of them, records that carry the deletion mark
  std::int64_t prefilled = 0;    // records whose copies were made ahead on other threads
  std::vector<LossLine> losses;  // only fields that lost something
  // The digests the undo's record takes of the new table and of the old one (the backup is
  // its second name), taken on threads of their own while the rebuild wrote and read them, and
  // maybe still being taken when it returns: each is waited for when asked, and vouches for a
  // file only while its name holds that file unchanged.
  std::shared_ptr<platform::AppendDigest> new_digest;
  std::shared_ptr<platform::BackgroundDigest> old_digest;
  platform::TakenDigest new_table_digest() const { return new_digest ? new_digest->finish() : platform::TakenDigest{}; }
  platform::TakenDigest old_table_digest() const { return old_digest ? old_digest->result() : platform::TakenDigest{}; }
};

// Runs the whole rebuild with the old table in work area 2 as "VELHO" and the new one in
// work area 1 as "ATUAL"; every work area is closed when it returns. An operator's Quit
// after an error passes on (QuitProgram) once the staging file is gone.
RebuildOutcome rebuild_table(const RebuildRequest& request);

// The rebuild's record pass without its writes: the old table (opened by the caller, for
// reading) as "VELHO" in work area 2 and a table in memory with the new layout as "ATUAL" in
// work area 1; every record filled through the request's plan exactly as rebuild_table()
// fills it, and what would be cut, overflow or be unreadable counted the same way. Only
// the fills, `progress` and the prefill settings of the request are used. done is false, with
// the reason, when the pass could not finish; both areas are empty when it returns.
RebuildOutcome dry_rebuild(const RebuildRequest& request, std::unique_ptr<platform::dbf::Table> old_table,
                           std::unique_ptr<platform::dbf::Table> new_table);

// Fills of these texts, each compiled when the plan is made over the two tables.
std::vector<Fill> fills_of_texts(const std::vector<std::string>& texts);

// The lines of the loss message: "CAMPO: 3 cortados" and so on, one per field.
std::vector<std::string> describe_losses(const std::vector<LossLine>& losses);

}  // namespace driver
