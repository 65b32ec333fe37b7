// The plan of an adaptation: one function reads a register as it is on disk and says, before
// anything is touched, what a run would do and what stands in the way. Per directory: can it
// be entered, does it take new entries, does another adapter or program hold it. What a
// killed run left (staging tables, backups in the making, hidden temporaries, the scratch
// table) and what becomes of each. Per table: missing, equal, to convert or left alone with
// its reason, or refused (no free backup name, a link at its staging name); the layout
// differences, the fields that would stay blank, the backup name taken, the index files to
// delete with their own obstacles. `kov_adap --verificar` prints the plan; the run carries it
// out step by step and journals every step's outcome against it. Every probe is the file
// layer's.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/run_report.h"
#include "platform/dbf/structure.h"
#include "platform/text/cp437.h"

namespace driver {

// One table of the plan: what the journal will say when every step goes as planned, and
// what the run needs to carry it out.
struct TablePlan {
  TableReport report;                  // status Converted: to convert; Failed: refused before anything
  int entry = 0;                       // catalogue entry; 0 for the password table, -1 for the printers table
  std::filesystem::path file;          // the table as on disk
  std::filesystem::path backup;        // the backup's name, taken before the table is touched
  platform::dbf::Structure target;     // of a table to convert: the target layout as a table holds it
  platform::dbf::Structure stored;     // and its stored layout, as the guard's unlock will leave it
  std::vector<std::string> proposals;  // the proposed fill per target field
  std::vector<std::string> slots;      // the fills the plan counts with (the operator's --campos)
};

struct RegisterPlan {
  std::vector<DirectoryReport> directories;  // data, index, support, password
  std::vector<LeftoverReport> leftovers;
  std::vector<TablePlan> tables;  // the password table, the printers table, the catalogue's
  bool no_catalogue_table = false;
  // A directory obstacle that keeps the run from starting: nothing is read or touched then.
  bool stopped = false;
  std::string stop_reason;  // CP437, with the directory's whole path
  std::string stop_box;     // the same as the box tells it: a long path keeps its end
};

// The operator's fills per table and field (names upper case), as --campos gives them.
using OperatorFills = std::map<std::string, std::map<std::string, std::string>>;

struct PlanOptions {
  // The run holds the whole-file locks of the directories itself: they are not asked about.
  bool own_directory_locks = false;
  // Fills to count with instead of the proposals (already type-checked).
  const OperatorFills* fills = nullptr;
  int tables = 12;  // catalogue entries walked (NSS)
  // Only the directories and what a killed run left (an undo's plan): no table is read.
  bool leftovers_only = false;
};

// A table of the register as the journal names it ("KOVPW.SYS", "PRINTERS.DBF", "CADDIV"),
// its path as the program holds it and the base of its backups' names (TABLE.bak,
// TABLE.b01 ...), all CP437.
struct RegisterTable {
  std::string name;
  std::string path;
  std::string backup_base;
};
// The password table, the printers table and the catalogue's, in the run's order.
std::vector<RegisterTable> register_tables();
// The index files of a table that would be deleted with it (the password table's, a catalogue
// table's; none for the printers table), with what stands in the way of each, as the plan of
// a run lists them.
std::vector<IndexFileReport> planned_index_files(const std::string& table);

// The plan of the register whose directories are in DRVDBF, DRVNTX, DRVERR and DRVEXE (as on
// disk), with the catalogue built. Reads, never writes.
RegisterPlan make_plan(const PlanOptions& options = {});

// The fields that would come out blank in every record with these fills (one per target
// field) although the old layout has a field of their name.
std::vector<BlankField> blank_fields(const platform::dbf::Structure& target, const platform::dbf::Structure& stored,
                                     const std::vector<std::string>& slots);
// The differences between a stored layout and its target (names compared without case).
std::vector<LayoutChange> layout_changes(const platform::dbf::Structure& stored, const platform::dbf::Structure& target);

// A directory in full, ending with "/": the current one for the empty text.
platform::DiskName full_directory(const std::string& dir);


// Why a table is left alone when the data directory takes no new entries.
inline constexpr const char* kNoScratchDirectory =
    cp437<"näo pôde ser comparado:|o diretório de dados näo aceita arquivos novos (temp9.dbf).">;

}  // namespace driver
