/*
 * Drawing, text and adapter helpers for the screens. CAIXA draws a box on the runtime's shared
 * screen and then passes its corners to cast_shadow; NAOPISCA asks CARDTYPE for the adapter before
 * it issues its own interrupt. INVCOR, NSEM and LPAD only compute and return a new string.
 */
#include "screen/primitives.h"

#include <cmath>
#include <cstdio>

#include "platform/dos/dos_services.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "platform/values/number_text.h"

namespace screen {

using platform::rt;
using platform::Value;

void cast_shadow(int top, int left, int bottom, int right) {
  auto& s = rt().screen;
  // No shadow at all for a box at column 0 or on the last row; at left 1 only the nearer column
  // fits.
  if (left < 1 || bottom >= s.maxrow()) return;
  s.paint_attr(top + 1, left - 1, bottom + 1, left - 1, 0x07);
  if (left >= 2) s.paint_attr(top + 1, left - 2, bottom + 1, left - 2, 0x07);
  s.paint_attr(bottom + 1, left, bottom + 1, right - 2, 0x07);
}

void CAIXA(std::string_view frame, int top, int left, int bottom, int right) {
  std::string f(frame);
  // The frame ends up as eight border characters and a fill: lengths 8 and 11 get a blank fill, 10
  // and 12 or more keep their last character, 9 passes unchanged.
  if (f.size() == 8 || f.size() == 11) f = f.substr(0, 8) + ' ';
  else if (f.size() == 10 || f.size() >= 12) f = f.substr(0, 8) + f.back();
  auto& s = rt().screen;
  s.box(top, left, bottom, right, f, s.standard());
  cast_shadow(top, left, bottom, right);
}

std::string INVCOR(std::string_view pair) {
  auto slash = pair.find('/');
  std::string fg(pair.substr(0, slash));
  std::string bg(slash == std::string_view::npos ? std::string_view() : pair.substr(slash + 1));
  for (auto& c : bg)
    if (c == '*') c = '+';
  for (auto& c : fg)
    if (c == '+') c = '*';
  return bg + "/" + fg;
}

std::string NSEM(const Value& day) {
  static const std::string names = "DomingoSegundaTerca  Quarta Quinta Sexta  Sabado ";
  int n = 0;
  if (day.is_date()) n = platform::day_of_week(day.date());
  else if (day.is_number()) n = static_cast<int>(day.whole_or());
  // Out of range, or neither date nor number: seven blanks. Day 3 starts at offset 14, "Terca  ".
  if (n < 1 || n > 7) return std::string(7, ' ');
  return names.substr(static_cast<std::size_t>(7 * n - 7), 7);
}

namespace {}  // namespace

std::string LPAD(const Value& value, const Value& width, const Value& fill) {
  std::string text;
  if (value.is_number()) platform::number_text::format_str(text, value.num(), -1, -1);
  else text = value.text_or();
  std::size_t w = text.size();
  char f = ' ';
  // A text in second place is the fill, and the width stays the untrimmed length: "7  " with "0"
  // gives "007".
  if (width.is_text()) {
    if (!width.text().empty()) f = width.text().front();
  } else if (width.is_number()) {
    w = static_cast<std::size_t>(std::clamp(width.whole_or(0), 0LL, 65535LL));
    if (fill.is_text() && !fill.text().empty()) f = fill.text().front();
  }
  std::string t(platform::trim_blanks(text));
  // A value too long loses its right end.
  if (t.size() >= w) return t.substr(0, w);
  return std::string(w - t.size(), f) + t;
}

int CARDTYPE() {
  using platform::VAL_AX;
  using platform::VAL_BX;
  Value port = platform::PEEK(Value(0), Value("0463"));
  if (port.is_number() && port.number() == 0xB4) return 1;
  VAL_AX(Value("1A00"));
  platform::CALLINT(Value("10"));
  // The BIOS echoes 1Ah in AL only where it knows this call, which marks a VGA.
  if (platform::VAL_AL().number() == 0x1A) return 3;
  Value noted = VAL_BX();
  VAL_AX(Value("1200"));
  VAL_BX(Value("0010"));
  platform::CALLINT(Value("10"));
  int kind = platform::VAL_BL().number() != 0x10 ? 2 : 0;
  VAL_BX(noted);
  return kind;
}

void NAOPISCA() {
  int kind = CARDTYPE();
  if (kind != 2 && kind != 3) return;
  Value noted = platform::VAL_BX();
  platform::VAL_AX(Value("1003"));
  // BL 0 makes attribute bit 7 mean a bright background instead of blinking.
  platform::VAL_BX(Value(0));
  platform::CALLINT(Value("10"));
  platform::VAL_BX(noted);
}

void ALERTA(const Value&) {
  // The sound switch DRVSOM is off for the whole run, and a terminal has no speaker of its
  // own: the signal touches neither the screen nor the keyboard.
}

}  // namespace screen
