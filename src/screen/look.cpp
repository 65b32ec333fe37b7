/*
 * Looks up display settings, falling back to the start-up values, and fits text to a width counted
 * in bytes, which for CP437 text equals screen columns.
 */
#include "screen/look.h"

#include <cctype>
#include <cstdlib>

#include "platform/runtime/runtime.h"
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"

namespace screen {

namespace setting = platform::setting;


std::string look_text(std::string_view name) {
  platform::Value v = platform::rt().vars.get(name);
  // A setting that is unset or holds another type falls through to the start-up values.
  if (v.is_text()) return v.text();
  std::string key = platform::Settings::normalise(name);
  if (key == setting::MOLD) return std::string(kStartFrame);
  if (key == setting::GCR) return cp437<"\x11┘">;  // the Enter key drawn as a triangle and a corner
  for (const auto& d : kStartColours)
    if (d.name == key) return std::string(d.value);
  return {};
}

std::string centred(std::string_view text, int width) {
  if (width <= 0) return {};
  auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  // Four characters in width 7 leave 3 blanks: 3 / 2 = 1 on the left, 2 on the right.
  std::size_t left = (w - text.size()) / 2;
  return std::string(left, ' ') + std::string(text) + std::string(w - text.size() - left, ' ');
}

std::string padded(std::string_view text, int width) {
  if (width <= 0) return {};
  auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(text) + std::string(w - text.size(), ' ');
}

std::string right_aligned(std::string_view text, int width) {
  // A negative width becomes 0 first; cast directly it would be a huge size and ask for that many
  // blanks.
  auto w = static_cast<std::size_t>(width < 0 ? 0 : width);
  if (text.size() >= w) return std::string(text);
  return std::string(w - text.size(), ' ') + std::string(text);
}

}  // namespace screen
