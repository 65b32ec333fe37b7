// The field-fill conversion of one table whose stored layout differs from its target: the
// operator reviews one fill expression per target field (the old field of the same name and
// type proposed), edits any of them with a check of its type and the old layout at hand
// (F10), and then converts, refills the list, or cancels the whole adaptation. The
// conversion itself is the safe rebuild: the old table stays under its name until the new
// one is complete, and afterwards it is kept as "temp9.dbf" and as the table's ".bak".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/rebuild.h"
#include "driver/run_report.h"
#include "platform/dbf/structure.h"

namespace driver {

inline constexpr int kFillSlots = 100;

// "temp9.dbf" in the data directory made anew, empty, with the target layout of the entry.
// It may be a second name of the old file or of a backup, so it is replaced, never rewritten.
void make_scratch_table(int entry);

// Process-wide fill expressions CPS_: 100 texts. The conversion keeps its fills (text and
// compiled form) itself and mirrors their texts here for the readers of the setting.
void create_fill_slots();
std::string fill_slot(int i);  // 1-based
void set_fill_slot(int i, const std::string& text);

// The adaptation's message box, "ATENÇÄO!" over the lines (separated by "|"): a line too
// long for the screen goes on below, from its last colon or else a blank, so the system's
// reason at its end is seen.
void tell(const std::string& lines);

// Slot t proposes the first old field of the same name and type letter.
std::vector<std::string> propose_fills(const platform::dbf::Structure& target, const platform::dbf::Structure& stored);

// One option of the field list: name to 11, "│ ", expression filled or cut to 30.
std::string field_option(const std::string& name, const std::string& slot);
// The bottom row while a field is highlighted in the list or its fill is edited: the field's
// new type, width and decimals, and those of the old field of its name, or "campo novo".
std::string field_change_line(const platform::dbf::FieldDef& field, const platform::dbf::Structure& stored);

// One line of the old-layout list: name to 12, blank, type, width in 4, decimals in 3.
std::string old_field_line(const platform::dbf::FieldDef& f);
// What F10 types for an old field's name: its printable characters, without outer blanks.
std::string typed_name(std::string_view name);

// What a conversion tells the run as it goes: a rebuild about to start, one that could not
// finish (the table is as it was and the field list comes back), and, of the rebuild that
// finished, its outcome and the fills that differ from the proposals.
struct ConversionEvents {
  std::filesystem::path backup;  // the backup's name, taken by the run's plan; empty: the first free one
  std::function<void()> starting;
  std::function<void(const RebuildOutcome&, const std::vector<FillChange>&, const std::vector<std::string>& slots)> failed;
  RebuildOutcome outcome;
  std::vector<FillChange> fills;
  std::vector<std::string> slots;  // the fills the rebuild ran with, one per target field
};

// The fills that differ from the proposals, by target field.
std::vector<FillChange> changed_fills(const platform::dbf::Structure& target, const std::vector<std::string>& proposals,
                                      const std::vector<std::string>& slots);

// Work areas of the exchange with the operator: the scratch table (target layout, no
// records) as ATUAL, the old table as VELHO and under its own name, which is current.
inline constexpr int kScratchArea = 1, kVelhoArea = 2, kOwnArea = 3;

// The type letter of a fill expression with the tables in those areas; a call the
// type query does not evaluate is evaluated once over the first old record (blank values
// in an empty table).
std::string expression_type(const std::string& text);
std::string expression_type(const platform::expr::Compiled& c);
// A fill is accepted when it is empty or its type letter is the field's.
bool fill_accepted(const std::string& text, char field_type);
// Why the type check refuses a fill for a field of that type ("a expressäo é do tipo C
// (texto) e o campo, do tipo N (número)"), empty when it accepts it: the words of the refusal
// box and of the check (CP437). `checked`, when given, gets the fill as the check compiled it.
std::string fill_refusal(const std::string& text, char field_type, Fill* checked = nullptr);

// True when the table was rebuilt, false when the operator chose "Cancelar a operaçäo". The
// conversion's screens are drawn on the title screen, which the run's session keeps.
bool CONVERTE(int entry, const platform::dbf::Structure& target, const platform::dbf::Structure& stored,
              const std::string& title_screen, ConversionEvents* events = nullptr);

// F10 while an expression is edited: the old layout in a list; the chosen name is typed.
void VE_CAMPOS(const std::string& proc, int line, const std::string& var);

// The rebuild of a data table with the slots, for the conversion and the benchmark: the old
// file ends as dir/temp9.dbf and dir/<name>.bak; `builder` names the layout builder;
// `workers` the threads that make records ahead (-1: by the machine, 0: none).
// `backup`: the backup's name taken beforehand; empty: the first free one.
RebuildOutcome rebuild_data_table(const std::string& data_dir, const std::string& file_name, const std::string& builder,
                                  const std::vector<std::string>& slots, screen::ProgressRow* progress = nullptr,
                                  int workers = -1, const std::filesystem::path& backup = {});
// The same with the fills as the conversion compiled them.
RebuildOutcome rebuild_data_table(const std::string& data_dir, const std::string& file_name, const std::string& builder,
                                  const std::vector<Fill>& fills, screen::ProgressRow* progress = nullptr, int workers = -1,
                                  const std::filesystem::path& backup = {});

}  // namespace driver
