// The catalogue's constants, split as the two builders take them: entries 1 to 9 for
// `KOV_ATRI`, entries 10 to 13 for `KOV_ATR1`.
#pragma once

#include <vector>

#include "catalogue/catalogue.h"

namespace catalogue {

const std::vector<EntryData>& entries_1_to_9();
const std::vector<EntryData>& entries_10_to_13();

}  // namespace catalogue
