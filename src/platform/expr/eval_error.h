// A fault met while an expression is evaluated: thrown inside the evaluator and turned into
// the runtime's error (with the expression text) at the one reporting point of the engine.
#pragma once

#include <cstdint>
#include <string>

namespace platform::expr {

enum ErrorCode : int {
  kErrUndefinedFunction = 1001,
  kErrNoAlias = 1002,
  kErrNoVariable = 1003,
  kErrSyntax = 1004,
  kErrArgument = 1005,
  kErrTypeMismatch = 1006,
  kErrZeroDivisor = 1007,
  kErrOverflow = 1008,
  kErrTextTooLong = 1009,
  kErrTooDeep = 1010,
  kErrNoField = 1011,
};

struct EvalError {
  int code = 0;
  std::string description;  // the reason, in the program's Portuguese
  std::string operation;    // the operator or function that failed
};

[[noreturn]] void fail(int code, const char* description, std::string operation);

// Longest text an expression may build.
inline constexpr std::size_t kMaxText = 65535;
// Most text bytes one evaluation may build in all, so that no text of an expression makes
// memory or time grow without bound.
inline constexpr std::size_t kMaxProduced = 16u << 20;

}  // namespace platform::expr
