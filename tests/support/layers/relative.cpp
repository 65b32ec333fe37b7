// The form engine's header reached relative to this file, past the include roots: every header
// it needs is found, and the build still refuses it.
#include "../../../src/forms/picture.h"
