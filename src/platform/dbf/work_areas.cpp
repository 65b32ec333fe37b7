/*
 * Keeps open tables in numbered slots, each with an upper-case alias, and remembers which area is
 * current. Slot 0 is never handed out, so 0 can mean "none" in every look-up. select() moves the
 * current area, attach() puts a table there, and close() or drop() empties a slot. Each change to
 * which names exist also moves a stamp, so a result looked up by name can be kept while the stamp
 * stays the same.
 */
#include "platform/dbf/work_areas.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/dbf/faults.h"
#include "platform/text/cp437.h"

namespace platform::dbf {

namespace {
constexpr int kMaxAreas = 250;

// Starts above the stamp nothing was ever checked under.
std::atomic<std::uint64_t> g_names_stamp{1};
// This thread's own changes. Both counts only grow, so their sum changes whenever either does.
constinit thread_local std::uint64_t t_names_here = 0;

}  // namespace

// Compare stamps only on the thread that took them, since t_names_here differs between threads.
// Relaxed order is enough for the count itself, but it publishes no other data.
std::uint64_t names_stamp() { return g_names_stamp.load(std::memory_order_relaxed) + t_names_here; }
void names_changed() { g_names_stamp.fetch_add(1, std::memory_order_relaxed); }
void names_changed_here() { ++t_names_here; }

// Areas made or gone: another runtime's names, or none.
WorkAreas::WorkAreas() : slots_(11) { names_changed(); }

WorkAreas::~WorkAreas() { names_changed(); }

// Area 0 asks for the lowest free area: with 1 to 10 in use the loop stops at 11, and the slots
// grow to 12 entries. Outside 1 to kMaxAreas the result is 0 and the current area stays.
int WorkAreas::select(int area) {
  if (area == 0) {
    area = 1;
    while (area < static_cast<int>(slots_.size()) && slots_[static_cast<std::size_t>(area)].table) ++area;
  }
  if (area < 1 || area > kMaxAreas) return 0;
  if (area >= static_cast<int>(slots_.size())) slots_.resize(static_cast<std::size_t>(area) + 1);
  current_ = area;
  return area;
}

int WorkAreas::select(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // An open table's alias wins over the letter and number forms: with alias B in area 5, "B"
  // selects 5, not 2.
  if (int a = area_of(name)) return select(a);
  if (name.size() == 1) {
    char c = cp437_upper(name[0]);
    // Reached when the letter's area holds no table, so that an empty area can be selected too:
    // "C" gives 3.
    if (c >= 'A' && c <= 'J') return select(c - 'A' + 1);
  }
  // At most three digits, which keeps std::stoi in range; "0" picks a free area.
  if (!name.empty() &&
      std::all_of(name.begin(), name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
      name.size() <= 3)
    return select(std::stoi(std::string(name)));
  return 0;
}

// Aliases only, without the letters A to J, so attach() sees no clash between alias "A" and a
// table open in area 1 under another alias.
int WorkAreas::find_alias(std::string_view alias) const {
  if (alias.empty()) return 0;
  std::string a = cp437_upper(alias);
  for (std::size_t i = 1; i < slots_.size(); ++i)
    if (slots_[i].table && slots_[i].alias == a) return static_cast<int>(i);
  return 0;
}

// `alias_at` gives null for an area without a table. All aliases are tried before the letter, and
// a letter counts only when its area is open.
int area_named(std::string_view name, int last, const std::function<const std::string*(int area)>& alias_at) {
  if (name.empty()) return 0;
  std::string upper = cp437_upper(name);
  for (int a = 1; a <= last; ++a)
    if (const std::string* alias = alias_at(a); alias && *alias == upper) return a;
  if (upper.size() == 1 && upper[0] >= 'A' && upper[0] <= 'J' && upper[0] - 'A' + 1 <= last && alias_at(upper[0] - 'A' + 1))
    return upper[0] - 'A' + 1;
  return 0;
}

int WorkAreas::area_of(std::string_view name) const {
  return area_named(name, static_cast<int>(slots_.size()) - 1, [this](int a) -> const std::string* {
    const Slot& s = slots_[static_cast<std::size_t>(a)];
    return s.table ? &s.alias : nullptr;
  });
}

Table* WorkAreas::table(int area) const {
  if (area < 1 || area >= static_cast<int>(slots_.size())) return nullptr;
  return slots_[static_cast<std::size_t>(area)].table.get();
}

std::string WorkAreas::alias(int area) const {
  if (!table(area)) return {};
  return slots_[static_cast<std::size_t>(area)].alias;
}

void WorkAreas::attach(std::unique_ptr<Table> t, std::string alias) {
  std::string a = cp437_upper(alias);
  // Checked before close(), so that a clash leaves the current area's table open. The current
  // area's own alias may be used again, as its table is about to go.
  if (int other = find_alias(a); other && other != current_) {
    std::filesystem::path p = t ? t->path() : std::filesystem::path();
    fail(kAliasFault, "DBUSEAREA", p, cp437<"Alias já em uso: "> + a);
  }
  close(current_);
  if (current_ >= static_cast<int>(slots_.size())) slots_.resize(static_cast<std::size_t>(current_) + 1);
  auto& s = slots_[static_cast<std::size_t>(current_)];
  s.table = std::move(t);
  s.alias = std::move(a);
  names_changed();
}

void WorkAreas::close(int area) {
  if (area < 1 || area >= static_cast<int>(slots_.size())) return;
  auto& s = slots_[static_cast<std::size_t>(area)];
  if (!s.table) return;
  // Closed before the slot is emptied: if writing what is pending raises, the table and its alias
  // stay in place.
  s.table->close();
  s.table.reset();
  s.alias.clear();
  names_changed();
}

void WorkAreas::drop(int area) noexcept {
  if (area < 1 || area >= static_cast<int>(slots_.size())) return;
  auto& s = slots_[static_cast<std::size_t>(area)];
  if (s.table) s.table->abandon();  // nothing more is written to it, nothing reported
  s.table.reset();
  s.alias.clear();
  names_changed();
}

// Empty areas are passed over. A close that raises ends the loop, with later areas still open and
// the selection unchanged.
void WorkAreas::close_all() {
  for (std::size_t i = 1; i < slots_.size(); ++i) close(static_cast<int>(i));
  current_ = 1;
}

}  // namespace platform::dbf
