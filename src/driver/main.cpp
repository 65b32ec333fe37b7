// kov_adap: the data-file adapter of the tax-debt register.
#include <cstdio>
#include <exception>
#include <memory>

#include "driver/kov_adap.h"
#include "platform/cp437.h"
#include "platform/runtime.h"
#include "platform/term/ncurses_terminal.h"

namespace {

void print_quit(const platform::QuitProgram& q) {
  std::fprintf(stderr, "kov_adap: %s\n", platform::cp437_to_utf8(q.error.message()).c_str());
  for (auto it = q.trace.rbegin(); it != q.trace.rend(); ++it)
    std::fprintf(stderr, "  chamado de %s(%d)\n", platform::cp437_to_utf8(it->routine).c_str(), it->line);
}

}  // namespace

int main() {
  std::unique_ptr<platform::term::NcursesTerminal> terminal;
  try {
    terminal = platform::term::NcursesTerminal::open();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kov_adap: %s\n", e.what());
    return 1;
  }
  platform::term::NcursesTerminal* term = terminal.get();
  platform::Runtime runtime(std::move(terminal));
  // Every end gives the terminal back before anything is written to standard error.
  try {
    driver::KOV_ADAP();
    term->shutdown();
    return 0;
  } catch (const platform::QuitProgram& q) {
    term->shutdown();
    print_quit(q);
    return 1;
  } catch (const std::exception& e) {
    term->shutdown();
    std::fprintf(stderr, "kov_adap: %s\n", e.what());
    return 2;
  } catch (...) {
    term->shutdown();
    std::fprintf(stderr, "kov_adap: unexpected end\n");
    return 2;
  }
}
