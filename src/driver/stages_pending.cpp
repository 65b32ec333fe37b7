// The stage whose screens are not built yet: until the verification run exists, going on
// from the directories form ends the program regularly.
#include "driver/kov_adap.h"

namespace driver {

void run_stage(Session&) {}

}  // namespace driver
