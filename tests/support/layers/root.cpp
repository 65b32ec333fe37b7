// The form engine lies above the toolkit: its header is not on the toolkit's include roots.
#include "forms/picture.h"
