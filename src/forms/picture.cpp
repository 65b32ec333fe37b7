/*
 * Converts values to the text of an edit buffer and back, and decides which typed characters fit.
 * edit_mask comes first: its result has one character per buffer position, and the other functions
 * walk buffer and mask in parallel. is_edit_position separates input positions from literals for
 * formatting, reading back and the blank test alike. No state is kept here; the picture, mask and
 * date format are passed in on each call.
 */
#include "forms/picture.h"

#include <cmath>

#include "platform/expr/transform.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "platform/values/number_text.h"

namespace forms {

using platform::Value;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII letters and the accented letters of code page 437.
bool is_letter(char ch) {
  // Where char is signed, bytes from 0x80 up are negative and would fail the range tests, hence
  // the cast.
  auto c = static_cast<unsigned char>(ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5);
}

bool numeric_edit(char m) { return m == '9' || m == '#'; }

// "@E" shows dates day first whatever the date format; the year keeps its length.
std::string date_format_for(const Picture& pic, std::string_view fmt) {
  // "mm/dd/yyyy" becomes "dd/mm/yyyy" under "@E", and a format without "yyyy" becomes "dd/mm/yy".
  if (!pic.has('E')) return std::string(fmt);
  return fmt.find("yyyy") != std::string_view::npos ? "dd/mm/yyyy" : "dd/mm/yy";
}

}  // namespace

// A template in the picture wins for text and numbers. Dates ignore it and follow the date format,
// so "dd/mm/yyyy" gives "99/99/9999". Types not handled here get an empty mask, which has no
// position to edit.
std::string edit_mask(const Picture& pic, const Value& v, std::string_view date_format) {
  switch (v.type_letter()) {
    case 'C':
      if (!pic.mask.empty()) return pic.mask;
      return std::string(v.text().size(), 'X');
    case 'N': {
      if (!pic.mask.empty()) return pic.mask;
      const platform::Number& n = v.num();
      int d = platform::number_text::shown_decimals(n);
      int w = n.width > 0 ? n.width : platform::number_text::default_width(d);
      if (d <= 0) return std::string(static_cast<std::size_t>(w), '9');
      // One place goes to the decimal point: width 8 with 2 decimals gives "99999.99". A width too
      // small for its decimals leaves no whole digits, so width 2 with 2 decimals gives ".99".
      int whole = w - d - 1 > 0 ? w - d - 1 : 0;
      return std::string(static_cast<std::size_t>(whole), '9') + "." + std::string(static_cast<std::size_t>(d), '9');
    }
    case 'D': {
      std::string m = date_format_for(pic, date_format);
      for (auto& c : m) {
        char u = platform::cp437_upper(c);
        if (u == 'D' || u == 'M' || u == 'Y') c = '9';
      }
      return m;
    }
    case 'L': return (!pic.mask.empty() && platform::cp437_upper(pic.mask[0]) == 'Y') ? "Y" : "L";
    default: return {};
  }
}

// The same character can be input for one type and literal for another: 'X' takes input in text
// but not in a number. In a text template "LOTE 999" the L is an input position, while O, T and E
// are literals.
bool is_edit_position(char m, char type) {
  char u = platform::cp437_upper(m);
  switch (type) {
    case 'N': return numeric_edit(m);
    case 'D': return m == '9';
    case 'L': return u == 'L' || u == 'Y';
    default: return m == '9' || m == '#' || m == '!' || u == 'X' || u == 'A' || u == 'N' || u == 'L' || u == 'Y';
  }
}

std::optional<char> accept_char(char c, char m, char type, const Picture& pic) {
  char up = platform::cp437_upper(c);
  char u = platform::cp437_upper(m);
  // Numbers and dates are settled before the mask letters are looked at. A sign is taken at any
  // position of a number, a blank only at '#'.
  if (type == 'N') {
    if (is_digit(c) || c == '-' || c == '+' || (m == '#' && c == ' ')) return c;
    return std::nullopt;
  }
  if (type == 'D') return is_digit(c) ? std::optional<char>(c) : std::nullopt;
  // The L and Y tests come before the check for the logical type, so these positions restrict
  // input in text fields as well.
  if (u == 'L') {
    if (up == 'T' || up == 'F' || up == 'Y' || up == 'N') return up;
    return std::nullopt;
  }
  if (u == 'Y') {
    if (up == 'Y' || up == 'N') return up;
    return std::nullopt;
  }
  if (type == 'L') return std::nullopt;
  bool ok = false;
  if (m == '9') ok = is_digit(c);
  else if (m == '#') ok = is_digit(c) || c == ' ' || c == '+' || c == '-';
  else if (u == 'A') ok = is_letter(c);
  else if (u == 'N') ok = is_letter(c) || is_digit(c);
  else ok = true;  // X and !
  // "@A" limits input to letters only when there is no template; with one, its characters decide.
  if (ok && pic.has('A') && pic.mask.empty()) ok = is_letter(c);
  if (!ok) return std::nullopt;
  if (m == '!' || pic.has('!')) return up;
  return c;
}

std::string format_number(platform::Decimal v, std::string_view mask, bool zero_blank, bool european) {
  if (mask.empty()) return {};
  if (zero_blank && v.is_zero()) return std::string(mask.size(), ' ');
  // A number out of range shows asterisks but keeps the decimal position: "9,999.99" gives
  // "*****.**", or "*****,**" in European style.
  if (!v.in_range()) {
    std::string out(mask.size(), '*');
    for (std::size_t i = 0; i < mask.size(); ++i)
      if (mask[i] == '.') out[i] = european ? ',' : '.';
    return out;
  }
  std::string out;
  platform::number_text::in_template(out, v, mask, european);
  return out;
}

std::string format_value(const Value& v, const Picture& pic, std::string_view mask, std::string_view date_format) {
  switch (v.type_letter()) {
    case 'C': {
      const std::string& t = v.text();
      std::string out(mask.size(), ' ');
      std::size_t next = 0;
      for (std::size_t i = 0; i < mask.size(); ++i) {
        char m = mask[i];
        if (!is_edit_position(m, 'C')) {
          out[i] = m;
          // For "12345678" under "99999-999", "@R" gives "12345-678". Without it the hyphen hides
          // the 6 and the result is "12345-78 ".
          if (!pic.has('R')) ++next;  // without "@R" the template covers the value's own character
          continue;
        }
        // A value shorter than the mask is filled with blanks, and one longer is cut at the mask's
        // end.
        char c = next < t.size() ? t[next] : ' ';
        ++next;
        if (m == '!' || pic.has('!')) c = platform::cp437_upper(c);
        out[i] = c;
      }
      return out;
    }
    case 'N': return format_number(v.number(), mask, pic.has('Z'), pic.has('E'));
    case 'D': {
      std::string s = platform::date_to_text(v.date(), date_format_for(pic, date_format));
      s.resize(mask.size(), ' ');
      return s;
    }
    case 'L':
      if (mask == "Y") return v.logical() ? "Y" : "N";
      return v.logical() ? "T" : "F";
    default: return std::string(mask.size(), ' ');
  }
}

// Reverses format_value. Separators and blanks in a number are skipped and a '-' at any position
// makes it negative, so "1,234.50" under "9,999.99" is read as 1234.50.
Value unformat_value(std::string_view buffer, const Picture& pic, std::string_view mask, const Value& like,
                     std::string_view date_format) {
  switch (like.type_letter()) {
    case 'N': {
      std::string digits;
      bool neg = false;
      for (std::size_t i = 0; i < buffer.size(); ++i) {
        char c = buffer[i];
        if (pic.has('E')) c = c == '.' ? ',' : (c == ',' ? '.' : c);
        // The decimal point is where the mask has it, whatever the buffer shows there.
        if (i < mask.size() && mask[i] == '.' && digits.find('.') == std::string::npos) digits += '.';
        else if (c == '-') neg = true;
        else if (is_digit(c)) digits += c;
      }
      // Digits that cannot be read, as from a blank buffer, give zero.
      platform::Decimal x = platform::number_text::read_exact(digits).value_or(platform::Decimal());
      if (neg) x = -x;
      const platform::Number& n = like.num();
      int dec = n.decimals;
      // Negative decimals mean the old value does not fix them, so they are counted from the mask:
      // "999.99" has length 6 and its point at index 3, which gives 2.
      if (dec < 0) {
        std::size_t dot = mask.find('.');
        dec = dot == std::string_view::npos ? 0 : static_cast<int>(mask.size() - dot - 1);
      }
      return Value::number(x, n.width, dec);
    }
    case 'D': {
      auto d = platform::date_from_text(buffer, date_format_for(pic, date_format));
      // Text that is not a date gives a default-constructed Date instead of an error.
      return Value(d ? *d : platform::Date{});
    }
    case 'L': {
      // The first input position alone decides; T or Y is true and anything else, a blank
      // included, is false.
      for (std::size_t i = 0; i < buffer.size() && i < mask.size(); ++i)
        if (is_edit_position(mask[i], 'L')) {
          char u = platform::cp437_upper(buffer[i]);
          return Value(u == 'T' || u == 'Y');
        }
      return Value(false);
    }
    default: {
      // Without "@R" the literals belong to the value. With it only input positions are kept, so
      // "12345-678" goes back to "12345678".
      if (!pic.has('R')) return Value(std::string(buffer));
      std::string out;
      for (std::size_t i = 0; i < buffer.size() && i < mask.size(); ++i)
        if (is_edit_position(mask[i], 'C')) out += buffer[i];
      return Value(out);
    }
  }
}

bool edit_positions_blank(std::string_view buffer, std::string_view mask, char type) {
  // Literals are not looked at, so a date buffer holding only its slashes counts as blank.
  for (std::size_t i = 0; i < buffer.size() && i < mask.size(); ++i)
    if (is_edit_position(mask[i], type) && buffer[i] != ' ') return false;
  return true;
}

std::string TRANSFORM(const Value& v, std::string_view picture) {
  std::string out;
  platform::expr::transform(v, picture, out);
  return out;
}

}  // namespace forms
