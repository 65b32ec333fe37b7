// MENUV: the vertical choice list inside a message box. A window of option rows with a
// highlight bar, a scroll bar in the box's right border when the options do not fit,
// type-to-search on the options' first letters, wrap-around, and the toolkit's hot keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/values/value.h"

namespace screen {

// Runs the list and returns the chosen option (1-based), or 0 when the operator left with
// Esc. choice is the option highlighted first (absent or below 1: the first; above the
// count: the last; a fraction counts by its whole part); rows the rows available; top and
// left the screen place of the first option row. Normal options are drawn in the box's text
// colour COR_OP (the current standard colour when no box set one), the highlight in the
// reverse of DRVCORGET.
// `highlighted`, when given, is told the highlighted option each time the list waits for a
// key, so that a caller can show what that option stands for.
using HighlightWatch = std::function<void(int option)>;
int MENUV(const std::vector<std::string>& options, const platform::Value& choice, int rows, int top, int left,
          const HighlightWatch& highlighted = {});

}  // namespace screen
