// The verification and adaptation run, the working stage of KOV_ADAP after the directories
// are confirmed: the catalogue is built, the password and printers tables are brought to
// their layouts, every catalogue table is unlocked, and each of the twelve data tables that
// exists is compared with its target layout, converted when it differs, and has its index
// files deleted. It ends with "OK! Operaçäo terminada", or at once when the operator cancels
// a conversion. Before anything is opened, what a killed earlier rebuild left is removed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/dbf/locks.h"
#include "platform/dbf/structure.h"
#include "platform/text/cp437.h"

namespace driver {

struct Session;
class RunJournal;

// The exclusive lock on every distinct directory a run may write (data, index, support,
// password; one directory under two spellings is one), as a run takes them before it
// touches anything.
struct RegisterLocks {
  std::vector<platform::dbf::DirectoryLock> held;
  std::vector<platform::DiskName> without_locks;  // directories in full of a file system without locks
  platform::DiskName refused;                     // the directory in use or that could not be locked; empty: all held
  bool in_use = false;                            // refused as in use by another adapter
  int err = 0;                                    // why it could not be locked otherwise
};
RegisterLocks lock_register_directories();
// Deletes an index file the plan lists; one with an obstacle is not tried. The report says
// whether it went, or why not.
IndexFileReport delete_planned_index(IndexFileReport planned);
// What a killed run (or undo) left, dealt with as the plan says and told in the journal.
void clear_leftovers_of(RunJournal& journal, const std::vector<LeftoverReport>& leftovers);

// The layouts of the password table (15 fields) and of the printers table (18 fields).
const platform::dbf::Structure& ESTRU_PW();
const platform::dbf::Structure& ESTRU_PRN();

// The password table matches when it has 15 fields whose stored names are, position by
// position, leading parts of the expected names (the non-exact comparison).
bool password_layout_matches(const platform::dbf::Structure& stored);
// The four attributes of every field, exactly and in order.
bool layouts_equal(const platform::dbf::Structure& a, const platform::dbf::Structure& b);

// The journal's report of a rebuild of the table `name`, as the run makes it.
TableReport report_of_rebuild(const std::string& name, const RebuildOutcome& outcome);

// Unlocks (true) or locks (false) every catalogue table under "Um momento!": the tables
// whose guard the system refused a step, by catalogue entry, with why.
std::map<int, std::string> guard_catalogue_tables(bool direction);
// The same as the register calls it: each refusal is told.
void PROTDBF(bool direction);

}  // namespace driver
