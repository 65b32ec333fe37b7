// The check that writes nothing (`kov_adap --verificar`): what the adaptation would do to a
// register, table by table, without a terminal and without writing any file. The tables are
// read as the run would read them (a guarded table through the guard's unlock in memory),
// each is compared with its target layout built in memory, and a table that would be
// converted goes through the rebuild's own record pass into a table in memory, so that the
// values that would be cut, overflow or be unreadable are the rebuild's own counts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/run_report.h"
#include "driver/startup.h"

namespace driver {

struct CheckResult {
  int status = kCheckNothingToDo;  // the exit status
  RunReport report;
  std::string error;               // a usage error (status kCheckUsageError), in the program's CP437
  std::vector<std::string> notes;  // for standard error: what the check did not use (CP437)
};

// The check on the current runtime (a terminal is neither needed nor used).
CheckResult check_register(const CommandLine& cmd, const Environment& env);

// The whole check as the program runs it: its own runtime, the report on `out` (text or
// JSON), a usage error on `err`; the exit status.
int run_check(const CommandLine& cmd, std::FILE* out, std::FILE* err, const Environment& env = system_environment());

}  // namespace driver
