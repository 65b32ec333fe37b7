#include "platform/console/key_decoder.h"

#include <deque>
#include <string>
#include <vector>

#include "platform/console/keys.h"
#include "platform/text/cp437.h"

namespace platform::term {

namespace {

using namespace platform::key;

// Sequences written out once; the modified function keys are generated below.
constexpr KeySequence kFixed[] = {
    // Cursor keys in normal and application mode.
    {"\x1b[A", kUp},
    {"\x1bOA", kUp},
    {"\x1b[B", kDown},
    {"\x1bOB", kDown},
    {"\x1b[C", kRight},
    {"\x1bOC", kRight},
    {"\x1b[D", kLeft},
    {"\x1bOD", kLeft},
    // Home and End: xterm sends \EOH/\EOF, tmux and the console \E[1~/\E[4~, rxvt \E[7~/\E[8~.
    {"\x1b[H", kHome},
    {"\x1bOH", kHome},
    {"\x1b[1~", kHome},
    {"\x1b[7~", kHome},
    {"\x1b[F", kEnd},
    {"\x1bOF", kEnd},
    {"\x1b[4~", kEnd},
    {"\x1b[8~", kEnd},
    {"\x1b[2~", kIns},
    {"\x1b[3~", kDel},
    {"\x1b[5~", kPgUp},
    {"\x1b[6~", kPgDn},
    {"\x1b[Z", kShiftTab},
    {"\x1bOM", kEnter},
    // Ctrl with the cursor keys (xterm's modifier 5, and rxvt's own forms).
    {"\x1b[1;5H", kCtrlHome},
    {"\x1b[1;5F", kCtrlEnd},
    {"\x1b[1;5D", kCtrlLeft},
    {"\x1b[1;5C", kCtrlRight},
    {"\x1b[7^", kCtrlHome},
    {"\x1b[8^", kCtrlEnd},
    {"\x1bOd", kCtrlLeft},
    {"\x1bOc", kCtrlRight},
    {"\x1b[5;5~", kCtrlPgUp},
    {"\x1b[6;5~", kCtrlPgDn},
    {"\x1b[5^", kCtrlPgUp},
    {"\x1b[6^", kCtrlPgDn},
    // Ctrl-Backspace where the terminal reports it apart from Ctrl-H.
    {"\x1b[127;5u", kCtrlBackspace},
    {"\x1b[8;5u", kCtrlBackspace},
    // F1 to F5 of the Linux console and F1 to F4 of rxvt.
    {"\x1b[[A", kF1},
    {"\x1b[[B", kF2},
    {"\x1b[[C", kF3},
    {"\x1b[[D", kF4},
    {"\x1b[[E", kF5},
    {"\x1b[11~", kF1},
    {"\x1b[12~", kF2},
    {"\x1b[13~", kF3},
    {"\x1b[14~", kF4},
};

// F1 to F10 without modifier; Shift, Ctrl and Alt give -10, -20 and -30 onwards.
int function_key(int n, int modifier_base) { return n == 1 && modifier_base == 0 ? kF1 : -(modifier_base + n - 1); }

std::vector<KeySequence> build_table() {
  static std::deque<std::string> storage;  // keeps the generated sequences' bytes
  std::vector<KeySequence> t(std::begin(kFixed), std::end(kFixed));
  // xterm: F1-F4 are SS3 P..S, and CSI 1;m P..S with a modifier; F5-F10 are CSI n ~ / CSI n;m ~.
  const char ss3_final[] = {'P', 'Q', 'R', 'S'};
  const int tilde_code[] = {15, 17, 18, 19, 20, 21};
  struct Modifier {
    int param;
    int base;
  };
  const Modifier modifiers[] = {{1, 0}, {2, 10}, {5, 20}, {3, 30}};
  for (const auto& m : modifiers) {
    for (int n = 1; n <= 10; ++n) {
      std::string s;
      if (n <= 4) {
        s = m.param == 1 ? std::string("\x1bO") + ss3_final[n - 1] : "\x1b[1;" + std::to_string(m.param) + ss3_final[n - 1];
      } else {
        s = "\x1b[" + std::to_string(tilde_code[n - 5]);
        if (m.param != 1) s += ";" + std::to_string(m.param);
        s += "~";
      }
      storage.push_back(std::move(s));
      t.push_back({storage.back(), function_key(n, m.base)});
    }
  }
  return t;
}

struct NameKey {
  std::string_view name;
  int key;
};

constexpr NameKey kNames[] = {
    {"KEY_UP", kUp},
    {"KEY_DOWN", kDown},
    {"KEY_LEFT", kLeft},
    {"KEY_RIGHT", kRight},
    {"KEY_HOME", kHome},
    {"KEY_END", kEnd},
    {"KEY_PPAGE", kPgUp},
    {"KEY_NPAGE", kPgDn},
    {"KEY_IC", kIns},
    {"KEY_DC", kDel},
    {"KEY_BTAB", kShiftTab},
    {"KEY_ENTER", kEnter},
    // The keypad's corners: upper left Home, upper right PgUp, lower left End, lower right PgDn.
    {"KEY_A1", kHome},
    {"KEY_A3", kPgUp},
    {"KEY_C1", kEnd},
    {"KEY_C3", kPgDn},
    {"kHOM5", kCtrlHome},
    {"kEND5", kCtrlEnd},
    {"kLFT5", kCtrlLeft},
    {"kRIT5", kCtrlRight},
    {"kPRV5", kCtrlPgUp},
    {"kNXT5", kCtrlPgDn},
};

// Escape sequence syntax, for sequences the table does not know: CSI parameters and
// intermediates then one final byte, or SS3 and one byte.
enum class Shape { Incomplete, Complete, NotASequence };

Shape sequence_shape(std::span<const unsigned char> p, std::size_t& len) {
  if (p.size() < 2) return Shape::Incomplete;
  if (p[1] == 'O') {
    if (p.size() < 3) return Shape::Incomplete;
    len = 3;
    return Shape::Complete;
  }
  if (p[1] != '[') return Shape::NotASequence;
  for (std::size_t i = 2; i < p.size(); ++i) {
    unsigned char c = p[i];
    if (c >= 0x40 && c <= 0x7E) {
      len = i + 1;
      return Shape::Complete;
    }
    if (c < 0x20 || c > 0x3F) return Shape::NotASequence;
  }
  return Shape::Incomplete;
}

Decoded decode_escape(std::span<const unsigned char> p, bool timed_out) {
  std::string_view have(reinterpret_cast<const char*>(p.data()), p.size());
  const KeySequence* best = nullptr;
  bool longer_possible = false;
  for (const auto& s : key_sequences()) {
    if (have.starts_with(s.bytes)) {
      if (!best || s.bytes.size() > best->bytes.size()) best = &s;
    } else if (s.bytes.starts_with(have)) {
      longer_possible = true;
    }
  }
  if (best) return {Match::Complete, best->key, best->bytes.size()};
  std::size_t len = 0;
  Shape shape = sequence_shape(p, len);
  if (!timed_out && (longer_possible || shape == Shape::Incomplete)) return {Match::Partial, 0, 0};
  // An unknown but well-formed sequence is dropped whole rather than typed into a field.
  if (shape == Shape::Complete) return {Match::NoMatch, 0, len};
  return {Match::Complete, kEsc, 1};
}

Decoded decode_utf8(std::span<const unsigned char> p, bool timed_out, const KeyDecoder& d) {
  const platform::Utf8Char ch = platform::decode_utf8_char(std::string_view(reinterpret_cast<const char*>(p.data()), p.size()));
  switch (ch.status) {
    case platform::Utf8Char::Complete: return {Match::Complete, d.key_for_char(ch.code), ch.length};
    case platform::Utf8Char::Incomplete: return timed_out ? Decoded{Match::NoMatch, 0, ch.length} : Decoded{Match::Partial, 0, 0};
    case platform::Utf8Char::Invalid: break;
  }
  return {Match::NoMatch, 0, ch.length};
}

}  // namespace

std::span<const KeySequence> key_sequences() {
  static const std::vector<KeySequence> table = build_table();
  return table;
}

std::optional<int> key_for_name(std::string_view name) {
  for (const auto& n : kNames)
    if (n.name == name) return n.key;
  // Function keys by the library's numbering: 1-10 plain, 49-58 with Alt (xterm's layout).
  if (name.starts_with("KEY_F(") && name.ends_with(")")) {
    std::string_view digits = name.substr(6, name.size() - 7);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 10) return function_key(n, 0);
    if (n >= 49 && n <= 58) return function_key(n - 48, 30);
  }
  return std::nullopt;
}

int KeyDecoder::key_for_char(char32_t ch) const {
  if (ch == 0x7F || ch == 0x08) return ch == erase_ ? kBackspace : kCtrlBackspace;
  if (ch == 0) return 0;  // Ctrl-Space: no key of the program
  if (ch < 0x80) return static_cast<int>(ch);
  // Only letters and signs: a glyph that code page 437 shows for a control byte is no key.
  auto b = unicode_to_cp437(ch);
  return b && *b >= 0x80 ? *b : 0;
}

Decoded KeyDecoder::decode(std::span<const unsigned char> p, bool timed_out) const {
  if (p.empty()) return {Match::Partial, 0, 0};
  if (p[0] == 0x1B) {
    if (p.size() == 1 && timed_out) return {Match::Complete, kEsc, 1};
    return decode_escape(p, timed_out);
  }
  if (p[0] < 0x80) {
    int k = key_for_char(p[0]);
    return k ? Decoded{Match::Complete, k, 1} : Decoded{Match::NoMatch, 0, 1};
  }
  return decode_utf8(p, timed_out, *this);
}

std::unordered_map<int, int> build_key_map(const KeyLibrary& lib) {
  std::unordered_map<int, int> map;
  int next = lib.free_code;
  for (const auto& s : key_sequences()) {
    int code = lib.defined(s.bytes);
    if (code == 0) {
      lib.define(s.bytes, next);
      code = next++;
    }
    // -1: the sequence is the prefix of a longer one the library knows; leave it to timing.
    if (code > 0) map.emplace(code, s.key);
  }
  for (int code = lib.first_code; code <= lib.last_code; ++code) {
    const char* n = lib.name(code);
    if (!n) continue;
    if (auto k = key_for_name(n)) map.emplace(code, *k);
  }
  return map;
}

}  // namespace platform::term
