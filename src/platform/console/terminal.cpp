/*
 * Supplies the clock behind key time limits and the scripted key reads, which advance a counter
 * instead of waiting.
 */
#include "platform/console/terminal.h"

#include <chrono>

namespace platform {

long long Terminal::now_ms() const {
  using namespace std::chrono;
  // A steady clock keeps deadlines unaffected by changes to the system time.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::optional<int> HeadlessTerminal::read_key(int timeout_ms) {
  if (keys_.empty() && on_wait_) on_wait_(*this);
  // Tested again because the callback may have pushed keys.
  if (keys_.empty()) {
    if (timeout_ms < 0) throw ScriptExhausted();
    clock_ms_ += timeout_ms;
    return std::nullopt;
  }
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

}  // namespace platform
