#include "platform/errors/errors.h"

#include <cstring>

#include "platform/text/cp437.h"

namespace platform {

namespace {
ErrorState* g_current_errors = nullptr;
}

ErrorState::ErrorState() : previous_(g_current_errors) { g_current_errors = this; }
ErrorState::~ErrorState() { g_current_errors = previous_; }
ErrorState* ErrorState::current_or_null() { return g_current_errors; }

std::string RuntimeError::message() const {
  std::string s = subsystem + "/" + std::to_string(code);
  if (!description.empty()) s += " " + description;
  if (!operation.empty()) s += ": " + operation;
  if (!filename.empty()) s += " (" + filename + ")";
  if (!os_reason.empty()) s += " - " + os_reason;
  return s;
}

ErrorChoice report_error(const RuntimeError& e) {
  ErrorState* r = ErrorState::current_or_null();
  ErrorChoice c = ErrorChoice::Quit;
  if (r && r->error_handler) c = r->error_handler(e);
  if (c == ErrorChoice::Retry && !e.can_retry) c = ErrorChoice::Quit;
  if (c == ErrorChoice::Default && !e.can_default) c = ErrorChoice::Quit;
  if (c == ErrorChoice::Quit) throw QuitProgram(e, r ? r->trace : std::vector<TraceFrame>{});
  return c;
}

std::string os_reason(int err) {
  // The system's own text, which may be in any language; carried as CP437 for the screen.
  return utf8_to_cp437(std::strerror(err));
}

RuntimeError file_error(std::string subsystem, int code, std::string operation, std::string filename, int err,
                        std::string description) {
  RuntimeError e;
  e.subsystem = std::move(subsystem);
  e.code = code;
  e.operation = std::move(operation);
  e.filename = std::move(filename);
  e.os_code = err;
  e.os_reason = err ? os_reason(err) : std::string();
  e.description = std::move(description);
  e.can_retry = true;
  return e;
}

TraceScope::TraceScope(const char* routine, SourceLocation where) {
  if (ErrorState* r = ErrorState::current_or_null()) r->trace.push_back({routine, where.line});
}

TraceScope::~TraceScope() {
  if (ErrorState* r = ErrorState::current_or_null(); r && !r->trace.empty()) r->trace.pop_back();
}

}  // namespace platform
