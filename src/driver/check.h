// The check that writes nothing (`kov_adap --verificar`): what the adaptation would do to a
// register, table by table, without a terminal and without writing any file. The tables are
// read as the run would read them (a guarded table through the guard's unlock in memory),
// each is compared with its target layout built in memory, and a table that would be
// converted goes through the rebuild's own record pass into a table in memory, so that the
// values that would be cut, overflow or be unreadable are the rebuild's own counts.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/run_report.h"
#include "driver/startup.h"
#include "platform/errors/errors.h"

namespace driver {

struct CheckResult {
  int status = kCheckNothingToDo;  // the exit status
  RunReport report;
  std::string error;               // a usage error (status kCheckUsageError), in UTF-8 (platform::OutText)
  std::vector<std::string> notes;  // for standard error: what the check did not use (CP437)
};

// The directories of a line that needs no terminal (the check's, the undo's): those the form
// would offer, then those given, each as it is on disk, and the password table's paths.
// False, with the reason (UTF-8), for a directory the program cannot enter.
bool set_line_directories(const CommandLine& cmd, const Environment& env, std::string& error);

// While it lives nothing asks the operator: an error that offers a default takes it, any
// other ends what is running with its reason.
class NoQuestions {
 public:
  NoQuestions();
  ~NoQuestions();
  NoQuestions(const NoQuestions&) = delete;
  NoQuestions& operator=(const NoQuestions&) = delete;

 private:
  platform::ErrorHandler saved_;
};

// Runs `body` on a runtime of its own without a terminal: an error that ends it is said on
// `err`, with the exit status 2.
int run_without_terminal(std::FILE* err, const std::function<int()>& body);

// The check on the current runtime (a terminal is neither needed nor used).
CheckResult check_register(const CommandLine& cmd, const Environment& env);

// The whole check as the program runs it: its own runtime, the report on `out` (text or
// JSON), a usage error on `err`; the exit status.
int run_check(const CommandLine& cmd, std::FILE* out, std::FILE* err, const Environment& env = system_environment());

}  // namespace driver
