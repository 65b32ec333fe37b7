// The program from its terminal to its exit status: KOV_ADAP on a runtime over the terminal,
// and the terminal given back at every end before anything is written to standard error.
#pragma once

#include <cstdio>
#include <memory>

#include "driver/startup.h"
#include "platform/console/terminal.h"

namespace driver {

// 0 at a regular end; 1 when the operator chose Quit after an error (the error and the call
// trace go to err); 2 when the program ended on an unexpected failure (said on err). A run
// that went past the directories form says on out, once the terminal is back, what it did
// and where its journal is.
int run_program(std::unique_ptr<platform::Terminal> terminal, std::FILE* err, const Environment& env = system_environment(),
                std::FILE* out = stdout);

}  // namespace driver
