// Process-wide settings: named values visible to every routine, names upper case, kept in
// the order they were created (the settings file writes them in that order).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/values/value.h"

namespace platform {

class Settings {
 public:
  bool exists(std::string_view name) const;
  // The value, or NIL when no setting of that name exists.
  Value get(std::string_view name) const;
  // The value in place, or nullptr; valid until the settings change.
  const Value* find(std::string_view name) const;
  // Creates the setting when it does not exist yet.
  void set(std::string_view name, Value v);
  // Reference to the setting's value, created as NIL when missing.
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

 private:
  std::vector<std::pair<std::string, Value>> items_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace platform
