// Values in a field's bytes: what dBASE readers expect us to write, and what real files
// hold when we read them.
#include <gtest/gtest.h>

#include <string>

#include "platform/dbf/field_codec.h"
#include "platform/text/cp437.h"
#include "platform/values/date.h"
#include "platform/values/number_text.h"
#include "support/test_support.h"

using namespace std::literals;
using namespace platform::number_text::literals;
using platform::Decimal;
using platform::dbf::Stored;

namespace {

// The buffer's size is the field width. It starts full of '?' so that any position write_number
// leaves untouched shows up in the comparison.
std::string number_text(Decimal v, int width, int decimals, bool* ok = nullptr) {
  std::string out(static_cast<std::size_t>(width), '?');
  bool r = platform::dbf::write_number(v, decimals, out);
  if (ok) *ok = r;
  return out;
}

}  // namespace

TEST(NumberField, WritesRightAlignedRoundedHalfAwayFromZero) {
  struct Case {
    Decimal v;
    int width, decimals;
    std::string_view text;
    bool fits;
  };
  // Two rows show where the width rule bites: 0.5 in N(3,2) would be "0.50", four characters, and
  // fits by dropping the zero, while -0.5 still needs four as "-.50" and becomes stars. Overflow
  // is judged after rounding, so 99.995 fails in five columns because it turns into 100.00.
  const Case cases[] = {
      {0_dec, 5, 0, "    0", true},
      {42_dec, 5, 0, "   42", true},
      {-42_dec, 5, 0, "  -42", true},
      {12.5_dec, 8, 2, "   12.50", true},
      {2.675_dec, 6, 2, "  2.68", true},
      {-2.675_dec, 6, 2, " -2.68", true},
      {1.005_dec, 6, 2, "  1.01", true},
      {0.125_dec, 5, 2, " 0.13", true},
      {-0.125_dec, 5, 2, "-0.13", true},
      {2.5_dec, 3, 0, "  3", true},
      {-2.5_dec, 3, 0, " -3", true},
      {0.4_dec, 3, 0, "  0", true},
      {-0.4_dec, 3, 0, "  0", true},  // no "-0"
      {-0.001_dec, 5, 2, " 0.00", true},
      {9.995_dec, 5, 2, "10.00", true},    // the carry makes a new digit
      {99.995_dec, 5, 2, "*****", false},  // ... which no longer fits
      {0.5_dec, 3, 2, ".50", true},        // the leading zero gives way, the number stays
      {-0.5_dec, 3, 2, "***", false},
      {12345_dec, 4, 0, "****", false},  // never a shorter, different number
      {-999_dec, 3, 0, "***", false},
      {999_dec, 3, 0, "999", true},
      {147.8_dec, 5, 2, "*****", false},                         // no decimals traded for integer digits
      {1234567890123456_dec, 17, 0, " 1234567890123456", true},  // every digit of a wide field
      {999999999999.9999_dec, 17, 4, "999999999999.9999", true},
      {123456789012.3456_dec, 17, 4, "123456789012.3456", true},
      {-99999999999999.9999_dec, 20, 4, "-99999999999999.9999", true},
      {9999999999999999999_dec, 19, 0, "9999999999999999999", true},
      {1234.5_dec * 0.15_dec, 12, 2, "      185.18", true},
      {1.5_dec * 0.15_dec, 4, 2, "0.23", true},
      {19.99_dec * 100_dec, 6, 0, "  1999", true},
      {-(1234.5_dec * 0.15_dec), 12, 2, "     -185.18", true},
      {(10.10_dec - 10.00_dec) * 0.15_dec, 12, 2, "        0.02", true},
      {0.1_dec + 0.2_dec, 10, 4, "    0.3000", true},
      {0.0000001_dec, 8, 4, "  0.0000", true},
      {123.456_dec, 9, 0, "      123", true},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(number_text(c.v, c.width, c.decimals, &ok), c.text) << c.v << " N(" << c.width << "," << c.decimals << ")";
    EXPECT_EQ(ok, c.fits) << c.v;
  }
}

// Values that have no digits to write must fill the field with stars and report failure, just as a
// number too wide for it does. Decimal::of takes a sign flag, a coefficient and an exponent, so
// the second value is 1 followed by 400 zeros.
TEST(NumberField, NotANumberIsOverflow) {
  bool ok = true;
  EXPECT_EQ(number_text(Decimal(1) / Decimal(), 4, 0, &ok), "****");
  EXPECT_FALSE(ok);
  EXPECT_EQ(number_text(Decimal::of(false, 1, 400), 4, 1, &ok), "****") << "beyond the runtime's range";
  EXPECT_FALSE(ok);
}

TEST(NumberField, ReadsWhatRealFilesContain) {
  struct Case {
    std::string_view raw;
    Decimal value;
    Stored stored;
  };
  // The sv suffix matters where a NUL is embedded: a plain literal would end at the first NUL and
  // the case would test less than it shows. A number ends at its first NUL, so "05.11\0PA" is
  // 5.11. Blanks may surround a number but not split it, which makes "  1 2" and " - 12" garbage.
  // Garbage reads as 0, so only the stored state tells it from a real zero.
  const Case cases[] = {
      {"   12.50", 12.5_dec, Stored::Value},
      {"        ", 0_dec, Stored::Blank},
      {"", 0_dec, Stored::Blank},
      {"\0\0\0\0"sv, 0_dec, Stored::Blank},
      {"60.00\0\0\0"sv, 60_dec, Stored::Value},
      {"05.11\0PA"sv, 5.11_dec, Stored::Value},
      {"-0.5    ", -0.5_dec, Stored::Value},
      {"    +7", 7_dec, Stored::Value},
      {"     .5", 0.5_dec, Stored::Value},
      {"     5.", 5_dec, Stored::Value},
      {"   1.E+3", 1000_dec, Stored::Value},
      {"  0012", 12_dec, Stored::Value},
      {"********", 0_dec, Stored::Garbage},
      {"  0.00**", 0_dec, Stored::Garbage},
      {"       .", 0_dec, Stored::Garbage},
      {"       ,", 0_dec, Stored::Garbage},
      {"     -", 0_dec, Stored::Garbage},
      {"   0,436", 0_dec, Stored::Garbage},
      {"5,550.000", 0_dec, Stored::Garbage},
      {"  1 2", 0_dec, Stored::Garbage},
      {"  1e999", 0_dec, Stored::Garbage},
      {"  12a", 0_dec, Stored::Garbage},
      {" 999999999999.9999", 999999999999.9999_dec, Stored::Value},
      {"1234567890123456789", 1234567890123456789_dec, Stored::Value},
      {"12345678901234567890", 12345678901234567890_dec, Stored::Value},
      {"-1234567890123456789", -1234567890123456789_dec, Stored::Value},
      {"  12.5  ", 12.5_dec, Stored::Value},
      {"  12.5 \0"sv, 12.5_dec, Stored::Value},
      {"  12.5 x", 0_dec, Stored::Garbage},
      {" - 12", 0_dec, Stored::Garbage},
  };
  for (const auto& c : cases) {
    auto r = platform::dbf::read_number(c.raw);
    EXPECT_EQ(r.stored, c.stored) << '"' << c.raw << '"';
    EXPECT_EQ(r.value, c.value) << '"' << c.raw << '"';
  }
}

// Writing must give eight digits or eight blanks, and reading must tell an empty date from an
// impossible one.
TEST(DateField, ReadsAndWritesYyyymmdd) {
  auto d = *platform::date_from_ymd(2024, 2, 29);
  std::string out(8, '?');
  platform::dbf::write_date(d, out);
  EXPECT_EQ(out, "20240229");
  platform::dbf::write_date(*platform::date_from_ymd(987, 1, 2), out);
  EXPECT_EQ(out, "09870102");  // always eight digits
  // A default Date is the empty date and is stored as blanks.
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
  // The day after the last one would need a five-digit year, and the day before the first has no
  // year 1 or later. The int32 extremes check that converting a day number far outside the
  // calendar is refused too.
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
    // Refilled each time, because several rows in a run expect blanks and would otherwise pass on
    // what the previous row left.
    out = "????????";
    EXPECT_EQ(platform::dbf::write_date(platform::Date{r.jd}, out), r.ok) << r.jd;
    EXPECT_EQ(out, r.stored) << r.jd;
  }

  struct Case {
    std::string_view raw;
    Stored stored;
  };
  // Zeros and blanks, even mixed, mean no date. Anything else must be exactly eight digits naming
  // a real day: "20240229 " fails on its ninth character, and "19000229" because 1900 was not a
  // leap year.
  const Case cases[] = {
      {"20240229", Stored::Value},           {"        ", Stored::Blank},   {"00000000", Stored::Blank},
      {"\0\0\0\0\0\0\0\0"sv, Stored::Blank}, {"       0", Stored::Blank},   {"20230229", Stored::Garbage},
      {"20241301", Stored::Garbage},         {"24/01/20", Stored::Garbage}, {"2024022", Stored::Garbage},
      {"19000229", Stored::Garbage},         {"99991231", Stored::Value},   {"00010101", Stored::Value},
      {"20240200", Stored::Garbage},         {"0000000 ", Stored::Blank},   {"20240229 ", Stored::Garbage},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::dbf::read_date(c.raw).stored, c.stored) << '"' << c.raw << '"';
  EXPECT_EQ(platform::dbf::read_date("20240229").value, d);
}

// Blank and garbage both read as false, so a caller that must tell "not filled in" from "no" has
// to look at the stored state. '?' counts as not filled in.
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
  // The result is false only when something other than blanks was cut: "abcdef" loses its f, while
  // "abcde   " loses nothing. The cp437 text takes one byte per character, so three letters leave
  // room for two blanks.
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
// The rule written out the long way: the exact digits of v rounded half away from zero at the
// last decimal, as digits.
std::string rounded_by_text(Decimal v, int decimals) {
  // Serves as a second opinion on write_number by working on characters alone. With 2.675 at two
  // decimals, ip is "2" and fp is "675"; the third decimal is 5, so "267" becomes "268" and then
  // "2.68". The sign is set aside here and put back at the end, which makes the rounding go away
  // from zero on both sides.
  std::string s = platform::number_text::exact_text(v.abs());
  std::string ip = s.substr(0, s.find('.')), fp = s.find('.') == std::string::npos ? "" : s.substr(s.find('.') + 1);
  // One digit decides, since 5 or more at that place means at least half a unit. It has to be read
  // before the resize below cuts it off.
  bool up = fp.size() > static_cast<std::size_t>(decimals) && fp[static_cast<std::size_t>(decimals)] >= '5';
  fp.resize(static_cast<std::size_t>(decimals), '0');
  std::string digits = ip + fp;
  // Carries through trailing nines. For 9.995 the digits "999" turn into "000", i drops below 0
  // and a leading 1 gives "1000", which is split into "10.00".
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) digits.insert(digits.begin(), '1');
    else ++digits[static_cast<std::size_t>(i)];
  }
  std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  // With only zeros, find_first_not_of returns npos and min picks size - 1, so one zero remains in
  // front of the point.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  std::string text = whole + (decimals ? "." + digits.substr(digits.size() - static_cast<std::size_t>(decimals)) : "");
  // A value that rounds to zero loses its minus: -0.4 at no decimals is "0".
  bool zero = text.find_first_not_of("0.") == std::string::npos;
  return (v.negative() && !zero ? "-" : "") + text;
}
}  // namespace

TEST(NumberField, EveryPathRoundsTheExactDecimal) {
  // Values with few decimals (money, rates), halves and near-halves, large and small.
  for (int decimals = 0; decimals <= 4; ++decimals) {
    // Steps of 7 vary the last digit and the parity of k, so the scales produce real ties: 13 *
    // 0.125 is 1.625, which must become 1.63 at two decimals, and 13 * 0.0005 is 0.0065, which
    // must become 0.007 at three.
    for (long k = -20000; k <= 20000; k += 7) {
      for (Decimal scale : {1_dec, 0.001_dec, 0.0005_dec, 0.125_dec, 1234.5678_dec, 0.000001_dec, 3000000000_dec}) {
        Decimal v = Decimal(k) * scale;
        // Wide enough for every value here. The largest magnitude is 20000 * 3000000000, fourteen
        // digits, plus a sign, a point and four decimals. Overflow therefore cannot hide a
        // rounding error.
        std::string out(40, ' ');
        ASSERT_TRUE(platform::dbf::write_number(v, decimals, out)) << v;
        std::string text = out.substr(out.find_first_not_of(' '));
        // ASSERT stops at the first mismatch, where EXPECT could print one for each of some
        // 200,000 combinations.
        ASSERT_EQ(text, rounded_by_text(v, decimals)) << v << " with " << decimals;
      }
    }
  }
}
