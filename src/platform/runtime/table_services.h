// The table services of the runtime over the current runtime's work areas. Every name goes
// through the case-insensitive lookup (a bare name gets ".dbf"), and every failure is a
// runtime error through the standard handler, with Retry where repeating can help.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/structure.h"
#include "platform/dbf/table.h"
#include "platform/values/value.h"

namespace platform {

// The file a table name means: ".dbf" added when the last component has no extension,
// then looked up without regard to case. An ambiguous name is a runtime error.
std::filesystem::path table_path(std::string_view name, const std::string& operation);

// Opens a table in the current area (closing what was open there), or in the first free
// area when new_area. The alias defaults to the base name, upper case. `rdd` is accepted
// and ignored: there is one table form. Shared opens take a shared lock; read_only opens
// cannot write.
bool DBUSEAREA(bool new_area, std::string_view rdd, std::string_view path, std::string_view alias = {}, bool shared = false,
               bool read_only = false);

// Makes an empty table from rows {name, type, width, decimals} (a DBSTRUCT-like array),
// replacing a file of that name, which keeps its name on disk. A type letter may be lower
// case; D, L and M fields may give width 0 for their fixed widths.
void DBCREATE(std::string_view path, const Value& rows);
void DBCREATE(std::string_view path, dbf::Structure s, const dbf::CreateOptions& options = {});

// The open table's rows, names upper case; an empty array when no table is open.
Value DBSTRUCT();
void DBAPPEND();
void DBSKIP(std::int64_t n = 1);
void DBGOTOP();
void DBGOTO(std::int64_t recno);
// EOF() of the language; the name EOF is taken by the C library.
bool EOF_();
bool BOF_();
void DBDELETE();
void DBRECALL();
bool DELETED();
std::int64_t RECNO();
std::int64_t RECCOUNT();

// Selects an area by number (0: the first free one), letter A to J, or alias; returns the
// area. An unknown alias is a runtime error (Default leaves the current area).
int DBSELECTAR(int area);
int DBSELECTAR(std::string_view letter_or_alias);
inline int DBSELECTAR(const char* letter_or_alias) { return DBSELECTAR(std::string_view(letter_or_alias)); }
int DBSELECTAR(const Value& area);
void DBCLOSEARE();
void DBCLOSEALL();
std::string ALIAS(int area = 0);

// Copying records by field names, as adding one table's records to another does: each field
// of the target takes the source field of the same name (case ignored). A field of the same
// name but another type is left blank, and so is a memo field (its block number would point
// into the source's own memo file). A number field of another width or decimals is written
// anew; one that holds no number is filled with asterisks rather than a zero nobody stored
// (the source counts it unreadable). Every other field takes the stored bytes, so blanks
// stay blank and an unreadable date is kept as it was; a text is filled or cut (a cut is
// counted). The append-from service and every table the run refills by names use it.
class CopyByName {
 public:
  CopyByName(const dbf::Table& source, const dbf::Table& target);
  // Fills the current record of target, a blank one, from the current record of source;
  // the deletion mark is the caller's.
  void copy(dbf::Table& source, dbf::Table& target) const;

  const std::vector<std::string>& copied() const { return copied_; }
  const std::vector<std::string>& type_mismatch() const { return type_mismatch_; }
  const std::vector<std::string>& memo_not_copied() const { return memo_not_copied_; }

 private:
  enum class How { Bytes, Number };
  struct Step {
    int from, to;
    How how;
  };
  std::vector<Step> steps_;
  std::vector<std::string> copied_, type_mismatch_, memo_not_copied_;
};

// What __DBAPP did.
struct AppendReport {
  std::int64_t records = 0;
  std::vector<std::string> copied;            // fields taken from the source by name
  std::vector<std::string> type_mismatch;     // same name, another type: left blank
  std::vector<std::string> memo_not_copied;   // memo fields: left blank (their texts stay behind)
  std::vector<dbf::FieldLoss> source_losses;  // values of the source that were unreadable
};

// __DBAPP: appends every record of another table to the current one, in stored order,
// each copied by field names (CopyByName). A record marked deleted in the source stays
// marked deleted.
AppendReport DBAPP_(std::string_view path);

// Field read and assign by name in the current area, and alias->field.
Value field_get(std::string_view name);
void field_put(std::string_view name, const Value& v);
Value alias_get(std::string_view alias, std::string_view name);

// Makes an alias's area current while it lives (alias->(expression)); the previous area
// comes back at the end.
class AreaScope {
 public:
  explicit AreaScope(std::string_view alias);
  ~AreaScope();
  AreaScope(const AreaScope&) = delete;
  AreaScope& operator=(const AreaScope&) = delete;

 private:
  int previous_;
};

}  // namespace platform
