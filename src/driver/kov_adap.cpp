#include "driver/kov_adap.h"

#include "driver/help.h"
#include "forms/install.h"
#include "platform/runtime.h"
#include "screen/error_box.h"

namespace driver {

using platform::rt;

void end_program() { throw RegularEnd{}; }

void end_regular(const Session& session) {
  auto& s = rt().screen;
  if (!session.entry_screen.empty()) s.restore(session.entry_screen);
  s.set_pos(s.maxrow() - 1, 1);
  s.present_if_idle();
}

void KOV_ADAP(const Environment& env, RunReport* report) {
  platform::TraceScope trace("KOV_ADAP");
  Session session;
  session.report = report;
  // As the runtime starts: failing services ask the operator in the error box, F1 calls the
  // routine named HELP; then the form engine's field reader.
  screen::install_error_box();
  register_help();
  forms::install();
  try {
    start_up(session, env);
    if (directories_stage(session)) run_stage(session);
  } catch (const RegularEnd&) {
  }
  end_regular(session);
}

}  // namespace driver
