// What the form engine needs of the expression engine: a text evaluated at run time (the
// default and lookup slots of a field's cargo, the text a pre-validation hands back) and a
// code block compiled from its source, and the constant blocks STOREALL binds.
#pragma once

#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace forms {

platform::Value evaluate_text(const std::string& text);
// Compiles "{|| ... }" into a block; errors are the expression engine's.
platform::BlockPtr compile_block(const std::string& source);

// The text as a literal of the expression syntax, for any text: between double quotes, with
// each double quote it holds joined in as '"'.
std::string text_literal(std::string_view text);
// A block that gives back the text itself; its source is "{|| " and the text's literal.
platform::BlockPtr constant_block(const std::string& text);

}  // namespace forms
