/*
 * Turns each way KOV_ADAP can end, by return or by exception, into an exit status and its text,
 * with one RunReport outliving the try so that handlers can still print what was done.
 */
#include "driver/program.h"

#include <exception>

#include "driver/kov_adap.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"

namespace driver {

namespace {

void print_quit(std::FILE* err, const platform::QuitProgram& q) {
  std::fprintf(err, "kov_adap: %s\n", q.error.message_out().str().c_str());
  // Walked from the back, so the last entry of the trace is printed first.
  for (auto it = q.trace.rbegin(); it != q.trace.rend(); ++it)
    std::fprintf(err, "  chamado de %s(%d)\n", platform::cp437_to_utf8(it->routine).c_str(), it->line);
}

void print_summary(std::FILE* out, const RunReport& report) {
  if (report.started.empty()) return;  // the program ended at the directories form
  for (const std::string& line : summary_lines(report)) std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
}

}  // namespace

int run_program(std::unique_ptr<platform::Terminal> terminal, std::FILE* err, const Environment& env, std::FILE* out) {
  // Taken before the move leaves `terminal` null; the handlers can still use it because the
  // runtime is declared outside the try.
  platform::Terminal* term = terminal.get();
  platform::Runtime runtime(std::move(terminal));
  RunReport report;
  try {
    KOV_ADAP(env, &report);
    term->shutdown();
    print_summary(out, report);
    return 0;
  } catch (const platform::QuitProgram& q) {
    term->shutdown();
    print_quit(err, q);
    print_summary(out, report);
    return 1;
  } catch (const platform::LeftWhileTooSmall& e) {
    // Ends with 1 and the summary, as Quit does, but has no call trace to print.
    term->shutdown();
    std::fprintf(err, "kov_adap: %s\n", e.what());
    print_summary(out, report);
    return 1;
  } catch (const std::exception& e) {
    // No summary from here on: status 2 comes with the error line alone.
    term->shutdown();
    std::fprintf(err, "kov_adap: %s\n", e.what());
    return 2;
  } catch (...) {
    term->shutdown();
    std::fprintf(err, "kov_adap: unexpected end\n");
    return 2;
  }
}

}  // namespace driver
