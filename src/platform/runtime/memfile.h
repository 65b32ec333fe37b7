// The settings file: a memory-variable file of named texts, numbers, dates and logicals,
// which the register's other programs read and write too, so its byte layout is fixed.
// Each variable is a 32-byte header (name, type letter with bit 7 set, length, decimals)
// followed by its value; the file ends with 1Ah.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/values/value.h"

namespace platform {

// Name match of the settings file's patterns: "?" one character (or none at the name's end),
// "*" the rest; letters compared in upper case; at most 11 pattern characters count.
bool settings_pattern_match(std::string_view name, std::string_view pattern);

// The bytes of a settings file holding the given variables (those of the four types only).
std::string encode_settings(const std::vector<std::pair<std::string, Value>>& vars);

// The variables of a settings file. A damaged file (cut short, an unknown type letter, a text
// count past the end) ends the reading at the record that cannot be read: what came before is
// kept, nothing half-made is returned. *damaged tells whether that happened.
std::vector<std::pair<std::string, Value>> decode_settings(std::string_view bytes, bool* damaged = nullptr);

// __MSAVE(path, pattern, select): writes every setting whose name matches the pattern (select
// true) or does not (false). An existing file is replaced whole, never left half-written.
void MSAVE(const Value& path, const Value& pattern, const Value& select);

// __MRESTORE(path, additive): assigns every variable of the file (additive: the others stay).
// `accept`, when given, picks the names taken from the file.
void MRESTORE(const Value& path, const Value& additive, const std::function<bool(const std::string&)>& accept = {});

}  // namespace platform
