// The program's one composition root: what each layer hands to the runtime before the run
// starts. The toolkit's error box becomes the error handler, the form engine gives the message
// box its one-field reader, and the routines found by name are registered: HELP (with F1), the
// layout builders, EDBF and PROTDBF.
#pragma once

#include "platform/runtime/runtime.h"

namespace driver {

void wire_program(platform::Runtime& rt);

}  // namespace driver
