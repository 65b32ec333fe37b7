// The look of the toolkit's boxes: the frame string and the colour pairs are process-wide
// settings that start-up fills; a box shown before start-up has set them (the error box of a
// failure at start-up) uses the start-up values instead. Also the small text helpers the
// boxes share.
#pragma once

#include <string>
#include <string_view>
#include "platform/runtime/setting_names.h"
#include "platform/text/cp437.h"

namespace screen {

// The frame string and the colour scheme that start-up sets (the colour settings in the
// order start-up creates them, which the settings file keeps).
inline constexpr std::string_view kStartFrame = cp437<"┌─┐│┘─└│├─┤">;
struct NamedColour {
  std::string_view name, value;
};
inline constexpr NamedColour kStartColours[] = {
    {platform::setting::DRVCORPAD, "W+/RB"},  {platform::setting::DRVTITPAD, "GR+/RB"}, {platform::setting::DRVCORBOX, "W+/B"},
    {platform::setting::DRVTITBOX, "GR+/B"},  {platform::setting::DRVCORMSG, "W+/W"},   {platform::setting::DRVTITMSG, "GR+/W"},
    {platform::setting::DRVCORENF, "W+/R"},   {platform::setting::DRVTITENF, "GR+/R"},  {platform::setting::DRVCORGET, "W+/BG"},
    {platform::setting::DRVTITGET, "GR+/BG"}, {platform::setting::DRVCORTEL, "W+/B"},   {platform::setting::DRVTITTEL, "GR+/B"},
    {platform::setting::DRVCORHLP, "GR+/GR"}, {platform::setting::DRVTITHLP, "W+/GR"},
};

// The setting's text, or its start-up value when it holds no text (the empty text for a
// setting the toolkit has no start-up value for).
std::string look_text(std::string_view name);

// The text centred in width: blanks on both sides (the odd one on the right), or cut on the
// right when it is longer.
std::string centred(std::string_view text, int width);
// The text filled with blanks on the right, or cut, to width.
std::string padded(std::string_view text, int width);
// Right-aligned in width (cut on the left of nothing: a longer text comes back whole).
std::string right_aligned(std::string_view text, int width);

}  // namespace screen
