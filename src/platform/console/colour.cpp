/*
 * Converts between colour text and one-byte screen attributes in both directions. Parsing cuts a
 * setting at its commas, trims each piece and works out foreground and background separately;
 * writing looks names up by the same three-bit colour numbers. Nothing is rejected: characters
 * without a meaning add no bits, so a malformed pair still yields an attribute.
 */
#include "platform/console/colour.h"

#include <cctype>

namespace platform {

namespace {
int letters_to_colour(std::string_view s) {
  int c = 0;
  bool digits = false;
  int num = 0;
  for (char ch : s) {
    switch (std::toupper(static_cast<unsigned char>(ch))) {
      case 'B': c |= 1; break;
      case 'G': c |= 2; break;
      case 'R': c |= 4; break;
      case 'W': c |= 7; break;
      default:
        if (std::isdigit(static_cast<unsigned char>(ch))) {
          digits = true;
          num = num * 10 + (ch - '0');
        }
        break;
    }
  }
  // Digits win over letters, and only the low four bits stay: "14" gives 14, "17" gives 1. Bit 8
  // of the result then acts as bright or blink in the caller.
  return digits ? (num & 0x0F) : c;
}

void trim(std::string_view& s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
}
}  // namespace

unsigned char colour_pair_to_attr(std::string_view pair) {
  trim(pair);
  std::string_view fg = pair, bg;
  if (auto slash = pair.find('/'); slash != std::string_view::npos) {
    fg = pair.substr(0, slash);
    bg = pair.substr(slash + 1);
  }
  int f = letters_to_colour(fg);
  int b = letters_to_colour(bg);
  bool bright = fg.find('+') != std::string_view::npos;
  bool blink = pair.find('*') != std::string_view::npos || bg.find('+') != std::string_view::npos;
  // "GR+/R*" gives 6 | 8 | 40h | 80h = CEh.
  return static_cast<unsigned char>((f & 7) | (bright || (f & 8) ? 8 : 0) | ((b & 7) << 4) | (blink || (b & 8) ? 0x80 : 0));
}

std::string attr_to_colour_pair(unsigned char attr) {
  static const char* kNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
  std::string s = kNames[attr & 7];
  if (attr & 8) s += '+';
  s += '/';
  s += kNames[(attr >> 4) & 7];
  if (attr & 0x80) s += '*';
  return s;
}

std::string ColourSet::text() const {
  std::string s;
  for (std::size_t i = 0; i < attr.size(); ++i) {
    if (i) s += ',';
    s += attr_to_colour_pair(attr[i]);
  }
  return s;
}

void ColourSet::apply(std::string_view text) {
  std::size_t i = 0;
  while (i < attr.size()) {
    auto comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    std::string_view t = part;
    trim(t);
    // An empty piece still uses up its position: ",W/N" keeps attr[0] and sets attr[1] to 07h.
    if (!t.empty()) attr[i] = colour_pair_to_attr(t);
    ++i;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace platform
