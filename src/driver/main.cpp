// kov_adap: the data-file adapter of the tax-debt register.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>

#include "driver/program.h"
#include "platform/term/ncurses_terminal.h"

int main() {
  // Past a file-size limit a write fails and the table services report it; the signal's
  // default would end the program in the middle of writing a table.
  std::signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<platform::Terminal> terminal;
  try {
    terminal = platform::term::NcursesTerminal::open();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kov_adap: %s\n", e.what());
    return 1;
  }
  return driver::run_program(std::move(terminal), stderr);
}
