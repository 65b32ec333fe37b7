// The keyboard: a type-ahead queue fed by the terminal, key reads with a time limit,
// LASTKEY/NEXTKEY, keyboard stuffing and the table of key handlers (SETKEY). Reading a key
// never runs a handler: the readers that consult the table (forms, choice lists) do.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace platform {

class Terminal;
class TextScreen;

// A key handler gets the calling routine's name and line and the name of the variable read.
using KeyHandler = std::function<void(const std::string& proc, int line, const std::string& var)>;

class Keyboard {
 public:
  Keyboard(Terminal& term, TextScreen& screen) : term_(term), screen_(screen) {}

  // INKEY(): a key from the queue or the terminal without waiting; 0 when none.
  int inkey();
  // INKEY(seconds): 0 waits without limit; otherwise at most that long, 0 when none came.
  int inkey(double seconds);
  int lastkey() const { return last_; }
  // NEXTKEY(): the key the next read will give, without taking it; 0 when none.
  int nextkey();
  // Waits without limit until a key is pending and gives its code; the key stays queued.
  int wait_pending();
  // __KEYBOARD(text): empties the type-ahead and queues the text's characters.
  void stuff(std::string_view text);
  void push(int key) { queue_.push_back(key); }
  void clear() { queue_.clear(); }

  // SETKEY: binds (or, with an empty handler, removes) and returns the old handler.
  KeyHandler setkey(int code, KeyHandler handler);
  KeyHandler handler(int code) const;

 private:
  Terminal& term_;
  TextScreen& screen_;
  std::deque<int> queue_;
  std::map<int, KeyHandler> handlers_;
  int last_ = 0;
};

}  // namespace platform
