/*
 * Runs the program's stages in order over one Session: start-up, then the directories form again
 * and again until it is left or run_stage returns true. end_program leaves from any depth with a
 * RegularEnd caught in KOV_ADAP, so both ways out pass through end_regular.
 */
#include "driver/kov_adap.h"

#include "driver/wiring.h"
#include "platform/runtime/runtime.h"

namespace driver {

using platform::rt;

void end_program() { throw RegularEnd{}; }

void end_regular(const Session& session) {
  auto& s = rt().screen;
  // Empty when the program ended before start-up had kept the screen.
  if (!session.entry_screen.empty()) s.restore(session.entry_screen);
  s.set_pos(s.maxrow() - 1, 1);
  s.present_if_idle();
}

void KOV_ADAP(const Environment& env, RunReport* report) {
  platform::TraceScope trace("KOV_ADAP");
  Session session;
  session.report = report;
  wire_program(rt());
  try {
    start_up(session, env);
    while (directories_stage(session) && !run_stage(session))
      if (!session.title_screen.empty()) rt().screen.restore(session.title_screen);
  } catch (const RegularEnd&) {
  }
  end_regular(session);
}

}  // namespace driver
