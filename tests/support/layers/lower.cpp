// Includes that go down, one through the include roots and one relative to this file: these
// build in the toolkit layer.
#include "../../../src/platform/text/cp437.h"
#include "platform/values/value.h"

int planted_lower() { return platform::Value(1).is_number() ? 0 : 1; }
