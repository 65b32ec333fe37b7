// Parser of the dBASE expression syntax into the node tree of a Program. Precedence, from
// the loosest: .OR.; .AND.; .NOT. and !; the comparisons = == != <> # < <= > >= $; + and -;
// * / %; ** and ^; unary + and -; then calls, subscripts and alias->. Operators of one level
// group from the left. The first fault is kept in the Program as a value.
#pragma once

#include <memory>
#include <string_view>

#include "platform/expr/node.h"

namespace platform::expr {

// Deepest nesting of parentheses, operators and blocks accepted.
inline constexpr int kMaxNesting = 100;
// Tallest node tree accepted (long chains of operators).
inline constexpr int kMaxHeight = 256;
// Most elements of one array literal or block parameter list.
inline constexpr int kMaxElements = 4096;

std::shared_ptr<Program> parse(std::string_view text);

}  // namespace platform::expr
