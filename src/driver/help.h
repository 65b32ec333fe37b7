// The context help: F1 shows, in a framed window, the six lines of text of the screen the
// operator is on (the help code COD_SOS), waits for a key and puts everything back.
#pragma once

#include <array>
#include <string_view>

#include "platform/runtime/runtime.h"

namespace driver {

// The six lines of a help code (1 to 4); six empty lines for any other code.
const std::array<std::string_view, 6>& help_text(int code);
// Shows the help of the current COD_SOS. F1 inside the help is an ordinary key.
void HELP();
// Registers HELP by name and binds F1 to the routine of that name.
void register_help(platform::Runtime& rt);

}  // namespace driver
