// The stages whose screens are not built yet. Until the working-directories form exists the
// program shows the title screen, waits for a key and ends regularly.
#include "driver/kov_adap.h"
#include "platform/runtime.h"

namespace driver {

bool directories_stage(Session&) {
  platform::rt().keyboard.inkey(0);
  return false;
}

void run_stage(Session&) {}

}  // namespace driver
