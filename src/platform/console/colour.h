// The runtime's colour notation: foreground letters, "/", background letters, from
// N B G BG R RB GR W; "+" high intensity, "*" the blink bit (a bright background once
// blinking is off). A colour setting holds up to five pairs separated by commas: standard,
// enhanced (the active input field), border, background, unselected.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace platform {

// Attribute byte of one pair ("W+/B" -> 1Fh). Unknown letters count as black.
unsigned char colour_pair_to_attr(std::string_view pair);
// The pair that gives the attribute back ("W+/B" for 1Fh, "BG/W*" for F3h).
std::string attr_to_colour_pair(unsigned char attr);

struct ColourSet {
  std::array<unsigned char, 5> attr{0x07, 0x70, 0x00, 0x00, 0x70};
  std::string text() const;  // the five pairs, comma separated
  // Applies a colour setting: the pairs it gives replace those positions; empty or absent
  // positions keep theirs.
  void apply(std::string_view text);
};

}  // namespace platform
