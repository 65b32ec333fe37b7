// TRANSFORM: a value shown through a picture of the register. Function codes after "@"
// ("!", "D", "E", "Z", "R", "A", "B", "S<n>", "(", "C", "X"; any case, several may follow
// each other as in "@EZ" or "@A@!"), then a blank and a template of "9", "#", "!", "X", "A",
// "N", "L", "Y", "*", "$" and literal separators.
#pragma once

#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace platform::expr {

// Replaces out's contents with the shown value. Arrays and code blocks raise an argument
// error.
void transform(const Value& v, std::string_view picture, std::string& out);

}  // namespace platform::expr
