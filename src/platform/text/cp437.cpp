/*
 * Converts between CP437 bytes, Unicode code points and UTF-8, whole texts going through the
 * single-character functions. The directions are not mirror images: "ã" becomes byte 84h, which
 * reads back as "ä", and control bytes have glyphs only when converted singly.
 */
#include "platform/text/cp437.h"

#include <array>

namespace platform {

namespace {
// Glyphs of bytes 00h-1Fh (the display forms); those of 7Fh-FFh are in the header.
constexpr char32_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
                               0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
                               0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

}  // namespace

char32_t cp437_to_unicode(unsigned char byte) {
  static const auto table = [] {
    std::array<char32_t, 256> t{};
    // The high table starts at 7Fh, hence the offset: byte 80h takes kCp437High[1], U+00C7.
    for (int b = 0; b < 256; ++b)
      t[static_cast<std::size_t>(b)] = b < 0x20 ? kLow[b] : b < 0x7F ? static_cast<char32_t>(b) : kCp437High[b - 0x7F];
    return t;
  }();
  return table[byte];
}

std::optional<unsigned char> unicode_to_cp437(char32_t ch) {
  // Control characters are no letters of a text; the code page's glyphs for them are display forms.
  if (ch < 0x20 || ch == 0x7F) return std::nullopt;
  const int b = cp437_byte_of(ch);
  if (b < 0) return std::nullopt;
  return static_cast<unsigned char>(b);
}

std::string utf8_encode(char32_t ch) {
  std::string out;
  // The lead byte tells the length and each later byte carries six bits: U+00E7 gives C0h | 3 and
  // 80h | 27h, the bytes C3h A7h.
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
  for (unsigned char c : text) {
    // Control bytes stay themselves in names and paths; only the screen shows glyphs for them.
    if (c < 0x80) out += static_cast<char>(c);
    else out += utf8_encode(cp437_to_unicode(c));
  }
  return out;
}

std::string utf8_to_cp437(std::string_view text, bool* lossy) {
  std::string out;
  if (lossy) *lossy = false;
  for (std::size_t i = 0; i < text.size();) {
    // The length is at least 1, so the loop always advances. A character cut off at the end takes
    // all the remaining bytes and counts as one loss.
    const Utf8Char ch = decode_utf8_char(text.substr(i));
    i += ch.length;
    if (ch.status != Utf8Char::Complete) {
      if (lossy) *lossy = true;
      continue;
    }
    const char32_t cp = ch.code;
    // ASCII must be taken before the lookup below, which refuses control characters: tabs and line
    // ends would otherwise be dropped and reported as lossy.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    auto b = unicode_to_cp437(cp);
    if (b) out += static_cast<char>(*b);
    else if (lossy) *lossy = true;
  }
  return out;
}

}  // namespace platform
