/*
 * Derives table and memo names by editing the text alone, without consulting the disk; a dot in a
 * directory part never counts as an extension.
 */
#include "platform/dbf/file_names.h"

namespace platform::dbf {

namespace {

std::size_t file_name_start(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? 0 : cut + 1;
}

}  // namespace

std::string table_file_name(std::string_view name) {
  std::string t(name);
  if (t.find('.', file_name_start(t)) == std::string::npos) t += ".dbf";
  return t;
}

std::string memo_file_name(std::string_view table_name) {
  std::string m(table_name);
  for (std::size_t at = m.find(".dbf", file_name_start(m)); at != std::string::npos; at = m.find(".dbf", at + 4))
    m.replace(at, 4, ".dbt");
  return m;
}

std::string memo_file_to_create(std::string_view table_name) {
  std::string m = memo_file_name(table_name);
  if (m != table_name) return m;
  std::size_t start = file_name_start(m), dot = m.rfind('.');
  if (dot == std::string::npos || dot < start) return m + ".dbt";
  // An extension without lower-case letters counts as upper case: "X.DB1" gives "X.DBT", "x.Sys"
  // gives "x.dbt", and a name ending in a bare dot gets ".DBT".
  bool upper = true;
  for (std::size_t i = dot + 1; i < m.size(); ++i)
    if (m[i] >= 'a' && m[i] <= 'z') upper = false;
  return m.substr(0, dot) + (upper ? ".DBT" : ".dbt");
}

}  // namespace platform::dbf
