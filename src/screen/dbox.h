// DBOX: the one box through which the program speaks to the operator. It sizes a framed,
// shadowed box to its text, centres it unless the caller places it, draws an optional title
// block and runs one of its interactions: a message that waits for a key or some seconds, a
// message left on the screen, a vertical choice list, or a one-line input. Alt-F8 moves the
// box; a moved box keeps its place in this run and in later runs through the settings file.
// The screen (of a transient box), the colour, the cursor position and the Alt-F8 handler are
// as before when it returns.
#pragma once

#include <string>

#include "platform/values/value.h"
#include "screen/menuv.h"

namespace screen {

// The ten arguments by position; NIL is absent.
struct BoxArgs {
  platform::Value text;          // lines (or options) separated by "|"
  platform::Value top;           // row of the top border; absent: centred
  platform::Value left;          // column of the left border; absent or 0: centred
  platform::Value mode;          // seconds to wait (0: until a key), or true: choice list
  platform::Value transient;     // true (default): waits, and the screen comes back
  platform::Value title;         // title lines separated by "|"; empty: none
  platform::Value value;         // present: an input box editing this value
  platform::Value picture;       // picture of the input field; empty: none
  platform::Value first_choice;  // option highlighted first in a choice list
  platform::Value colour;        // one colour for text and frame; absent: by kind of box
  // Not an argument of the box: of a choice list, told the highlighted option whenever the
  // list waits for a key.
  HighlightWatch highlighted;
};

// The chosen option of a choice list (0 after Esc), the edited value of an input box, and 1
// for every message.
platform::Value DBOX(const BoxArgs& args);
platform::Value DBOX(const platform::Value& text, const platform::Value& top = {}, const platform::Value& left = {},
                     const platform::Value& mode = {}, const platform::Value& transient = {}, const platform::Value& title = {},
                     const platform::Value& value = {}, const platform::Value& picture = {},
                     const platform::Value& first_choice = {}, const platform::Value& colour = {});

// The name of the remembered position of a box placed at top and left with interior width w
// and height h: "drv" and the digits of the number the placement gives.
std::string box_position_key(double op_sis, int top, int left, int w, int h, int maxrow);

}  // namespace screen
