// Questions to the terminal description database that need no open terminal.
#pragma once

#include <optional>
#include <string>

namespace platform::term {

// The colour count of a terminal description: nullopt when the database has no such entry,
// 0 when the entry gives no colours.
std::optional<int> terminfo_colours(const std::string& name);

// The terminal description to open for $TERM: TERM itself, or its "-256color" variant when
// TERM offers fewer than 16 colours and the variant offers them; a known fallback when TERM
// is absent or unknown.
std::string choose_terminal(const char* term_env);

}  // namespace platform::term
