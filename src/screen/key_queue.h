// The toolkit's two key primitives: Q_TEC reads one key with a time limit, JOGANOBUFF puts
// keys into the type-ahead for whatever reads next.
#pragma once

#include <string_view>

namespace screen {

// The code of the next key; seconds 0 waits without limit, otherwise at most that long and
// 0 when no key came.
int Q_TEC(double seconds = 0);
// Empties the type-ahead and queues the characters of text, one key each.
void JOGANOBUFF(std::string_view text);
// Empties the type-ahead and queues one key code (function keys keep their own codes).
void put_back_key(int code);

}  // namespace screen
