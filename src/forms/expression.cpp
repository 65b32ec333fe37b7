/*
 * Passes texts and block sources to the expression engine, and builds blocks that give back a
 * fixed text.
 */
#include "forms/expression.h"

#include "platform/expr/expr.h"

namespace forms {

platform::Value evaluate_text(const std::string& text) { return platform::expr::evaluate(text); }

platform::BlockPtr compile_block(const std::string& source) { return platform::expr::compile_block(source); }

// The text a"b becomes "a"+'"'+"b", three literals joined.
std::string text_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += "\"+'\"'+\"";
    else out += c;
  }
  return out + "\"";
}

platform::BlockPtr constant_block(const std::string& text) {
  auto b = std::make_shared<platform::Block>();
  b->source = "{|| " + text_literal(text) + " }";
  // Nothing is compiled: the function returns its captured value and ignores the arguments.
  b->fn = [value = platform::Value(text)](std::span<platform::Value>) { return value; };
  return b;
}

}  // namespace forms
