// Work areas: numbered slots (1, 2, ...; letters A to J name 1 to 10) each holding an open
// table under an alias. One area is current; field names in expressions read its table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf/table.h"

namespace platform::dbf {

// The one reading of the name of an area before "->": the alias of an area with an open table
// (case ignored), else a letter A to J of an area with an open table; 0 when none. alias_at(n)
// is the alias of area n, or nullptr when no table is open there; areas run from 1 to `last`.
int area_named(std::string_view name, int last, const std::function<const std::string*(int area)>& alias_at);

// What the names of expressions mean (the tables in the work areas and their aliases, the
// settings, the records an evaluation sees apart from the work areas) is stamped from one
// counter of the process: whatever changes it takes a new stamp, so that an answer kept with
// the stamp of its moment holds while the stamp is the same. Any thread may read it. A change
// seen by one thread alone (the records its evaluations see apart) takes a new stamp on that
// thread only: the answers other threads keep still hold.
std::uint64_t names_stamp();
void names_changed();
void names_changed_here();
// A member whose owner's names change when it is made, copied into, or gone.
struct NamesChange {
  NamesChange() { names_changed(); }
  NamesChange(const NamesChange&) { names_changed(); }
  NamesChange& operator=(const NamesChange&) {
    names_changed();
    return *this;
  }
  ~NamesChange() { names_changed(); }
};

class WorkAreas {
 public:
  WorkAreas();
  ~WorkAreas();

  int current() const { return current_; }
  // DBSELECTAR: by number (0 picks the first free area), letter or alias; returns the area
  // selected, 0 when the alias is unknown.
  int select(int area);
  int select(std::string_view letter_or_alias);
  // The area that holds an alias (case ignored), or 0.
  int find_alias(std::string_view alias) const;
  // The area an alias names, or a letter A to J, holding an open table; 0 when none: the
  // one resolver of "alias->" for expressions and the table services.
  int area_of(std::string_view alias_or_letter) const;

  Table* table(int area) const;
  Table* current_table() const { return table(current_); }
  std::string alias(int area) const;

  // Puts an opened table in the current area under the alias (closing what was there).
  void attach(std::unique_ptr<Table> t, std::string alias);
  void close(int area);
  // Lets go of the table without reporting: for a file that is about to be deleted, whose
  // pending writes may have failed already.
  void drop(int area) noexcept;
  void close_all();

 private:
  struct Slot {
    std::unique_ptr<Table> table;
    std::string alias;
  };
  std::vector<Slot> slots_;
  int current_ = 1;
};

}  // namespace platform::dbf
