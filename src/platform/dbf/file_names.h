// The names of a table's files: the table file a bare name means, and its memo file.
#pragma once

#include <string>
#include <string_view>

namespace platform::dbf {

// The table file a name means: the name, with ".dbf" appended when its file name holds no
// full stop. Only the file name counts: "/home/ana.lima/CADDIV" is "CADDIV.dbf" there.
std::string table_file_name(std::string_view name);

// The memo file of a table file: its name with every ".dbf" (lower case) of the file name
// made ".dbt". A table named otherwise ("KOVPW.SYS", "CADDIV.DBF") gives its own name back:
// it has no memo file of its own.
std::string memo_file_name(std::string_view table_name);

// The memo file a new table with memo fields gets: memo_file_name(), and for a table named
// otherwise its name with the extension made ".dbt", in the case of the table's extension
// ("KOVPW.SYS" gets "KOVPW.DBT").
std::string memo_file_to_create(std::string_view table_name);

}  // namespace platform::dbf
