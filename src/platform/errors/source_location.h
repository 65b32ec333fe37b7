// Where a routine was called from: its name and line, for key handlers and the call trace.
// Our own small type, because not every compiler the tests use has the standard one.
#pragma once

namespace platform {

struct SourceLocation {
  const char* function = "";
  int line = 0;
  static constexpr SourceLocation current(const char* function = __builtin_FUNCTION(), int line = __builtin_LINE()) {
    return SourceLocation{function, line};
  }
};

}  // namespace platform
