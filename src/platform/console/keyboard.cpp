/*
 * Serves keys in arrival order from one queue and asks the terminal for more only when that queue
 * is empty. Reads that take a key also record it in last_, while peeks leave it queued and last_
 * unchanged. Before a blocking read the screen gets its chance to present, so the operator sees
 * current output while the program waits.
 */
#include "platform/console/keyboard.h"

#include "platform/console/terminal.h"
#include "platform/console/text_screen.h"

namespace platform {

int Keyboard::inkey() {
  if (queue_.empty()) {
    screen_.present_if_idle();
    if (auto k = term_.read_key(0)) queue_.push_back(*k);
  }
  if (queue_.empty()) return 0;
  last_ = queue_.front();
  queue_.pop_front();
  return last_;
}

int Keyboard::inkey(double seconds) {
  if (queue_.empty()) {
    screen_.present_if_idle();
    std::optional<int> k;
    if (seconds <= 0) {
      while (!(k = term_.read_key(-1))) {
      }
    } else {
      // Fixed once before the loop, because a read may come back empty early; each retry then
      // waits only for the time left.
      long long deadline = term_.now_ms() + static_cast<long long>(seconds * 1000);
      for (;;) {
        long long left = deadline - term_.now_ms();
        if (left <= 0) break;
        if ((k = term_.read_key(static_cast<int>(left)))) break;
      }
    }
    if (!k) return 0;
    queue_.push_back(*k);
  }
  last_ = queue_.front();
  queue_.pop_front();
  return last_;
}

int Keyboard::nextkey() {
  if (queue_.empty()) {
    if (auto k = term_.read_key(0)) queue_.push_back(*k);
  }
  return queue_.empty() ? 0 : queue_.front();
}

int Keyboard::wait_pending() {
  if (queue_.empty()) {
    screen_.present_if_idle();
    std::optional<int> k;
    while (!(k = term_.read_key(-1))) {
    }
    queue_.push_back(*k);
  }
  return queue_.front();
}

void Keyboard::stuff(std::string_view text) {
  queue_.clear();
  // Unsigned, so characters from 80h up become 128 to 255 and cannot collide with the negative
  // function key codes.
  for (unsigned char c : text) queue_.push_back(c);
}

KeyHandler Keyboard::setkey(int code, KeyHandler h) {
  KeyHandler old = handler(code);
  if (h) handlers_[code] = std::move(h);
  else handlers_.erase(code);
  return old;
}

KeyHandler Keyboard::handler(int code) const {
  auto it = handlers_.find(code);
  return it == handlers_.end() ? KeyHandler() : it->second;
}

}  // namespace platform
