// The runtime's standard error handling on the screen: a failing table or file service shows
// its error over the current screen in a choice box with "Quit", "Retry" and, where the error
// allows it, "Default". Quit ends the program (the handler's caller throws QuitProgram).
#pragma once

#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/runtime/runtime.h"

namespace screen {

// A text wrapped at blanks over at most three lines that fit the box inside the screen; one
// that still does not fit loses its end, marked with "...". The tail (an error's operation)
// always stands whole at the end. Bars become slashes: they would split a line.
std::vector<std::string> wrapped(std::string text, std::string tail = {});

// The title lines of the box: the error, what failed, the file and the system's reason.
std::vector<std::string> error_title_lines(const platform::RuntimeError& e);
// Shows the box and returns the operator's answer.
platform::ErrorChoice error_box(const platform::RuntimeError& e);
// Makes error_box the runtime's error handler.
void install_error_box(platform::Runtime& rt);

}  // namespace screen
