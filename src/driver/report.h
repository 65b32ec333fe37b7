// What one pass over a register did, or would do, table by table: the model of the check's
// report, rendered as plain text (UTF-8, one block) or as one JSON document. Texts in the
// model are the program's CP437; the renderers give UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/rebuild.h"
#include "platform/dbf/structure.h"

namespace driver {

enum class TableOutcome {
  Absent,     // no such file: nothing happens to it
  Equal,      // already in its layout
  Converted,  // rebuilt into its layout (in a check: would be)
  LeftAlone,  // not touched, for the reason given (memo fields, damaged, no permission, ...)
  Failed,     // the rebuild could not be done, for the reason given
};

// A target field the fills leave blank although the old layout has a field of its name.
struct BlankField {
  platform::dbf::FieldDef old_field, new_field;
};

struct FillChange {
  std::string field, expression;  // a fill that is not the proposal
};

struct TableReport {
  std::string table;  // "DIVATI", "KOVPW.SYS", "PRINTERS.DBF"
  std::string file;   // the path as found on disk, or as it was sought
  TableOutcome outcome = TableOutcome::Absent;
  std::string reason;               // LeftAlone, Failed: why
  bool guarded = false;             // lay in the guarded header form
  std::int64_t records = 0;         // old records (deleted ones included)
  std::int64_t deleted = 0;
  std::int64_t new_records = 0;     // records the new table holds (would hold)
  std::vector<std::string> layout_changes;
  std::vector<BlankField> blank_fields;
  std::vector<FillChange> fills;
  std::vector<LossLine> losses;
  std::string backup;                      // name of the backup of the old records
  std::vector<std::string> indexes_gone;   // index files deleted (would be)
  std::vector<std::string> indexes_kept;   // index files left, with why
  std::vector<std::string> notes;          // anything else worth a line
};

struct RunReport {
  bool check = false;  // a check: nothing written, the verbs say "would"
  std::string started, ended;
  std::string data_dir, index_dir, support_dir, password_dir;
  std::vector<TableReport> tables;  // password, printers, then the catalogue's in order
  std::vector<std::string> other_files_gone;  // such as the scratch table "temp9.dbf"
};

// The outcome's word: "igual", "convertida" / "seria convertida", ...
std::string outcome_word(TableOutcome o, bool check);
// The one-line totals.
std::string totals_line(const RunReport& r);

// The report as plain text: a block of lines, UTF-8, each ending in a line feed.
std::string render_text(const RunReport& r);
// The same as one JSON document (UTF-8).
std::string render_json(const RunReport& r);

// A field as "C 10" or "N 10,2".
std::string field_shape(const platform::dbf::FieldDef& f);

}  // namespace driver
