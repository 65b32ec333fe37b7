// Start-up: the run-wide settings, the program's own directory, the process-wide settings
// and the colour scheme, the settings file of earlier runs, and the title screen.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace driver {

struct Session;

// What start-up asks the system: the program's own path, the current directory, today.
struct Environment {
  std::function<std::string()> program_path;
  std::function<std::string()> current_dir;
  std::function<platform::Date()> today;
};
// The running system's answers: the path through the register block and the environment
// block, QUALDIR(), the system clock.
Environment system_environment();

// The program's path as the environment block holds it after the program segment prefix.
std::string program_path_from_environment_block();

// The whole start-up: entry screen kept, settings made, settings file restored, title screen drawn
// and kept.
void start_up(Session& session, const Environment& env);

// Blanks around a directory dropped; a separator appended unless it already ends with one
// (the root "/" stays as it is); blanks alone give the empty text, the current directory.
std::string TRATADIR(std::string_view directory);

// The handler of Ins for the whole run: the cursor shape shows the mode it switches to.
void install_ins_handler();

// The title screen: the background, the title box and its lines (the texts, the date and the weekday).
void draw_title_screen(platform::Date today);

}  // namespace driver
