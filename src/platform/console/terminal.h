// What presents the screen and brings the keys: the real terminal (ncursesw) in the program,
// a headless scripted terminal in tests. The same program code runs on both.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/console/text_screen.h"

namespace platform {

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual void present(const TextScreen& screen) = 0;
  // The next key code; waits at most timeout_ms milliseconds (-1: without limit).
  virtual std::optional<int> read_key(int timeout_ms) = 0;
  // Milliseconds on the clock that key time limits run on.
  virtual long long now_ms() const;
  // The bell character written to the console.
  virtual void bell() {}
  // Gives the terminal back (cooked mode, main screen, cursor visible). Safe to call twice.
  virtual void shutdown() {}
};

// Thrown by a terminal too small for the screen when the operator leaves its wait (Esc): the
// program ends there, with the terminal given back.
struct LeftWhileTooSmall : std::runtime_error {
  LeftWhileTooSmall() : std::runtime_error("o terminal era pequeno demais e o operador saiu com Esc") {}
};

// Thrown by the headless terminal when the program waits without limit for a key the script
// does not have: a test that forgot a key ends instead of hanging.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script has no more keys") {}
};

class HeadlessTerminal : public Terminal {
 public:
  void push(int key) { keys_.push_back(key); }
  void push_text(std::string_view text) {
    for (unsigned char c : text) keys_.push_back(c);
  }
  // Runs whenever the program waits for a key and the script is empty, before giving up:
  // a test can look at the screen at that moment and push the next keys.
  void on_wait(std::function<void(HeadlessTerminal&)> f) { on_wait_ = std::move(f); }

  void present(const TextScreen&) override { ++presents_; }
  void bell() override { ++bells_; }
  int bells() const { return bells_; }
  std::optional<int> read_key(int timeout_ms) override;

  // The headless clock only moves when a timed read finds no key: timed waits cost no time.
  long long now_ms() const override { return clock_ms_; }

  int presents() const { return presents_; }
  std::size_t pending() const { return keys_.size(); }

 private:
  std::deque<int> keys_;
  std::function<void(HeadlessTerminal&)> on_wait_;
  int presents_ = 0;
  int bells_ = 0;
  long long clock_ms_ = 0;
};

}  // namespace platform
