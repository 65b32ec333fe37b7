// The interactive move of a message box: the operator slides it with the arrow keys, one
// cell per key, until Enter or Esc accepts the place. Every step is drawn inside a batched
// update, so the terminal shows the box one cell further on, never the bare background.
#pragma once

#include <string>
#include <string_view>

namespace screen {

// Moves the box of rows top..bottom and columns left..right over the background (the whole
// screen as it was before the box was drawn); top and left hold the accepted place on return.
// The last argument is always true.
void MUDA_PJ(int& top, int& left, int bottom, int right, const std::string& background, bool = true);
// Puts a box image down at the rectangle and casts its shadow. The second argument is 0.
void MON_JAN_MO(int top, int zero, int left, int bottom, int right, std::string_view image);
// The pointer position in text cells and the button state (1 left, 2 right, 4 middle; 0 none).
int MOUSEGET(int& row, int& col);

}  // namespace screen
