/*
 * Stores named values in a vector, which keeps their creation order, beside a hash index from the
 * upper-cased name to its position. A separate list ties a setting to the disk name a form offered
 * for it, and saving uses that list to turn screen text back into the disk name.
 */
#include "platform/runtime/settings.h"

#include <algorithm>

#include "platform/dbf/work_areas.h"
#include "platform/text/cp437.h"

namespace platform {


std::string Settings::normalise(std::string_view name) { return cp437_upper(name); }

bool Settings::exists(std::string_view name) const { return index_.count(normalise(name)) != 0; }

Value Settings::get(std::string_view name) const {
  auto it = index_.find(normalise(name));
  return it == index_.end() ? Value() : items_[it->second].second;
}

const Value* Settings::find(std::string_view name) const {
  auto it = index_.find(normalise(name));
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

Value& Settings::ref(std::string_view name) {
  std::string key = normalise(name);
  auto it = index_.find(key);
  if (it != index_.end()) return items_[it->second].second;
  dbf::names_changed();
  // The position is the size before the append, so it is where the next line puts the element.
  // That append may move the vector, which ends references handed out earlier.
  index_.emplace(key, items_.size());
  items_.emplace_back(key, Value());
  return items_.back().second;
}

void Settings::set(std::string_view name, Value v) {
  ref(name) = std::move(v);
  // ref() stamps a name it creates; this stamp covers a new value for a name that already existed.
  dbf::names_changed();
}

void Settings::erase(std::string_view name) {
  std::erase_if(shown_names_, [key = normalise(name)](const ShownName& n) { return n.setting == key; });
  auto it = index_.find(normalise(name));
  if (it == index_.end()) return;
  dbf::names_changed();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
  // Positions after the erased element have shifted down by one (erasing 1 moves 2 to 1), so the
  // index is rebuilt from the vector.
  index_.clear();
  for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
}

void Settings::offer_shown_name(std::string_view name, DiskName offered) {
  std::string key = normalise(name);
  std::erase_if(shown_names_, [&](const ShownName& n) { return n.setting == key; });
  // Made before the push below moves the offered name away.
  std::string shown = screen_text_of(offered).bytes();
  shown_names_.push_back({std::move(key), std::move(offered), std::move(shown)});
}

void Settings::release_shown_names() { shown_names_.clear(); }

DiskName Settings::name_shown_as(std::string_view screen_text) const {
  const std::string_view typed = trim_blanks(screen_text);
  for (const ShownName& n : shown_names_)
    if (!n.offered.empty() && equal_ignoring_case(typed, trim_blanks(n.shown))) return n.offered;
  return DiskName::typed(typed);
}

Value Settings::saved_value(std::string_view name) const {
  const std::string key = normalise(name);
  Value v = get(key);
  if (!v.is_text() ||
      std::none_of(shown_names_.begin(), shown_names_.end(), [&](const ShownName& n) { return n.setting == key; }))
    return v;
  const std::string& text = v.text();
  // The trailing blanks are cut off here and put back after the disk name, so a text ending in two
  // blanks is saved with two blanks.
  const std::string_view blanks = std::string_view(text).substr(trim_right_blanks(text).size());
  return Value(std::string(trim_right_blanks(name_shown_as(text).bytes())) + std::string(blanks));
}

}  // namespace platform
