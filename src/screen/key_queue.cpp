/*
 * Passes key reads and type-ahead writes to the runtime's keyboard.
 */
#include "screen/key_queue.h"

#include "platform/runtime/runtime.h"

namespace screen {

int Q_TEC(double seconds) { return platform::rt().keyboard.inkey(seconds); }

void JOGANOBUFF(std::string_view text) { platform::rt().keyboard.stuff(text); }

void put_back_key(int code) {
  auto& kb = platform::rt().keyboard;
  // Without this, keys already waiting would be read first.
  kb.clear();
  kb.push(code);
}

}  // namespace screen
