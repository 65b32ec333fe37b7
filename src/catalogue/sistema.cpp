// The builders of SISTEMA and the typed readers of the built catalogue. An entry is built as
// the register's programs hold it: a positional list of 13 elements, texts, lists of texts,
// lists of integers and lists of rows.
#include <stdexcept>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/entries.h"
#include "catalogue/layouts.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"

namespace catalogue {

namespace setting = platform::setting;

using platform::Array;
using platform::Value;

namespace {

// Copies the view's characters into a Value that owns them, so a built entry does not depend on
// the lifetime of the entry data it came from.
Value text(std::string_view s) { return Value(std::string(s)); }

// Passes each item through fn in order, so the result has as many elements as items; no items give
// an empty array.
template <class Items, class Fn>
Value list_of(const Items& items, Fn fn) {
  Array a;
  a.reserve(items.size());
  for (const auto& item : items) a.push_back(fn(item));
  return Value::make_array(std::move(a));
}

// A row carries no names for its seven texts, so their order is its whole format: a reader can
// find a part only by position.
Value descriptor_row(const FieldDescriptor& f) {
  return Value::make_array({text(f.picture), text(f.label), text(f.lookup), text(f.default_value), text(f.pre_edit),
                            text(f.validation), text(f.help)});
}

Value display_row(const DisplayDef& d) { return Value::make_array({text(d.expression), d.row, d.column}); }

// Elements 1 to 11, then the descriptor rows and the display rows appended to 12 and 13.
// index_file gives element 7's names (entry 13 takes NTXPW instead of a constant).
Value build_entry(const EntryData& e, const Value* index_file) {
  Array el;
  el.reserve(kEntryCount);
  el.push_back(text(e.short_title));
  el.push_back(text(e.long_title));
  // Elements 3, 4, 5 and 7 are parallel lists, each made from e.indexes in the same order:
  // position i in all four describes the same index.
  el.push_back(list_of(e.indexes, [](const IndexDef& i) { return text(i.key); }));
  el.push_back(list_of(e.indexes, [](const IndexDef& i) { return text(i.title); }));
  el.push_back(list_of(e.indexes, [](const IndexDef& i) { return text(i.fields); }));
  el.push_back(text(e.file_name));
  el.push_back(list_of(e.indexes, [&](const IndexDef& i) { return index_file ? *index_file : text(i.file); }));
  el.push_back(list_of(e.detail_tables, text));
  el.push_back(list_of(e.master_links, text));
  el.push_back(list_of(e.window, [](int v) { return Value(v); }));
  el.push_back(Value::make_array({e.mode, e.indexed}));
  // Both arrays go into el before they are filled. This works only while a copied Value shares its
  // array with the original; with deep copies elements 12 and 13 would stay empty.
  Value rows = Value::make_array();
  Value displays = Value::make_array();
  el.push_back(rows);
  el.push_back(displays);
  for (const auto& f : e.fields) rows.array()->push_back(descriptor_row(f));
  for (const auto& d : e.displays) displays.array()->push_back(display_row(d));
  return Value::make_array(std::move(el));
}

// SISTEMA's slots, created when the run has not created them.
Array& sistema_slots() {
  Value& s = platform::rt().vars.ref(setting::SISTEMA);
  // A SISTEMA of the wrong type or size is replaced as a whole; one of the right size is kept, so
  // a builder leaves the other builder's entries in place.
  if (!s.is_array() || s.array()->size() != kEntryCount) create_sistema();
  // Looked up again because create_sistema() may just have set a new array.
  return *platform::rt().vars.ref(setting::SISTEMA).array();
}

void check_entry_number(int n) {
  if (n < 1 || n > kEntryCount) throw std::logic_error("catalogue entry out of range: " + std::to_string(n));
}

// Element el of the built entry n.
Value element(int n, int el) {
  check_entry_number(n);
  Value e = sistema_entry(n);
  // A slot that create_sistema() made and no builder filled is an empty array, so the size tells
  // it from a built entry. kEntryCount fits here because an entry has as many elements as there
  // are entries, 13.
  if (!e.is_array() || e.array()->size() != kEntryCount)
    throw std::logic_error("catalogue entry " + std::to_string(n) + " is not built");
  return e.at(static_cast<std::size_t>(el));
}

std::string element_text(int n, int el) { return element(n, el).text_or(); }

}  // namespace

const EntryData& entry_data(int n) {
  check_entry_number(n);
  // The entries lie in two tables: entry 9 is index 8 of the first, entry 10 is index 0 of the
  // second.
  return n <= 9 ? entries_1_to_9()[static_cast<std::size_t>(n - 1)] : entries_10_to_13()[static_cast<std::size_t>(n - 10)];
}

void create_sistema() {
  // The builders replace whole slots and do not append to this array, which the slots may share.
  Value empty = Value::make_array();
  platform::rt().vars.set(setting::SISTEMA, Value::make_array(Array(kEntryCount, empty)));
}

void KOV_ATRI() {
  Array& slots = sistema_slots();
  for (int n = 1; n <= 9; ++n) slots[static_cast<std::size_t>(n - 1)] = build_entry(entry_data(n), nullptr);
}

void KOV_ATR1() {
  Array& slots = sistema_slots();
  for (int n = 10; n <= 12; ++n) slots[static_cast<std::size_t>(n - 1)] = build_entry(entry_data(n), nullptr);
  // NTXPW must be set before this call, because entry 13 is built from what it holds now.
  const Value ntxpw = platform::rt().vars.get(setting::NTXPW);
  slots[kEntryCount - 1] = build_entry(entry_data(kEntryCount), &ntxpw);
}

// Unlike the builders, this does not create a missing SISTEMA but throws. A slot not yet built is
// returned as it is.
Value sistema_entry(int n) {
  check_entry_number(n);
  Value s = platform::rt().vars.get(setting::SISTEMA);
  if (!s.is_array()) throw std::logic_error("SISTEMA is not built");
  return s.at(static_cast<std::size_t>(n));
}

std::string file_name(int n) { return element_text(n, kFileName); }
std::string short_title(int n) { return element_text(n, kShortTitle); }
std::string long_title(int n) { return element_text(n, kLongTitle); }
std::string builder_name(int n) { return builder_name_for(file_name(n)); }

std::vector<std::string> index_files(int n) {
  std::vector<std::string> names;
  Value files = element(n, kIndexFiles);
  if (files.is_array())
    for (const Value& f : *files.array())
      if (f.is_text()) names.push_back(f.text());
  return names;
}

// Takes the file name from entry_data(), not from SISTEMA, so it works before the builders have
// run; file_name() does not.
const platform::dbf::Structure* target_layout(int n) {
  check_entry_number(n);
  return layout_for_file(entry_data(n).file_name);
}

}  // namespace catalogue
