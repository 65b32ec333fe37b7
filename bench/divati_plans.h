// The plans the benchmarks fill the register's "DIVATI" with, from the table in the older
// layout (tools/sample_tables.h): the proposals, the proposals with seven fills edited, and
// those with one fill that must stay on the table's thread or that reads no record.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "../tools/sample_tables.h"
#include "catalogue/layouts.h"
#include "driver/converte.h"

namespace bench_plans {

// The slots the conversion proposes, and VAL() for the field held as text in the old layout.
inline std::vector<std::string> fill_slots() {
  const auto& target = *catalogue::layout_for_file("DIVATI");
  platform::dbf::Structure upper_target = target, upper_old = sample::old_divati_layout(target);
  for (auto* s : {&upper_target, &upper_old})
    for (auto& f : *s)
      for (char& c : f.name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::vector<std::string> slots = driver::propose_fills(upper_target, upper_old);
  for (std::size_t i = 0; i < upper_target.size(); ++i)
    if (upper_target[i].name == "PROCESSO") slots[i] = "VAL(PROCESSO)";
  return slots;
}

// The proposals with seven fills edited.
inline std::vector<std::string> edited_slots() {
  const auto& target = *catalogue::layout_for_file("DIVATI");
  std::vector<std::string> slots = fill_slots();
  const std::pair<const char*, const char*> edits[] = {
      {"devedor", "UPPER(TRIM(DEVEDOR))"}, {"princ", "PRINC * 1.1"},   {"aj_proc", "VAL(PROCESSO) + 1"},
      {"aj_ano", "YEAR(DTINSC)"},          {"aj_data", "DTVENC + 30"}, {"flag_excl", "IIF(DELETED(), \"S\", \"N\")"},
      {"fdesc", "ROUND(JUROS / 1000, 4)"},
  };
  for (std::size_t i = 0; i < target.size(); ++i)
    for (const auto& [field, text] : edits)
      if (target[i].name == field) slots[i] = text;
  return slots;
}

// The edited fills with flag_excl given another text.
inline std::vector<std::string> edited_with_flag(const char* text) {
  std::vector<std::string> slots = edited_slots();
  const auto& target = *catalogue::layout_for_file("DIVATI");
  for (std::size_t i = 0; i < target.size(); ++i)
    if (target[i].name == "flag_excl") slots[i] = text;
  return slots;
}

// One fill that must stay on the table's thread for every record: a macro (the setting CAMPO
// names a field) reading the record. The others still run on the workers.
inline std::vector<std::string> one_on_the_tables_thread() { return edited_with_flag("IIF(EMPTY(&CAMPO), \"S\", \"N\")"); }

// One fill that reads no record but what a name means (TYPE() looks it up at run time): answered
// on the table's thread once, while nothing changes what names mean.
inline std::vector<std::string> one_reading_no_record() {
  return edited_with_flag("IIF(TYPE(\"DEVEDOR\") = \"C\", \"S\", \"N\")");
}

}  // namespace bench_plans
