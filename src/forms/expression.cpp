#include "forms/expression.h"

#include "platform/expr/expr.h"

namespace forms {

platform::Value evaluate_text(const std::string& text) { return platform::expr::evaluate(text); }

platform::BlockPtr compile_block(const std::string& source) { return platform::expr::compile_block(source); }

}  // namespace forms
