// Code page 437, the byte encoding of every text of the program, and its conversion to and
// from UTF-8 at the system boundary (terminal output, keyboard input, file names).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

char32_t cp437_to_unicode(unsigned char byte);
// The CP437 byte of a Unicode character; nullopt when CP437 cannot hold it. The register
// writes "ä" for "ã" and "ö" for "õ" (and the capitals likewise), so those map there.
std::optional<unsigned char> unicode_to_cp437(char32_t ch);

std::string cp437_to_utf8(std::string_view text);
// Characters CP437 cannot hold are dropped; *lossy tells whether any was.
std::string utf8_to_cp437(std::string_view text, bool* lossy = nullptr);

// Encodes one code point as UTF-8.
std::string utf8_encode(char32_t ch);

// Upper case of a CP437 byte: ASCII letters only, as the runtime's UPPER does.
inline char cp437_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char cp437_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// The same for a whole text, and the comparison of names that ignores case this way.
inline std::string cp437_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = cp437_upper(c);
  return out;
}
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (cp437_upper(a[i]) != cp437_upper(b[i])) return false;
  return true;
}

}  // namespace platform
