// The system catalogue: the in-memory description of the register's 13 tables (titles, data
// file name, indexes and index files, master and detail links, window, field descriptor rows
// and display rows). `KOV_ATRI` and `KOV_ATR1` build it, from constants and the password path
// `NTXPW`, into the process-wide setting SISTEMA as the register's programs use it: an array
// of 13 entries, each a positional list of 13 elements. The same constants are readable here
// as typed data, and typed accessors read the built SISTEMA for the run.
//
// For catalogue entry n (1 to 13; the verification walks 1 to 12, entry 13 is the password
// table):
//   - table file name:  file_name(n), e.g. "DIVATI"; the data file is DRVDBF + name + ".dbf".
//   - layout builder:   builder_name(n), e.g. "DIV_ESTR" (first three letters + "_ESTR");
//                       platform::rt().routines.call(builder_name(n)) creates the empty
//                       target table at the path in the setting DBF (after
//                       register_layout_builders() of layouts.h). Entry 13 gives "KOV_ESTR",
//                       which creates nothing.
//   - index files:      index_files(n), e.g. {"DIVATI1", "DIVATI2", "DIVATI3"}; each file is
//                       DRVNTX + name + ".NTX". Entry 1 has none; entry 13 holds the full base
//                       path NTXPW had when the catalogue was built.
//   - target layout:    target_layout(n), the dbf::Structure the builder creates, nullptr for
//                       entry 13; readable without a built SISTEMA and without any file.
// file_name, index_files and the titles read SISTEMA, so KOV_ATRI and KOV_ATR1 run first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/structure.h"
#include "platform/runtime/setting_names.h"
#include "platform/values/value.h"

namespace catalogue {

inline constexpr int kEntryCount = 13;  // NSS + 1: the twelve data tables and the password table

// Element positions of a catalogue entry and columns of a field descriptor row; they live
// with the name SISTEMA because the form engine's STOREALL reads them too.
using Element = platform::setting::CatalogueElement;
using enum platform::setting::CatalogueElement;
using platform::setting::DescriptorColumn;
using enum platform::setting::DescriptorColumn;

// One index: key expression, title, field numbers (two digits per field position) and index
// file base name.
struct IndexDef {
  std::string_view key;
  std::string_view title;
  std::string_view fields;
  std::string_view file;  // empty for entry 13, whose index is the value of NTXPW
};

// How one field is shown, edited, validated and explained by the register's forms. Columns
// 3 to 6 are expressions of the register's other programs; this program only carries them.
struct FieldDescriptor {
  std::string_view picture;
  std::string_view label;
  std::string_view lookup;
  std::string_view default_value;
  std::string_view pre_edit;
  std::string_view validation;  // condition~message, "I" for a field inherited from the master
  std::string_view help;        // lines separated by "|"
};

// A computed text shown at a row and column of the table's window.
struct DisplayDef {
  std::string_view expression;
  int row = 0;
  int column = 0;
};

// The constants of one entry, in element order.
struct EntryData {
  std::string_view short_title;
  std::string_view long_title;
  std::vector<IndexDef> indexes;
  std::string_view file_name;
  std::vector<std::string_view> detail_tables;
  std::vector<std::string_view> master_links;
  std::vector<int> window;
  int mode = 1;         // element 11, first value
  bool indexed = true;  // element 11, second value
  std::vector<FieldDescriptor> fields;
  std::vector<DisplayDef> displays;
};

// The constants of entry n (1 to 13).
const EntryData& entry_data(int n);

// The help text of the twelve access-rights rows of the password table: nine lines, each
// followed by "|" but the last, which is empty.
const std::string& rights_help_text();

// Creates SISTEMA with 13 slots, each holding the one shared empty list, as the run does
// before the builders.
void create_sistema();
// Fill SISTEMA slots 1 to 9 and 10 to 13 (SISTEMA is created first when it is not an array
// of 13 slots). KOV_ATR1 reads NTXPW for the index of entry 13.
void KOV_ATRI();
void KOV_ATR1();

// Entry n of the built SISTEMA as the runtime value (NIL when not built).
platform::Value sistema_entry(int n);

// Typed readers of the built SISTEMA. They raise std::logic_error when SISTEMA is not built
// or n lies outside 1 to 13.
std::string file_name(int n);
std::vector<std::string> index_files(int n);
std::string short_title(int n);
std::string long_title(int n);
std::string builder_name(int n);

// The target layout of entry n from the constants; nullptr for entry 13.
const platform::dbf::Structure* target_layout(int n);

}  // namespace catalogue
