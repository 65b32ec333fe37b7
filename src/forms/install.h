// Start-up of the form engine: hands the one-field reader to the message box.
#pragma once

#include "platform/runtime/runtime.h"

namespace forms {

void install(platform::Runtime& rt);

}  // namespace forms
