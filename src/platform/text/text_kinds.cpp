#include "platform/text/text_kinds.h"

#include "platform/text/cp437.h"

namespace platform {

namespace {

bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

// The Unicode character of a screen byte outside the screen: the register's "ä" for "ã" read
// back as Portuguese has it.
char32_t portuguese_char(unsigned char b) {
  switch (b) {
    case 0x84: return 0x00E3;  // ã
    case 0x94: return 0x00F5;  // õ
    case 0x8E: return 0x00C3;  // Ã
    case 0x99: return 0x00D5;  // Õ
    default: return cp437_to_unicode(b);
  }
}

// UTF-8 kept where it is valid and no control character; every other byte escaped.
std::string escaped_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char ch = decode_utf8_char(s.substr(i));
    if (ch.status == Utf8Char::Complete && !(ch.code < 0x20 || ch.code == 0x7F || (ch.code >= 0x80 && ch.code < 0xA0))) {
      out.append(s.substr(i, ch.length));
      i += ch.length;
    } else {
      // A C1 control (U+0080..U+009F) acts on a terminal as the bytes below 20h do.
      const std::size_t n = ch.status == Utf8Char::Complete ? ch.length : 1;
      for (std::size_t k = 0; k < n; ++k) out += escaped_byte(static_cast<unsigned char>(s[i + k]));
      i += n;
    }
  }
  return out;
}

}  // namespace

std::string escaped_byte(unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string{'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
}

DiskName DiskName::typed(std::string_view screen_text) {
  std::string s = cp437_to_utf8(screen_text);
  for (auto& c : s)
    if (c == '\\') c = '/';
  return DiskName(std::move(s));
}

ScreenText screen_text_of(const DiskName& name) {
  std::string out;
  const std::string& s = name.bytes();
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char ch = decode_utf8_char(std::string_view(s).substr(i));
    if (ch.status != Utf8Char::Complete) {
      out += kScreenSubstitute;
      ++i;
      continue;
    }
    i += ch.length;
    const auto b = unicode_to_cp437(ch.code);
    out += b ? static_cast<char>(*b) : kScreenSubstitute;
  }
  return ScreenText(std::move(out));
}

OutText OutText::literal(std::string_view utf8) {
  OutText t;
  t.utf8_ = escaped_utf8(utf8);
  return t;
}

OutText OutText::of(const ScreenText& text) {
  OutText t;
  for (unsigned char b : text.bytes()) {
    if (is_control(b)) t.utf8_ += escaped_byte(b);
    else if (b < 0x80) t.utf8_ += static_cast<char>(b);
    else t.utf8_ += utf8_encode(portuguese_char(b));
  }
  return t;
}

OutText OutText::of(const DiskName& name) {
  OutText t;
  t.utf8_ = escaped_utf8(name.bytes());
  return t;
}

}  // namespace platform
