// What the form engine needs of the expression engine: a text evaluated at run time (the
// default and lookup slots of a field's cargo, the text a pre-validation hands back) and a
// code block compiled from its source (the blocks STOREALL binds).
#pragma once

#include <string>

#include "platform/value.h"

namespace forms {

platform::Value evaluate_text(const std::string& text);
// Compiles "{|| ... }" into a block; errors are the expression engine's.
platform::BlockPtr compile_block(const std::string& source);

}  // namespace forms
