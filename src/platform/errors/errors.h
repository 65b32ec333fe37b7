// The runtime error: what failed, on which file, the system's reason, and whether repeating
// the operation (Retry) or going on with its default (Default) makes sense. A failing service
// throws a RuntimeFault; with_retry() hands it to the standard handler and acts on the
// operator's answer. Quit ends the program through QuitProgram, caught once in main.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>
#include "platform/errors/source_location.h"
#include "platform/text/text_kinds.h"

namespace platform {

struct RuntimeError {
  std::string subsystem = "BASE";
  int code = 0;
  std::string description;  // what failed, in the program's Portuguese
  std::string operation;    // the service or operator, such as "DBUSEAREA" or "+"
  DiskName filename;        // the file concerned, or empty
  std::string os_reason;    // the system's reason in Portuguese (os_reason), or empty
  int os_code = 0;
  bool can_retry = false;
  bool can_default = false;

  // One line for the handler's box title (CP437), and the same for standard error.
  std::string message() const;
  OutText message_out() const;
};

enum class ErrorChoice { Quit, Retry, Default };
using ErrorHandler = std::function<ErrorChoice(const RuntimeError&)>;

struct RuntimeFault : std::runtime_error {
  explicit RuntimeFault(RuntimeError e) : std::runtime_error(e.message()), error(std::move(e)) {}
  RuntimeError error;
};

struct TraceFrame {
  std::string routine;
  int line = 0;
};

// The operator chose Quit: the program ends with the terminal given back, the call trace on
// standard error and a non-zero exit status.
struct QuitProgram : std::exception {
  QuitProgram(RuntimeError e, std::vector<TraceFrame> t) : error(std::move(e)), trace(std::move(t)) {}
  const char* what() const noexcept override { return "program ended by the operator after an error"; }
  RuntimeError error;
  std::vector<TraceFrame> trace;
};

// The handler and call trace of the current runtime. The runtime, above this layer, makes its
// own the current one while it lives; without one Quit is every answer and nothing is traced.
struct ErrorState {
  ErrorState();
  ~ErrorState();
  ErrorState(const ErrorState&) = delete;
  ErrorState& operator=(const ErrorState&) = delete;
  static ErrorState* current_or_null();

  ErrorHandler error_handler;
  int error_depth = 0;  // error handlers running, one inside another
  std::vector<TraceFrame> trace;

 private:
  ErrorState* previous_;
};

// Asks the current runtime's handler; Quit throws QuitProgram. Without a handler Quit is the
// answer.
ErrorChoice report_error(const RuntimeError& e);

namespace detail {
// The one Retry/Default loop of the program: runs op; a RuntimeFault goes to the standard
// handler (its error first adjusted by the caller): Retry runs op again, Default returns
// def(), Quit ends the program (QuitProgram).
template <class Op, class Adjust, class Def>
auto retry_loop(Op& op, Adjust adjust, Def& def) -> decltype(op()) {
  for (;;) {
    try {
      return op();
    } catch (const RuntimeFault& f) {
      RuntimeError e = f.error;
      adjust(e);
      if (report_error(e) == ErrorChoice::Default) return def();
    }
  }
}
}  // namespace detail

// Runs op; on a RuntimeFault asks the handler: Retry runs op again, Default (where the error
// offers it) returns def().
template <class Op, class Def>
auto with_retry(Op op, Def def) -> decltype(op()) {
  return detail::retry_loop(
      op, [](RuntimeError&) {}, def);
}

// The same where the caller has a default of its own: Default is offered whatever the error.
template <class Op, class Def>
auto with_retry_or_default(Op op, Def def) -> decltype(op()) {
  return detail::retry_loop(
      op, [](RuntimeError& e) { e.can_default = true; }, def);
}

// The same for operations without a default: Default is not offered.
template <class Op>
auto with_retry(Op op) -> decltype(op()) {
  auto never = [&]() -> decltype(op()) { throw std::logic_error("Default chosen where it is not offered"); };
  return detail::retry_loop(
      op, [](RuntimeError& e) { e.can_default = false; }, never);
}

// Raises the error for with_retry's loop to offer.
[[noreturn]] inline void raise_error(RuntimeError e) { throw RuntimeFault(std::move(e)); }

// The system's reason for errno in Portuguese, for the screen (CP437) and outside it (UTF-8);
// a reason the program does not know is told by its number ("erro do sistema 134").
std::string os_reason(int err);
std::string os_reason_utf8(int err);
// An error of a file service from errno, in the subsystem that raised it ("DBF" for the table
// engine, "BASE" for the runtime's other file services).
RuntimeError file_error(std::string subsystem, int code, std::string operation, DiskName filename, int err,
                        std::string description);

// Keeps the routine on the call trace while it runs (PROCNAME/PROCLINE and the trace of Quit).
class TraceScope {
 public:
  explicit TraceScope(const char* routine, SourceLocation where = SourceLocation::current());
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
};

}  // namespace platform
