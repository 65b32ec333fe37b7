/*
 * Looks up terminal descriptions without opening a screen: a probe loads an entry, reads its
 * colour count and makes the previous terminal current again, and the name is chosen by such
 * probes in order.
 */
#include "platform/term/terminfo_probe.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace platform::term {

std::optional<int> terminfo_colours(const std::string& name) {
  if (name.empty()) return std::nullopt;
  TERMINAL* saved = cur_term;
  int err = 0;
  // The error code argument keeps setupterm from ending the process on an unknown name.
  if (setupterm(name.c_str(), STDOUT_FILENO, &err) != OK) {
    set_curterm(saved);
    return std::nullopt;
  }
  int n = tigetnum("colors");
  TERMINAL* probed = set_curterm(saved);
  del_curterm(probed);
  // tigetnum answers with a negative number when the entry gives no colour count, which becomes 0,
  // so the entry still counts as found.
  return n > 0 ? n : 0;
}

std::string choose_terminal(const char* term_env) {
  std::string name = term_env ? term_env : "";
  if (auto n = terminfo_colours(name)) {
    const std::string suffix = "-256color";
    bool is_variant = name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    // An 8-colour "xterm" moves to "xterm-256color" if that entry has 16 or more.
    if (*n < 16 && !is_variant) {
      if (auto v = terminfo_colours(name + suffix); v && *v >= 16) return name + suffix;
    }
    return name;
  }
  for (const char* f : {"xterm-256color", "xterm", "vt100", "ansi", "dumb"})
    if (terminfo_colours(f)) return f;
  return "dumb";
}

}  // namespace platform::term
