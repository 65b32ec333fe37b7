// KOV_ADAP, the program's one entry: start-up, the working-directories form, the
// verification and adaptation run, and the regular end that gives the entry screen back.
// Each stage is a function of its own over the run's Session, so the stages plug in here.
#pragma once

#include <string>

#include "driver/run_report.h"
#include "driver/startup.h"

namespace driver {

// The screens KOV_ADAP keeps for the whole run (whole-screen images).
struct Session {
  std::string entry_screen;     // the screen as the program found it: back at every end
  std::string title_screen;     // the title box: the form is drawn on it, the run restores it
  RunReport* report = nullptr;  // where the run keeps its report, when the caller wants it
};

// Runs the whole program on the current runtime and returns at its regular end, with the
// entry screen back and the cursor on row MAXROW() - 1, column 1.
// The run's report goes to `report` as the run goes (it stays as it was when the program
// ends before the run).
void KOV_ADAP(const Environment& env = system_environment(), RunReport* report = nullptr);

// The working-directories form: true to go on with the run, false to end the program.
bool directories_stage(Session& session);
// The verification and adaptation run over the catalogue's tables. False, before anything
// was touched, when a directory is in use by another adapter (the operator was told): the
// directories form comes back then.
bool run_stage(Session& session);

// Ends the program regularly from anywhere below KOV_ADAP (such as "Cancelar a operaçäo").
struct RegularEnd {};
[[noreturn]] void end_program();

// The regular end: the entry screen back, the cursor on row MAXROW() - 1, column 1.
void end_regular(const Session& session);

}  // namespace driver
