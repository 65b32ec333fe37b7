// Shows the program's code of every key the terminal delivers, one per row ("k3=-37" is the
// third key, Alt-F8), for checking a terminal's keys by hand or from the end-to-end tests.
// Runs on the program's own terminal layer until it is ended from outside (or with Ctrl-C
// typed three times in a row).
#include <cstdio>
#include <string>

#include "platform/runtime/runtime.h"
#include "platform/term/ncurses_terminal.h"

int main() {
  std::unique_ptr<platform::term::NcursesTerminal> terminal;
  try {
    terminal = platform::term::NcursesTerminal::open();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "key_probe: %s\n", e.what());
    return 1;
  }
  auto* term = terminal.get();
  std::string name = term->term_name() + ", " + std::to_string(term->colours()) + " cores";
  platform::Runtime rt(std::move(terminal));
  auto& s = rt.screen;
  s.put(0, 0, "key_probe: " + name, 0x1F);
  int count = 0, ctrl_c = 0;
  while (ctrl_c < 3) {
    int k = rt.keyboard.inkey(0);
    ctrl_c = k == 3 ? ctrl_c + 1 : 0;
    ++count;
    std::string line = "k" + std::to_string(count) + "=" + std::to_string(k);
    int row = 1 + (count - 1) % s.maxrow();
    s.scroll(row, 0, row, s.maxcol(), 0, 0x07);
    s.put(row, 0, line, 0x07);
  }
  term->shutdown();
  return 0;
}
