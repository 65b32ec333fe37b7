#include "forms/expression.h"

#include "platform/errors.h"

namespace forms {

namespace {
// Until the expression engine is linked in, evaluating a text is the runtime's error.
[[noreturn]] void no_engine(const std::string& text) {
  platform::RuntimeError e;
  e.subsystem = "BASE";
  e.code = 1004;
  e.description = "Express\x84o n\x84o avaliada";
  e.operation = text;
  platform::report_error(e);
  throw platform::RuntimeFault(e);
}
}  // namespace

platform::Value evaluate_text(const std::string& text) { no_engine(text); }
platform::BlockPtr compile_block(const std::string& source) { no_engine(source); }

}  // namespace forms
