/*
 * Converts single characters and whole texts between CP437 bytes and Unicode, with UTF-8 as the
 * outside form. Two glyph arrays feed a 256-entry forward table and a hash map for the way back,
 * each built on first use and only read afterwards. The two directions are not mirror images:
 * bytes below 20h and 7Fh have glyphs going out, but those glyphs find no byte coming back. The
 * text converters pass ASCII, control bytes included, straight through and use the tables only for
 * the rest.
 */
#include "platform/cp437.h"

#include <array>
#include <unordered_map>

namespace platform {

namespace {
// Glyphs of bytes 00h-1Fh (the display forms) and 7Fh-FFh.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
// Starts at 7Fh, so byte b sits at index b - 0x7F: 82h is entry 3, U+00E9. The order is the
// mapping itself.
constexpr char32_t kHigh[129] = {
    0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

const std::unordered_map<char32_t, unsigned char>& reverse_table() {
  static const auto table = [] {
    std::unordered_map<char32_t, unsigned char> t;
    for (int b = 0x20; b < 0x7F; ++b) t[static_cast<char32_t>(b)] = static_cast<unsigned char>(b);
    // Starts at 80h, leaving out the glyph of 7Fh in entry 0.
    for (int b = 0x80; b <= 0xFF; ++b) t.emplace(kHigh[b - 0x7F], static_cast<unsigned char>(b));
    // Portuguese tildes the code page lacks, as the register writes them.
    t[0x00E3] = 0x84;  // ã -> ä
    // These extra keys go one way only: the byte stored for õ reads back as ö.
    t[0x00F5] = 0x94;  // õ -> ö
    t[0x00C3] = 0x8E;  // Ã -> Ä
    t[0x00D5] = 0x99;  // Õ -> Ö
    return t;
  }();
  return table;
}
}  // namespace

char32_t cp437_to_unicode(unsigned char byte) {
  static const auto table = [] {
    std::array<char32_t, 256> t{};
    for (int b = 0; b < 256; ++b)
      t[static_cast<std::size_t>(b)] = b < 0x20 ? kLow[b] : b < 0x7F ? static_cast<char32_t>(b) : kHigh[b - 0x7F];
    return t;
  }();
  return table[byte];
}

std::optional<unsigned char> unicode_to_cp437(char32_t ch) {
  const auto& t = reverse_table();
  auto it = t.find(ch);
  if (it == t.end()) return std::nullopt;
  return it->second;
}

// Picks the shortest form by range: U+2502 takes three bytes, E2 94 82.
std::string utf8_encode(char32_t ch) {
  std::string out;
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
  return out;
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The unsigned loop variable matters: as a signed char, a byte from 80h up would be negative,
  // pass the test below and be copied unconverted.
  for (unsigned char c : text) {
    // Control bytes stay themselves in names and paths; only the screen shows glyphs for them.
    if (c < 0x80) out += static_cast<char>(c);
    else out += utf8_encode(cp437_to_unicode(c));
  }
  return out;
}

// Decodes each sequence and looks its character up: C3 A9 gives (3 << 6) | 29h = E9h, which
// becomes byte 82h. The flag is cleared on entry and then only ever set; the tilde substitutions
// do not set it.
std::string utf8_to_cp437(std::string_view text, bool* lossy) {
  std::string out;
  if (lossy) *lossy = false;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    std::size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
    else { if (lossy) *lossy = true; ++i; continue; }
    // Keeps the loop below from reading past the end of the text when the last sequence is cut
    // short.
    if (i + n > text.size()) { if (lossy) *lossy = true; break; }
    bool bad = false;
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) { bad = true; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Skips the lead byte only, so the byte that broke the sequence is looked at afresh: C3 41
    // still yields "A".
    if (bad) { if (lossy) *lossy = true; ++i; continue; }
    i += n;
    if (cp < 0x80) { out += static_cast<char>(cp); continue; }
    auto b = unicode_to_cp437(cp);
    if (b) out += static_cast<char>(*b);
    else if (lossy) *lossy = true;
  }
  return out;
}

}  // namespace platform
