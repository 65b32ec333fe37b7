// kov_adap: the data-file adapter of the tax-debt register.
#include <cstdio>
#include <exception>
#include <memory>

#include "driver/program.h"
#include "platform/term/ncurses_terminal.h"

int main() {
  std::unique_ptr<platform::Terminal> terminal;
  try {
    terminal = platform::term::NcursesTerminal::open();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kov_adap: %s\n", e.what());
    return 1;
  }
  return driver::run_program(std::move(terminal), stderr);
}
