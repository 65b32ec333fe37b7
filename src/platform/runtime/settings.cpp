#include "platform/runtime/settings.h"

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
  index_.emplace(key, items_.size());
  items_.emplace_back(key, Value());
  return items_.back().second;
}

void Settings::set(std::string_view name, Value v) { ref(name) = std::move(v); }

void Settings::erase(std::string_view name) {
  auto it = index_.find(normalise(name));
  if (it == index_.end()) return;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(it->second));
  index_.clear();
  for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(items_[i].first, i);
}

}  // namespace platform
