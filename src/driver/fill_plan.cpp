#include "driver/fill_plan.h"

#include <cstring>

#include "platform/errors.h"

namespace driver {

using platform::dbf::Table;

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Text bytes a field copy may move as they are: the value path reads them unchanged.
bool plain_text(std::string_view raw) {
  for (unsigned char c : raw)
    if (c < 0x20) return false;
  return true;
}

bool all_blank(std::string_view raw) {
  for (char c : raw)
    if (c != ' ') return false;
  return true;
}

int days_in_month(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

}  // namespace

int plain_field_reference(std::string_view slot, const Table& old_table) {
  std::string_view s = trim(slot);
  if (s.size() > 7 && iequal(s.substr(0, 7), "VELHO->")) s = trim(s.substr(7));
  if (s.empty() || s.size() > 10) return -1;
  for (char c : s)
    if (!(is_digit(c) || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return -1;
  if (is_digit(s.front())) return -1;
  return old_table.field_index(s);
}

bool fast_number_copy(std::string_view raw, int source_decimals, int target_decimals, char* out, int target_width) {
  std::size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  if (i == raw.size()) return false;  // blank: the value path decides
  bool negative = raw[i] == '-';
  if (negative) ++i;
  std::size_t int_start = i;
  while (i < raw.size() && is_digit(raw[i])) ++i;
  std::size_t int_len = i - int_start;
  if (int_len == 0) return false;
  if (int_len > 1 && raw[int_start] == '0') return false;  // leading zeros
  std::size_t frac_start = i, frac_len = 0;
  if (source_decimals > 0) {
    if (i == raw.size() || raw[i] != '.') return false;
    frac_start = ++i;
    while (i < raw.size() && is_digit(raw[i])) ++i;
    frac_len = i - frac_start;
    if (frac_len != static_cast<std::size_t>(source_decimals)) return false;
  }
  if (i != raw.size()) return false;
  // Up to 15 significant digits a stored decimal text survives the trip through a double.
  std::size_t significant = int_len + frac_len;
  if (raw[int_start] == '0') {
    significant = frac_len;
    std::size_t k = frac_start;
    while (k < frac_start + frac_len && raw[k] == '0') { ++k; --significant; }
  }
  if (significant > 15) return false;

  // Digits of the result: the integer part, then target_decimals fraction digits.
  char digits[48];
  std::size_t n = 0;
  if (int_len + static_cast<std::size_t>(target_decimals) + 1 > sizeof digits) return false;
  std::memcpy(digits, raw.data() + int_start, int_len);
  n = int_len;
  std::size_t keep = std::min(frac_len, static_cast<std::size_t>(target_decimals));
  std::memcpy(digits + n, raw.data() + frac_start, keep);
  n += keep;
  for (std::size_t k = keep; k < static_cast<std::size_t>(target_decimals); ++k) digits[n++] = '0';
  if (frac_len > keep && raw[frac_start + keep] >= '5') {
    std::size_t k = n;
    bool carry = true;
    while (carry && k > 0) {
      --k;
      carry = digits[k] == '9';
      digits[k] = carry ? '0' : static_cast<char>(digits[k] + 1);
    }
    if (carry) {  // 9.95 -> 10.0: one more integer digit
      std::memmove(digits + 1, digits, n);
      digits[0] = '1';
      ++n;
    }
  }
  bool zero = true;
  for (std::size_t k = 0; k < n; ++k)
    if (digits[k] != '0') zero = false;
  if (negative && zero) return false;
  std::size_t int_digits = n - static_cast<std::size_t>(target_decimals);
  std::size_t len = (negative ? 1 : 0) + int_digits + (target_decimals > 0 ? 1 + static_cast<std::size_t>(target_decimals) : 0);
  if (len > static_cast<std::size_t>(target_width)) return false;  // overflow is counted by the value path
  std::size_t pad = static_cast<std::size_t>(target_width) - len;
  std::memset(out, ' ', pad);
  char* p = out + pad;
  if (negative) *p++ = '-';
  std::memcpy(p, digits, int_digits);
  p += int_digits;
  if (target_decimals > 0) {
    *p++ = '.';
    std::memcpy(p, digits + int_digits, static_cast<std::size_t>(target_decimals));
  }
  return true;
}

bool fast_date_copy(std::string_view raw) {
  if (raw.size() != 8) return false;
  for (char c : raw)
    if (!is_digit(c)) return false;
  int y = (raw[0] - '0') * 1000 + (raw[1] - '0') * 100 + (raw[2] - '0') * 10 + (raw[3] - '0');
  int m = (raw[4] - '0') * 10 + (raw[5] - '0');
  int d = (raw[6] - '0') * 10 + (raw[7] - '0');
  if (y < 1800 || y > 2999 || m < 1 || m > 12 || d < 1) return false;
  return d <= days_in_month(y, m);
}

FillPlan::Step FillPlan::copy_step(const Table& old_table, int source, const Table& new_table, int target, bool fast) {
  const auto& sf = old_table.fields()[static_cast<std::size_t>(source)].def;
  const auto& tf = new_table.fields()[static_cast<std::size_t>(target)].def;
  Step s;
  s.kind = Kind::Copy;
  s.target = target;
  s.source = source;
  s.source_type = sf.type;
  s.target_type = tf.type;
  s.source_width = sf.width;
  s.source_decimals = sf.decimals;
  s.target_width = tf.width;
  s.target_decimals = tf.decimals;
  s.fast = fast && sf.type == tf.type && (sf.type == 'C' || sf.type == 'N' || (sf.type == 'D' && tf.width == 8));
  return s;
}

FillPlan FillPlan::from_slots(const Table& old_table, const Table& new_table, const std::vector<std::string>& slots,
                              const FillCompiler& compile, bool fast) {
  FillPlan plan;
  int count = static_cast<int>(new_table.fields().size());
  for (int t = 0; t < count && t < static_cast<int>(slots.size()); ++t) {
    std::string_view text = trim(slots[static_cast<std::size_t>(t)]);
    if (text.empty()) continue;
    int source = plain_field_reference(text, old_table);
    if (source >= 0) {
      plan.steps_.push_back(copy_step(old_table, source, new_table, t, fast));
      continue;
    }
    Step s;
    s.kind = Kind::Expression;
    s.target = t;
    s.expression = compile(std::string(text));
    plan.steps_.push_back(std::move(s));
    plan.has_expressions_ = true;
  }
  return plan;
}

FillPlan FillPlan::by_name(const Table& old_table, const Table& new_table, bool fast) {
  FillPlan plan;
  int count = static_cast<int>(new_table.fields().size());
  for (int t = 0; t < count; ++t) {
    int source = old_table.field_index(new_table.fields()[static_cast<std::size_t>(t)].def.name);
    if (source >= 0) plan.steps_.push_back(copy_step(old_table, source, new_table, t, fast));
  }
  return plan;
}

void FillPlan::copy_value(const Step& s, Table& old_table, Table& new_table) {
  new_table.put(s.target, old_table.get(s.source));
}

void FillPlan::assign(const Step& s, Table& new_table) {
  // An evaluation error goes to the standard handler: Retry evaluates again, Default leaves
  // the field blank, Quit ends the program (the rebuild then leaves the old table in place).
  for (;;) {
    try {
      new_table.put(s.target, s.expression());
      return;
    } catch (const platform::RuntimeFault& f) {
      platform::RuntimeError e = f.error;
      e.can_default = true;
      if (platform::report_error(e) == platform::ErrorChoice::Default) return;
    }
  }
}

void FillPlan::copy(Step& s, Table& old_table, Table& new_table) {
  if (!s.fast) return copy_value(s, old_table, new_table);
  std::string_view raw = old_table.raw(s.source);
  char buf[256];
  switch (s.source_type) {
    case 'C': {
      std::size_t w = static_cast<std::size_t>(s.target_width);
      if (raw.size() > w && !all_blank(raw.substr(w))) return copy_value(s, old_table, new_table);
      if (!plain_text(raw) || w > sizeof buf) return copy_value(s, old_table, new_table);
      if (raw.size() >= w) return new_table.put_raw(s.target, raw.substr(0, w));
      std::memcpy(buf, raw.data(), raw.size());
      std::memset(buf + raw.size(), ' ', w - raw.size());
      return new_table.put_raw(s.target, std::string_view(buf, w));
    }
    case 'N':
      if (s.target_width <= static_cast<int>(sizeof buf) &&
          fast_number_copy(raw, s.source_decimals, s.target_decimals, buf, s.target_width))
        return new_table.put_raw(s.target, std::string_view(buf, static_cast<std::size_t>(s.target_width)));
      break;
    case 'D':
      if (fast_date_copy(raw)) return new_table.put_raw(s.target, raw);
      break;
    default:
      break;
  }
  if (all_blank(raw)) {
    if (!s.blank_known) {
      copy_value(s, old_table, new_table);
      s.blank_result = std::string(new_table.raw(s.target));
      s.blank_known = true;
      return;
    }
    return new_table.put_raw(s.target, s.blank_result);
  }
  copy_value(s, old_table, new_table);
}

void FillPlan::fill(Table& old_table, Table& new_table) {
  for (Step& s : steps_) {
    if (s.kind == Kind::Copy)
      copy(s, old_table, new_table);
    else
      assign(s, new_table);
  }
}

}  // namespace driver
