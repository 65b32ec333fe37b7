// Text functions of the library. Positions are 1-based; texts are CP437 bytes, compared and
// changed byte by byte; upper and lower case change the ASCII letters only.
#include <algorithm>

#include "platform/expr/eval_error.h"
#include "platform/expr/library.h"
#include "platform/expr/transform.h"
#include "platform/runtime/runtime.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "platform/values/number_text.h"

namespace platform::expr {

namespace {

using Len = long long;

void f_alltrim(const Args& a, Value& out) { set_text(out, trim_left_blanks(trim_right_blanks(a.text(0)))); }
void f_ltrim(const Args& a, Value& out) { set_text(out, trim_left_blanks(a.text(0))); }
void f_rtrim(const Args& a, Value& out) { set_text(out, trim_right_blanks(a.text(0))); }

// text_slot empties out before the argument is read, so out must not be the same Value as an
// argument. The same holds for the other functions here that build their result in the slot.
void f_upper(const Args& a, Value& out) {
  std::string& s = text_slot(out);
  s = a.text(0);
  for (char& c : s) c = cp437_upper(c);
}
void f_lower(const Args& a, Value& out) {
  std::string& s = text_slot(out);
  s = a.text(0);
  for (char& c : s) c = cp437_lower(c);
}

// Turns a requested length into one that substr can take: for a text of 5 bytes, -3 gives 0, 4
// stays 4 and 9 gives 5.
std::size_t clamp_len(Len n, std::size_t size) {
  if (n <= 0) return 0;
  return static_cast<std::size_t>(std::min<Len>(n, static_cast<Len>(size)));
}

void f_left(const Args& a, Value& out) {
  const std::string& s = a.text(0);
  set_text(out, std::string_view(s).substr(0, clamp_len(a.whole(1, 0), s.size())));
}
void f_right(const Args& a, Value& out) {
  const std::string& s = a.text(0);
  std::size_t n = clamp_len(a.whole(1, 0), s.size());
  set_text(out, std::string_view(s).substr(s.size() - n));
}

// SUBSTR: a negative start counts from the end; 0 is the first byte.
void f_substr(const Args& a, Value& out) {
  const std::string& s = a.text(0);
  auto size = static_cast<Len>(s.size());
  Len start = a.whole(1, 1);
  if (start < 0) start = std::max<Len>(size + start + 1, 1);
  if (start == 0) start = 1;
  if (start > size) return set_text(out, {});
  Len count = a.has(2) ? a.whole(2, 0) : size;
  std::size_t n = clamp_len(count, static_cast<std::size_t>(size - start + 1));
  set_text(out, std::string_view(s).substr(static_cast<std::size_t>(start - 1), n));
}

// An empty needle counts as not found and gives 0; std::string::find alone would report a match at
// the first byte. The found offset is 0-based, hence the + 1.
void f_at(const Args& a, Value& out) {
  const std::string& needle = a.text(0);
  std::size_t p = needle.empty() ? std::string::npos : a.text(1).find(needle);
  out = Value(static_cast<int>(p == std::string::npos ? 0 : p + 1));
}
void f_rat(const Args& a, Value& out) {
  const std::string& needle = a.text(0);
  std::size_t p = needle.empty() ? std::string::npos : a.text(1).rfind(needle);
  out = Value(static_cast<int>(p == std::string::npos ? 0 : p + 1));
}

// The signature code S admits a text or an array only, so whatever is not a text is read as an
// array.
void f_len(const Args& a, Value& out) {
  const Value& v = a[0];
  out = Value(static_cast<int>(v.is_text() ? v.text().size() : v.array()->size()));
}

// The length is charged before the blanks are built, so a refused request allocates nothing for
// its result.
void f_space(const Args& a, Value& out) {
  Len n = a.whole(0, 0);
  if (n < 0) n = 0;
  produce(static_cast<std::size_t>(std::min<Len>(n, 1LL << 40)), "SPACE");
  text_slot(out).assign(static_cast<std::size_t>(n), ' ');
}

void f_replicate(const Args& a, Value& out) {
  const std::string& s = a.text(0);
  Len n = a.whole(1, 0);
  if (n <= 0 || s.empty()) return set_text(out, {});
  // The test of n alone comes first, so an enormous n is refused before it enters the
  // multiplication. check_length throws here because its argument is over the limit, so the code
  // below only sees products that fit.
  if (n > static_cast<Len>(kMaxText) || s.size() * static_cast<std::size_t>(n) > kMaxText)
    check_length(kMaxText + 1, "REPLICATE");
  produce(s.size() * static_cast<std::size_t>(n), "REPLICATE");
  std::string& r = text_slot(out);
  for (Len i = 0; i < n; ++i) r += s;
}

// The text PADL, PADR and PADC pad: numbers as STR shows them without the leading blanks,
// dates under the date format.
void pad_source(const Value& v, std::string& tmp) {
  if (v.is_text()) {
    tmp = v.text();
  } else if (v.is_number()) {
    // The two -1 ask for the number's own width and decimals, as STR does without its optional
    // arguments.
    number_text::format_str(tmp, v.num(), -1, -1);
    tmp.erase(0, tmp.find_first_not_of(' '));
  } else {
    tmp = date_to_text(v.date(), rt().switches.date_format());
  }
}

// Shared by the three PAD functions: where is negative to fill on the left, positive on the right
// and 0 on both sides. Only the first byte of the fill text counts, and an absent or empty one
// means a blank.
void pad(const Args& a, Value& out, int where) {
  Len n = a.whole(1, 0);
  if (n < 0) n = 0;
  produce(static_cast<std::size_t>(std::min<Len>(n, 1LL << 40)), "PAD");
  char fill = a.has(2) && !a.text(2).empty() ? a.text(2)[0] : ' ';
  std::string src;
  pad_source(a[0], src);
  auto width = static_cast<std::size_t>(n);
  std::string& r = text_slot(out);
  // A source that is too long keeps its first bytes in all three forms, PADL included:
  // PADL("ABCDE", 3) gives "ABC".
  if (src.size() >= width) {
    r.assign(src, 0, width);
    return;
  }
  std::size_t gap = width - src.size();
  // When centring, an odd gap leaves the extra byte on the right: "abc" padded to 6 has a gap of
  // 3, with 1 on the left and 2 on the right.
  std::size_t left = where < 0 ? gap : where == 0 ? gap / 2 : 0;
  r.assign(left, fill);
  r += src;
  r.append(gap - left, fill);
}
void f_padl(const Args& a, Value& out) { pad(a, out, -1); }
void f_padr(const Args& a, Value& out) { pad(a, out, 1); }
void f_padc(const Args& a, Value& out) { pad(a, out, 0); }

// STUFF(text, start, delete, insert): start past the end appends.
void f_stuff(const Args& a, Value& out) {
  const std::string& s = a.text(0);
  auto size = static_cast<Len>(s.size());
  Len start = std::clamp<Len>(a.whole(1, 1), 1, size + 1);
  Len del = std::clamp<Len>(a.whole(2, 0), 0, size - start + 1);
  const std::string& ins = a.text(3);
  produce(s.size() - static_cast<std::size_t>(del) + ins.size(), "STUFF");
  std::string& r = text_slot(out);
  r.assign(s, 0, static_cast<std::size_t>(start - 1));
  r += ins;
  r.append(s, static_cast<std::size_t>(start - 1 + del));
}

// STRTRAN(text, find, [replace], [first occurrence], [count]).
void f_strtran(const Args& a, Value& out) {
  const std::string& s = a.text(0);
  const std::string& find = a.text(1);
  static const std::string kEmpty;
  const std::string& repl = a.has(2) ? a.text(2) : kEmpty;
  Len first = std::max<Len>(a.whole(3, 1), 1);
  Len count = a.has(4) ? a.whole(4, 0) : -1;
  std::string& r = text_slot(out);
  // An empty find must leave here: in the loop below it would match at the same place forever.
  if (find.empty() || count == 0) {
    r = s;
    return;
  }
  std::size_t at = 0;
  Len seen = 0, done = 0;
  for (;;) {
    std::size_t p = s.find(find, at);
    if (p == std::string::npos) break;
    ++seen;
    r.append(s, at, p - at);
    if (seen >= first && (count < 0 || done < count)) {
      r += repl;
      ++done;
    } else {
      r += find;
    }
    at = p + find.size();
    // Checked on each round, so that a long replacement stops soon after passing the limit; the
    // total is charged once, after the loop.
    check_length(r.size(), "STRTRAN");
  }
  r.append(s, at);
  produce(r.size(), "STRTRAN");
}

// The remainder keeps the sign of n, so negatives are shifted up: CHR(-1) gives byte 255, and
// CHR(321) gives byte 65, "A".
void f_chr(const Args& a, Value& out) {
  Len n = a.whole(0, 0) % 256;
  if (n < 0) n += 256;
  text_slot(out).assign(1, static_cast<char>(n));
}
void f_asc(const Args& a, Value& out) {
  const std::string& s = a.text(0);
  // Through unsigned char, so bytes from 128 up give 128 to 255 and not negative numbers where
  // char is signed.
  out = Value(s.empty() ? 0 : static_cast<int>(static_cast<unsigned char>(s[0])));
}

// The test is a template argument, so each instance is a plain function that fits FuncDef::eval.
// An empty text answers false.
template <bool (*Test)(char)>
void first_is(const Args& a, Value& out) {
  const std::string& s = a.text(0);
  out = Value(!s.empty() && Test(s[0]));
}
// Plain ASCII ranges, independent of the locale: accented CP437 letters, which lie above 127, fail
// all four tests.
bool alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }

// -1 is the mark of an absent width, so a negative width that was given is raised to 0 and not
// mistaken for it.
int checked_width(const Args& a, int i, const char* fn) {
  if (!a.has(i)) return -1;
  Len w = a.whole(i, 0);
  if (w < 0) w = 0;
  produce(static_cast<std::size_t>(std::min<Len>(w, 1LL << 40)), fn);
  return static_cast<int>(w);
}

void f_str(const Args& a, Value& out) {
  int width = checked_width(a, 1, "STR");
  // Absent decimals depend on the width: with a width given they are 0, and with neither given -1
  // leaves them to the number.
  int decimals = a.has(2) ? static_cast<int>(std::clamp<Len>(a.whole(2, 0), 0, 30)) : (width >= 0 ? 0 : -1);
  std::string& r = text_slot(out);
  number_text::format_str(r, a[0].num(), width, decimals);
}

// STRZERO: STR with zeros instead of the leading blanks; the sign goes first.
void f_strzero(const Args& a, Value& out) {
  f_str(a, out);
  std::string& r = out.text();
  if (!r.empty() && r[0] == '*') return;
  bool neg = false;
  for (char& c : r) {
    if (c == ' ') c = '0';
    else if (c == '-') {
      c = '0';
      neg = true;
    } else break;
  }
  if (neg) r[0] = '-';
}

void f_val(const Args& a, Value& out) {
  Number n = number_text::parse_val(a.text(0));
  set_number(out, n.value, n.width, n.decimals);
}

// The length is known only once the text is built, so it is charged afterwards.
void f_transform(const Args& a, Value& out) {
  static const std::string kNone;
  transform(a[0], a.has(1) ? a.text(1) : kNone, text_slot(out));
  produce(out.text().size(), "TRANSFORM");
}

// Lower-case codes mark the parameters that the functions test with has() or read through whole()
// with a fallback; the two must agree. Names also serve as abbreviations in find_function, so a
// new name that shares its first four letters with another makes that abbreviation ambiguous.
constexpr FuncDef kText[] = {
    {"ALLTRIM", "C", 'C', f_alltrim},
    {"LTRIM", "C", 'C', f_ltrim},
    {"RTRIM", "C", 'C', f_rtrim},
    {"TRIM", "C", 'C', f_rtrim},
    {"UPPER", "C", 'C', f_upper},
    {"LOWER", "C", 'C', f_lower},
    {"LEFT", "CN", 'C', f_left},
    {"RIGHT", "CN", 'C', f_right},
    {"SUBSTR", "CNn", 'C', f_substr},
    {"AT", "CC", 'N', f_at},
    {"RAT", "CC", 'N', f_rat},
    {"LEN", "S", 'N', f_len},
    {"SPACE", "N", 'C', f_space},
    {"REPLICATE", "CN", 'C', f_replicate},
    {"PADL", "PNc", 'C', f_padl},
    {"PADR", "PNc", 'C', f_padr},
    {"PADC", "PNc", 'C', f_padc},
    {"STUFF", "CNNC", 'C', f_stuff},
    {"STRTRAN", "CCcnn", 'C', f_strtran},
    {"CHR", "N", 'C', f_chr},
    {"ASC", "C", 'N', f_asc},
    {"ISALPHA", "C", 'L', first_is<alpha>},
    {"ISDIGIT", "C", 'L', first_is<digit>},
    {"ISUPPER", "C", 'L', first_is<upper>},
    {"ISLOWER", "C", 'L', first_is<lower>},
    {"STR", "Nnn", 'C', f_str},
    {"STRZERO", "Nnn", 'C', f_strzero},
    {"VAL", "C", 'N', f_val},
    {"TRANSFORM", "*c", 'C', f_transform},
};

}  // namespace

std::span<const FuncDef> text_functions() { return kText; }

}  // namespace platform::expr
