#include "driver/kov_adap.h"

#include "driver/help.h"
#include "forms/install.h"
#include "platform/keys.h"
#include "platform/runtime.h"

namespace driver {

using platform::rt;

namespace {

// The runtime's binding at start: F1 calls the routine named HELP with the caller's name,
// line and the variable being read.
void bind_help_key() {
  rt().keyboard.setkey(platform::key::kF1, [](const std::string& proc, int line, const std::string& var) {
    std::vector<platform::Value> args{platform::Value(proc), platform::Value(line), platform::Value(var)};
    rt().routines.call("HELP", std::move(args));
  });
}

}  // namespace

void end_program() { throw RegularEnd{}; }

void end_regular(const Session& session) {
  auto& s = rt().screen;
  if (!session.entry_screen.empty()) s.restore(session.entry_screen);
  s.set_pos(s.maxrow() - 1, 1);
  s.present_if_idle();
}

void KOV_ADAP(const Environment& env) {
  platform::TraceScope trace("KOV_ADAP");
  Session session;
  bind_help_key();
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
