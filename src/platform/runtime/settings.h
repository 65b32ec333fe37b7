// Process-wide settings: named values visible to every routine, names upper case, kept in
// the order they were created (the settings file writes them in that order).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/dbf/work_areas.h"
#include "platform/text/text_kinds.h"
#include "platform/values/value.h"

namespace platform {

// Every change of the settings (one made, set, released; these settings made or gone) changes
// what a name in an expression may mean: it takes a new stamp (dbf::names_changed).
class Settings {
 public:
  bool exists(std::string_view name) const;
  // The value, or NIL when no setting of that name exists.
  Value get(std::string_view name) const;
  // The value in place, or nullptr; valid until the settings change.
  const Value* find(std::string_view name) const;
  // Creates the setting when it does not exist yet.
  void set(std::string_view name, Value v);
  // The setting's value in place, created as NIL when missing: for the elements of an array
  // setting, which no static type depends on. Another value for the setting goes through set().
  Value& ref(std::string_view name);
  void erase(std::string_view name);

  // Convenience readers for settings the program keeps as texts, whole numbers (codes,
  // counts, choices) or logicals.
  std::string text(std::string_view name) const { return get(name).text_or(); }
  long long number(std::string_view name) const { return get(name).whole_or(); }
  bool logical(std::string_view name) const { return get(name).logical_or(); }

  // Every setting in creation order.
  const std::vector<std::pair<std::string, Value>>& items() const { return items_; }

  static std::string normalise(std::string_view name);  // upper case

  // A setting that names a directory holds screen text (code page 437) while a form shows it,
  // and the screen cannot show every name: "—" is shown "■". The form tells the settings the
  // name on disk it offered; until release_shown_names, the setting's text stands for a name
  // on disk (name_shown_as) and the settings file keeps that name (saved_value).
  void offer_shown_name(std::string_view name, DiskName offered);
  void release_shown_names();
  // The name on disk a screen text stands for: an offered name whose shown text it is (blanks
  // around either ignored, capitals or not: "@!" shows the offer in capitals), else the text as
  // typed.
  DiskName name_shown_as(std::string_view screen_text) const;
  // The value the settings file keeps: for a setting held as screen text, the name on disk its
  // text stands for, followed by the text's trailing blanks; any other setting as it is.
  Value saved_value(std::string_view name) const;

 private:
  struct ShownName {
    std::string setting;
    DiskName offered;
    std::string shown;
  };
  std::vector<std::pair<std::string, Value>> items_;
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<ShownName> shown_names_;
  dbf::NamesChange made_;  // these settings made, copied or gone
};

}  // namespace platform
