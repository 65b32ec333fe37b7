// Code page 437, the byte encoding of every text of the program, and its conversion to and
// from UTF-8 at the system boundary (terminal output, keyboard input, file names).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Glyphs of bytes 7Fh-FFh.
inline constexpr char32_t kCp437High[129] = {
    0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3,
    0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551,
    0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554,
    0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A,
    0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The CP437 byte of a Unicode character, as the program's texts are written: ASCII as itself,
// the glyphs of bytes 80h-FFh, and "ã", "õ", "Ã", "Õ" as the register writes them ("ä", "ö",
// "Ä", "Ö"); -1 when CP437 cannot hold it.
constexpr int cp437_byte_of(char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  switch (ch) {
    case 0x00E3: return 0x84;
    case 0x00F5: return 0x94;
    case 0x00C3: return 0x8E;
    case 0x00D5: return 0x99;
    default: break;
  }
  for (int b = 0x80; b <= 0xFF; ++b)
    if (kCp437High[b - 0x7F] == ch) return b;
  return -1;
}

// The one UTF-8 decoder of the program: the character at the start of `bytes`.
struct Utf8Char {
  enum Status { Complete, Incomplete, Invalid };
  Status status;
  char32_t code = 0;   // the code point when Complete
  std::size_t length;  // bytes used; Incomplete: the bytes there are; Invalid: the bytes to skip
};
// Invalid for a byte that cannot begin a character (skip 1), a byte that is not a continuation
// where one is due (skip the bytes before it), an overlong form, a surrogate or a value past
// U+10FFFF (skip the whole form). Incomplete when the bytes end inside a character.
constexpr Utf8Char decode_utf8_char(std::string_view bytes) {
  const auto b = static_cast<unsigned char>(bytes[0]);
  if (b < 0x80) return {Utf8Char::Complete, b, 1};
  std::size_t n = 0;
  char32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    cp = b & 0x07;
  } else return {Utf8Char::Invalid, 0, 1};  // a stray continuation byte or an impossible lead
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= bytes.size()) return {Utf8Char::Incomplete, 0, bytes.size()};
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c & 0xC0) != 0x80) return {Utf8Char::Invalid, 0, i};
    cp = (cp << 6) | (c & 0x3F);
  }
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {Utf8Char::Invalid, 0, n};
  return {Utf8Char::Complete, cp, n};
}

namespace cp437_text {
// Not constexpr: a text that reaches one of these fails to compile, and the message names it.
inline void character_missing_from_code_page_437() {}
inline void text_is_not_utf8() {}

// One character of a UTF-8 text at s[i], i moved past it; 0xFFFFFFFF when the bytes are no UTF-8.
constexpr char32_t decode(const char* s, std::size_t size, std::size_t& i) {
  const Utf8Char ch = decode_utf8_char(std::string_view(s + i, size - i));
  if (ch.status != Utf8Char::Complete) {
    ++i;
    return 0xFFFFFFFF;
  }
  i += ch.length;
  return ch.code;
}

// A UTF-8 text turned into its CP437 bytes, zero-terminated (never longer than the text); the
// text is refused when it is no UTF-8 or holds a character CP437 lacks.
template <std::size_t N>
struct Text {
  char bytes[N]{};
  bool not_utf8 = false;
  bool missing = false;
  consteval Text(const char (&utf8)[N]) {
    std::size_t o = 0;
    for (std::size_t i = 0; i + 1 < N;) {
      const char32_t cp = decode(utf8, N - 1, i);
      const int b = cp == 0xFFFFFFFF ? -1 : cp437_byte_of(cp);
      not_utf8 = not_utf8 || cp == 0xFFFFFFFF;
      missing = missing || (cp != 0xFFFFFFFF && b < 0);
      if (b >= 0) bytes[o++] = static_cast<char>(b);
    }
  }
};

template <std::size_t N>
consteval const char* checked(const Text<N>& t) {
  if (t.not_utf8) text_is_not_utf8();
  if (t.missing) character_missing_from_code_page_437();
  return t.bytes;
}
}  // namespace cp437_text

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
// The text without its leading blanks, its trailing blanks, or both (LTRIM, RTRIM, ALLTRIM).
constexpr std::string_view trim_left_blanks(std::string_view s) {
  const std::size_t i = s.find_first_not_of(' ');
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}
constexpr std::string_view trim_right_blanks(std::string_view s) {
  const std::size_t i = s.find_last_not_of(' ');
  return i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
}
constexpr std::string_view trim_blanks(std::string_view s) { return trim_left_blanks(trim_right_blanks(s)); }
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names are mostly written in the case they are stored in: an expression asks for a field
  // by its name for every record.
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (cp437_upper(a[i]) != cp437_upper(b[i])) return false;
  return true;
}

}  // namespace platform

// A text of the program written as the operator reads it, in UTF-8, turned into its CP437 bytes
// at compile time: cp437<"Parâmetros do sistema">, a zero-terminated text of static storage. A
// character CP437 lacks, or a text that is no UTF-8, does not compile. Outside any namespace, as
// it stands wherever the program writes a text.
template <platform::cp437_text::Text T>
inline constexpr const char* cp437 = platform::cp437_text::checked(T);

// The same for one character: cp437_char(U'─').
consteval char cp437_char(char32_t ch) {
  const int b = platform::cp437_byte_of(ch);
  if (b < 0) platform::cp437_text::character_missing_from_code_page_437();
  return static_cast<char>(b);
}
