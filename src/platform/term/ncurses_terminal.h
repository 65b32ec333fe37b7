// The real terminal: presents the 80x25 screen through ncursesw at the top left of the
// terminal's alternate screen (CP437 bytes as their Unicode glyphs, 16 foreground and 16
// background colours, the cursor where the program's is, in the shape of SETCURSOR) and
// reads keys in raw mode (Ctrl-C is a key, never a signal). A terminal smaller than 80x25 is
// asked to grow and otherwise shows what it lacks until it is made large enough.
// Every end of the program gives the terminal back: shutdown(), the destructor, and the
// signals that end a process from outside.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/console/terminal.h"

namespace platform::term {

// Thrown when there is no terminal to open (no tty, no usable terminal description).
struct NoTerminal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class NcursesTerminal final : public Terminal {
 public:
  // Opens the terminal on standard input and output, for a screen of `rows` rows.
  static std::unique_ptr<NcursesTerminal> open(int rows = 25);
  ~NcursesTerminal() override;
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  void present(const TextScreen& screen) override;
  std::optional<int> read_key(int timeout_ms) override;
  void shutdown() override;
  void bell() override;

  // The terminal description in use (after the fallbacks) and its colour count.
  const std::string& term_name() const;
  int colours() const;

  struct State;

 private:
  explicit NcursesTerminal(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

// The message a too small terminal shows, one line per element (CP437, the program's Portuguese).
std::vector<std::string> size_message(int cols, int rows, int need_cols, int need_rows);

}  // namespace platform::term
