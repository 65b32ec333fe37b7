// kov_adap: the data-file adapter of the tax-debt register.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "driver/check.h"
#include "driver/command_line.h"
#include "driver/program.h"
#include "driver/run_report.h"
#include "driver/undo.h"
#include "platform/term/ncurses_terminal.h"
#include "platform/text/cp437.h"

int main(int argc, char** argv) {
  // The options that need no terminal are answered before one is opened.
  driver::CommandLine cmd = driver::parse_command_line(argc, argv);
  switch (cmd.mode) {
    case driver::CommandLine::Mode::Help:
      std::fputs(driver::usage_text().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case driver::CommandLine::Mode::Version:
      std::fputs(driver::version_text().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case driver::CommandLine::Mode::UsageError:
      std::fprintf(stderr, "kov_adap: %s\n%s", cmd.error.c_str(), driver::usage_hint().c_str());
      // A script that asked for JSON gets the error as a document too.
      for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--json")
          std::fputs(driver::render_json_error(driver::program_version(), cmd.error, cmd.error_status).c_str(), stdout);
      return cmd.error_status;
    case driver::CommandLine::Mode::Check: return driver::run_check(cmd, stdout, stderr);
    case driver::CommandLine::Mode::Undo: return driver::run_undo(cmd, stdout, stderr);
    case driver::CommandLine::Mode::Interactive: break;
  }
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
