/*
 * Shows a value through a picture: the picture is split into flags and a template, the value's
 * kind picks the routine that writes the text, and a width limit is applied last. Dates ignore
 * everything in the picture but that limit. In numbers the flags are applied in a fixed order, as
 * later steps work on the text left by earlier ones.
 */
#include "platform/expr/transform.h"


#include "platform/expr/eval_error.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "platform/text/picture_parts.h"
#include "platform/values/date.h"
#include "platform/values/number_text.h"

namespace platform::expr {

namespace {

struct Picture {
  bool upper = false, european = false, blank_zero = false, insert = false, left = false;
  bool parens = false, credit = false, debit = false;
  long long max_width = -1;  // @S
  std::string tmpl;
};

Picture parse_picture(std::string_view pic) {
  const PictureParts parts = PictureParts::parse(pic);
  Picture p;
  p.upper = parts.has('!');
  p.european = parts.has('E');
  p.blank_zero = parts.has('Z');
  p.insert = parts.has('R');
  p.left = parts.has('B');
  p.parens = parts.has('(');
  p.credit = parts.has('C');
  p.debit = parts.has('X');
  if (parts.has('S')) p.max_width = parts.scroll;  // "@D", "@A", "@K" change nothing shown
  p.tmpl = parts.mask;
  return p;
}

// Judged in upper case, so a small "x" or "n" in a template is a slot too, not a literal.
bool text_slot_char(char c) {
  switch (cp437_upper(c)) {
    case '9':
    case '#':
    case '!':
    case 'X':
    case 'A':
    case 'N':
    case 'L':
    case 'Y':
    case '*':
    case '$': return true;
  }
  return false;
}

// The template sets the length: longer text is cut and shorter text is filled with blanks. "12345"
// through "99-99" gives "12-34" with @R, and "12-45" without it, the separator having used up the
// 3.
void show_text(const std::string& s, const Picture& p, std::string& out) {
  if (p.tmpl.empty()) {
    out = s;
  } else {
    std::size_t k = 0;
    for (char t : p.tmpl) {
      if (text_slot_char(t)) {
        char c = k < s.size() ? s[k] : ' ';
        ++k;
        out.push_back(t == '!' ? cp437_upper(c) : c);
      } else {
        out.push_back(t);
        if (!p.insert) ++k;  // without @R a separator stands in place of a character
      }
    }
  }
  if (p.upper)
    for (char& c : out) c = cp437_upper(c);
}

void show_number(const Number& n, const Picture& p, std::string& out) {
  if (!n.value.in_range()) fail(kErrOverflow, cp437<"Estouro numérico">, "TRANSFORM");
  if (p.tmpl.empty()) number_text::format_str(out, n, -1, -1);
  else number_text::in_template(out, n.value, p.tmpl, false);
  // Keeps the width, and returns before the remaining flags can touch the blanks.
  if (p.blank_zero && n.value == 0) {
    out.assign(out.size(), ' ');
    return;
  }
  if (p.parens && n.value < 0) {
    // The "(" replaces the sign and the ")" adds a character: "-5" becomes "(5)". Text that shows
    // no sign is left alone.
    std::size_t m = out.find('-');
    if (m != std::string::npos) {
      out[m] = '(';
      out.push_back(')');
    }
  }
  if (p.credit && n.value > 0) out += " CR";
  if (p.debit && n.value < 0) out += " DB";
  // Both marks are exchanged in one pass, "1,234.50" to "1.234,50"; two separate replacements
  // would merge them.
  if (p.european)
    for (char& c : out) c = c == '.' ? ',' : c == ',' ? '.' : c;
  // Moves the leading blanks to the end, so the length stays the same.
  if (p.left) {
    std::size_t lead = out.find_first_not_of(' ');
    if (lead != std::string::npos && lead > 0) {
      out.erase(0, lead);
      out.append(lead, ' ');
    }
  }
}

// Looks at the first template character only, and writes a single letter whatever the template's
// length.
void show_logical(bool b, const Picture& p, std::string& out) {
  char t = p.tmpl.empty() ? 'L' : cp437_upper(p.tmpl[0]);
  out.assign(1, t == 'Y' ? (b ? 'Y' : 'N') : (b ? 'T' : 'F'));
}

}  // namespace

// out is emptied before anything is read, so neither the picture nor the value's text may live in
// it. Nil leaves it empty.
void transform(const Value& v, std::string_view picture, std::string& out) {
  out.clear();
  Picture p = parse_picture(picture);
  switch (v.kind()) {
    case Value::Kind::Nil: break;
    case Value::Kind::Text: show_text(v.text(), p, out); break;
    case Value::Kind::Number: show_number(v.num(), p, out); break;
    case Value::Kind::Date: out = date_to_text(v.date(), rt().switches.date_format()); break;
    case Value::Kind::Logical: show_logical(v.logical(), p, out); break;
    case Value::Kind::Array:
    case Value::Kind::Block: fail(kErrArgument, cp437<"Argumento inválido">, "TRANSFORM");
  }
  // Applies to every kind shown, and only shortens; a limit of 0 leaves nothing.
  if (p.max_width >= 0 && out.size() > static_cast<std::size_t>(p.max_width)) out.resize(static_cast<std::size_t>(p.max_width));
}

}  // namespace platform::expr
