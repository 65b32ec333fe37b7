// Values in a field's bytes: what dBASE readers expect us to write, and what real files
// hold when we read them.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "platform/dbf/field_codec.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "support/test_support.h"

using namespace std::literals;
using platform::dbf::Stored;

namespace {

std::string number_text(double v, int width, int decimals, bool* ok = nullptr) {
  std::string out(static_cast<std::size_t>(width), '?');
  bool r = platform::dbf::write_number(v, decimals, out);
  if (ok) *ok = r;
  return out;
}

}  // namespace

TEST(NumberField, WritesRightAlignedRoundedHalfAwayFromZero) {
  struct Case {
    double v;
    int width, decimals;
    std::string_view text;
    bool fits;
  };
  const Case cases[] = {
      {0, 5, 0, "    0", true},
      {42, 5, 0, "   42", true},
      {-42, 5, 0, "  -42", true},
      {12.5, 8, 2, "   12.50", true},
      {2.675, 6, 2, "  2.68", true},  // shortest text 2.675, though the double is below
      {-2.675, 6, 2, " -2.68", true},
      {1.005, 6, 2, "  1.01", true},
      {0.125, 5, 2, " 0.13", true},
      {-0.125, 5, 2, "-0.13", true},
      {2.5, 3, 0, "  3", true},
      {-2.5, 3, 0, " -3", true},
      {0.4, 3, 0, "  0", true},
      {-0.4, 3, 0, "  0", true},  // no "-0"
      {-0.001, 5, 2, " 0.00", true},
      {9.995, 5, 2, "10.00", true},    // the carry makes a new digit
      {99.995, 5, 2, "*****", false},  // ... which no longer fits
      {0.5, 3, 2, ".50", true},        // the leading zero gives way, the number stays
      {-0.5, 3, 2, "***", false},
      {12345, 4, 0, "****", false},  // never a shorter, different number
      {-999, 3, 0, "***", false},
      {999, 3, 0, "999", true},
      {147.8, 5, 2, "*****", false},                           // no decimals traded for integer digits
      {1234567890123456.0, 17, 0, " 1234567890123460", true},  // 15 digits are what a double holds for sure
      {1234.5 * 0.15, 12, 2, "      185.18", true},            // 185.175, though the product is just below
      {1.5 * 0.15, 4, 2, "0.23", true},
      {19.99 * 100, 6, 0, "  1999", true},
      {-(1234.5 * 0.15), 12, 2, "     -185.18", true},
      {0.57 * 100, 6, 2, " 57.00", true},
      {0.1 + 0.2, 10, 4, "    0.3000", true},
      {1e-7, 8, 4, "  0.0000", true},
      {123.456, 9, 0, "      123", true},
      {5e-324, 4, 2, "0.00", true},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(number_text(c.v, c.width, c.decimals, &ok), c.text) << c.v << " N(" << c.width << "," << c.decimals << ")";
    EXPECT_EQ(ok, c.fits) << c.v;
  }
}

TEST(NumberField, NotANumberIsOverflow) {
  bool ok = true;
  EXPECT_EQ(number_text(std::nan(""), 4, 0, &ok), "****");
  EXPECT_FALSE(ok);
  EXPECT_EQ(number_text(INFINITY, 4, 1, &ok), "****");
  EXPECT_FALSE(ok);
}

TEST(NumberField, ReadsWhatRealFilesContain) {
  struct Case {
    std::string_view raw;
    double value;
    Stored stored;
  };
  const Case cases[] = {
      {"   12.50", 12.5, Stored::Value}, {"        ", 0, Stored::Blank},       {"", 0, Stored::Blank},
      {"\0\0\0\0"sv, 0, Stored::Blank},  {"60.00\0\0\0"sv, 60, Stored::Value}, {"05.11\0PA"sv, 5.11, Stored::Value},
      {"-0.5    ", -0.5, Stored::Value}, {"    +7", 7, Stored::Value},         {"     .5", 0.5, Stored::Value},
      {"     5.", 5, Stored::Value},     {"   1.E+3", 1000, Stored::Value},    {"  0012", 12, Stored::Value},
      {"********", 0, Stored::Garbage},  {"  0.00**", 0, Stored::Garbage},     {"       .", 0, Stored::Garbage},
      {"       ,", 0, Stored::Garbage},  {"     -", 0, Stored::Garbage},       {"   0,436", 0, Stored::Garbage},
      {"5,550.000", 0, Stored::Garbage}, {"  1 2", 0, Stored::Garbage},        {"  1e999", 0, Stored::Garbage},
      {"  12a", 0, Stored::Garbage},
  };
  for (const auto& c : cases) {
    auto r = platform::dbf::read_number(c.raw);
    EXPECT_EQ(r.stored, c.stored) << '"' << c.raw << '"';
    EXPECT_DOUBLE_EQ(r.value, c.value) << '"' << c.raw << '"';
  }
}

TEST(DateField, ReadsAndWritesYyyymmdd) {
  auto d = *platform::date_from_ymd(2024, 2, 29);
  std::string out(8, '?');
  platform::dbf::write_date(d, out);
  EXPECT_EQ(out, "20240229");
  platform::dbf::write_date(*platform::date_from_ymd(987, 1, 2), out);
  EXPECT_EQ(out, "09870102");  // always eight digits
  platform::dbf::write_date(platform::Date{}, out);
  EXPECT_EQ(out, "        ");

  // A date the eight digits cannot hold is no other date: the field stays empty and the
  // write says so.
  const std::int32_t last = platform::date_from_ymd(9999, 12, 31)->jd;
  const std::int32_t first = platform::date_from_ymd(1, 1, 1)->jd;
  struct Range {
    std::int32_t jd;
    const char* stored;
    bool ok;
  };
  const Range ranges[] = {
      {last, "99991231", true},
      {first, "00010101", true},
      {last + 1, "        ", false},
      {last + 4000000, "        ", false},
      {first - 1, "        ", false},
      {1, "        ", false},
      {-5, "        ", false},
      {std::numeric_limits<std::int32_t>::max(), "        ", false},
      {std::numeric_limits<std::int32_t>::min(), "        ", false},
  };
  for (const Range& r : ranges) {
    out = "????????";
    EXPECT_EQ(platform::dbf::write_date(platform::Date{r.jd}, out), r.ok) << r.jd;
    EXPECT_EQ(out, r.stored) << r.jd;
  }

  struct Case {
    std::string_view raw;
    Stored stored;
  };
  const Case cases[] = {
      {"20240229", Stored::Value},           {"        ", Stored::Blank},   {"00000000", Stored::Blank},
      {"\0\0\0\0\0\0\0\0"sv, Stored::Blank}, {"       0", Stored::Blank},   {"20230229", Stored::Garbage},
      {"20241301", Stored::Garbage},         {"24/01/20", Stored::Garbage}, {"2024022", Stored::Garbage},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::dbf::read_date(c.raw).stored, c.stored) << '"' << c.raw << '"';
  EXPECT_EQ(platform::dbf::read_date("20240229").value, d);
}

TEST(LogicalField, ReadsEveryMarkAndWritesTF) {
  struct Case {
    std::string_view raw;
    bool value;
    Stored stored;
  };
  const Case cases[] = {
      {"T", true, Stored::Value},     {"t", true, Stored::Value},    {"Y", true, Stored::Value},  {"y", true, Stored::Value},
      {"F", false, Stored::Value},    {"n", false, Stored::Value},   {" ", false, Stored::Blank}, {"?", false, Stored::Blank},
      {"\0"sv, false, Stored::Blank}, {"X", false, Stored::Garbage},
  };
  for (const auto& c : cases) {
    auto r = platform::dbf::read_logical(c.raw);
    EXPECT_EQ(r.value, c.value) << c.raw;
    EXPECT_EQ(r.stored, c.stored) << c.raw;
  }
  std::string out(1, '?');
  platform::dbf::write_logical(true, out);
  EXPECT_EQ(out, "T");
  platform::dbf::write_logical(false, out);
  EXPECT_EQ(out, "F");
}

TEST(TextField, FilledWithBlanksAndCutCounted) {
  struct Case {
    std::string_view text;
    std::string_view stored;
    bool exact;
  };
  const Case cases[] = {
      {"abc", "abc  ", true},     {"abcde", "abcde", true},
      {"abcdef", "abcde", false}, {"abcde   ", "abcde", true},  // only blanks go: nothing lost
      {"", "     ", true},        {cp437<"Säo">, cp437<"Säo  ">, true},
  };
  for (const auto& c : cases) {
    std::string out(5, '?');
    EXPECT_EQ(platform::dbf::write_text(c.text, out), c.exact) << c.text;
    EXPECT_EQ(out, c.stored);
  }
}

namespace {
// The rule written out the long way: the shortest decimal text of v taken to 15 significant
// digits, then rounded half away from zero at the last decimal, as digits.
std::string rounded_by_text(double v, int decimals) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
  std::string s = testing_support::to_fifteen_digits(std::string(buf, r.ptr));
  std::string ip = s.substr(0, s.find('.')), fp = s.find('.') == std::string::npos ? "" : s.substr(s.find('.') + 1);
  bool up = fp.size() > static_cast<std::size_t>(decimals) && fp[static_cast<std::size_t>(decimals)] >= '5';
  fp.resize(static_cast<std::size_t>(decimals), '0');
  std::string digits = ip + fp;
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) digits.insert(digits.begin(), '1');
    else ++digits[static_cast<std::size_t>(i)];
  }
  std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  std::string text = whole + (decimals ? "." + digits.substr(digits.size() - static_cast<std::size_t>(decimals)) : "");
  bool zero = text.find_first_not_of("0.") == std::string::npos;
  return (v < 0 && !zero ? "-" : "") + text;
}
}  // namespace

TEST(NumberField, EveryPathRoundsByTheDecimalText) {
  // Values with few decimals (money, rates), halves and near-halves, large and small.
  for (int decimals = 0; decimals <= 4; ++decimals) {
    for (long k = -20000; k <= 20000; k += 7) {
      for (double scale : {1.0, 0.001, 0.0005, 0.125, 1234.5678, 1e-6, 3e9}) {
        double v = static_cast<double>(k) * scale;
        std::string out(40, ' ');
        ASSERT_TRUE(platform::dbf::write_number(v, decimals, out)) << v;
        std::string text = out.substr(out.find_first_not_of(' '));
        ASSERT_EQ(text, rounded_by_text(v, decimals)) << v << " with " << decimals;
      }
    }
  }
}
