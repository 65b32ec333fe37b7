// Numbers and their texts: every amount is the exact decimal it spells; computed amounts are
// rounded, cut and compared on their exact value, half away from zero.
#include "platform/values/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/dbf/field_codec.h"
#include "support/test_support.h"

namespace nt = platform::number_text;
using platform::Decimal;
using namespace platform::number_text::literals;

namespace {

// A number as the program reads a literal: exactly its digits.
Decimal literal(const std::string& text) { return nt::read_exact(text).value(); }

// n units of 10^-places as a plain decimal text ("-185.18").
std::string units(std::int64_t n, int places) {
  bool negative = n < 0;
  std::string d = std::to_string(negative ? -n : n);
  if (places > 0) {
    if (d.size() <= static_cast<std::size_t>(places)) d.insert(0, static_cast<std::size_t>(places) - d.size() + 1, '0');
    d.insert(d.size() - static_cast<std::size_t>(places), 1, '.');
  }
  return (negative ? "-" : "") + d;
}

std::string field(Decimal v, int width, int decimals) {
  std::string out(static_cast<std::size_t>(width), '?');
  platform::dbf::write_number(v, decimals, out);
  return out.substr(out.find_first_not_of(' '));
}

}  // namespace

// Every amount of 0.01 to 1999.99 times each rate, where the exact decimal product ends in a
// half at the place it is rounded to: the stored, shown and rounded results all go up in
// magnitude, for the amount and its negative, and the product is the exact decimal.
TEST(DecimalAmounts, HalvesOfAmountsTimesRatesRoundUpInMagnitude) {
  struct Rate {
    const char* text;
    std::int64_t units;
    int places;
  };
  const Rate rates[] = {{"0.15", 15, 2},   {"0.05", 5, 2},   {"0.25", 25, 2},    {"0.35", 35, 2},
                        {"0.45", 45, 2},   {"1.5", 15, 1},   {"2.5", 25, 1},     {"0.015", 15, 3},
                        {"0.125", 125, 3}, {"1.05", 105, 2}, {"0.0125", 125, 4}, {"12.5", 125, 1}};
  int halves = 0, wrong = 0;
  for (const Rate& rate : rates) {
    Decimal r = literal(rate.text);
    // The exact product has 2 + places decimals; it is rounded to 2.
    std::int64_t half = 5;
    for (int k = 1; k < rate.places; ++k) half *= 10;
    for (std::int64_t cents = 1; cents <= 199999; ++cents) {
      std::int64_t exact = cents * rate.units;  // in units of 10^-(2 + places)
      if (exact % (2 * half) != half) continue;
      ++halves;
      std::int64_t up = (exact + half) / (2 * half);  // cents, rounded up in magnitude
      for (int sign : {1, -1}) {
        Decimal amount = literal(units(sign * cents, 2));
        Decimal product = amount * r;
        std::string want = units(sign * up, 2);
        std::string stored = field(product, 12, 2);
        std::string shown;
        nt::append_fixed(shown, product, 2);
        Decimal rounded = product.rounded(2);
        bool ok = stored == want && shown == want && rounded == literal(want) &&
                  product == literal(units(sign * exact, 2 + rate.places));
        if (!ok && ++wrong <= 10)
          ADD_FAILURE() << units(sign * cents, 2) << " * " << rate.text << ": stored " << stored << ", shown " << shown
                        << ", rounded " << rounded << ", want " << want;
      }
    }
  }
  EXPECT_GT(halves, 10000);
  EXPECT_EQ(wrong, 0);
}

// Whole parts, remainders and comparisons work on the exact decimal.
TEST(DecimalAmounts, CutsAndComparisonsTakeTheExactDecimal) {
  EXPECT_EQ((19.99_dec * 100).truncated(), 1999);
  EXPECT_EQ((-0.57_dec * 100).truncated(), -57);
  EXPECT_EQ((1.1_dec * 3).truncated(), 3);
  EXPECT_EQ((2.9999_dec).truncated(), 2);
  EXPECT_EQ((-2.9999_dec).truncated(), -2);
  EXPECT_EQ(((10.10_dec - 10) * 100).truncated(), 10);
  EXPECT_EQ(((10.01_dec - 10) * 100).truncated(), 1);
  EXPECT_EQ(Decimal::of(false, 1, 300).truncated(), Decimal::of(false, 1, 300));
  EXPECT_EQ((Decimal(1) / 3 * 3).truncated(), 0) << "a third has 34 digits; three of them are below one";

  EXPECT_EQ(0.1_dec + 0.2_dec, 0.3_dec);
  EXPECT_EQ(1.50_dec, 1.5_dec);
  EXPECT_LT(185.17_dec, 1234.5_dec * 0.15_dec);
  EXPECT_LT(1.0_dec, 1.0000000000001_dec);
  EXPECT_LT(Decimal::of(true, 1, -300), Decimal());
  EXPECT_EQ(Decimal::of(true, 0, 0), Decimal()) << "minus zero is zero";
  EXPECT_GT(100.30_dec - 100.10_dec - 0.20_dec, -1);
  EXPECT_EQ(100.30_dec - 100.10_dec - 0.20_dec, 0);
  EXPECT_LT(999999999999999.9999_dec, 1000000000000000.0000_dec);
  EXPECT_LT(9999999999999999999_dec, 10000000000000000000_dec);

  EXPECT_EQ((0.3_dec).remainder(0.1_dec), 0);
  EXPECT_EQ(Decimal(-7).remainder(3), -1);  // the sign of the dividend, as "%" keeps it
  EXPECT_EQ((7.5_dec).remainder(-2), 1.5_dec);
  EXPECT_EQ(((10.10_dec - 10) * 100).remainder(10), 0);
  EXPECT_EQ(Decimal::of(false, 1, 300).remainder(7), 1) << "10^6 is 1 modulo 7, and so is 10^300";
}

// Texts of numbers: the exact decimal rounded half away from zero; nothing is shown that the
// number does not hold.
TEST(DecimalAmounts, TextsAreTheExactDecimalRoundedHalfAway) {
  struct Case {
    Decimal v;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {2.675_dec, 2, "2.68"},
      {1.005_dec, 2, "1.01"},
      {-2.5_dec, 0, "-3"},
      {0.5_dec, 0, "1"},
      {0.49999999999999999_dec, 0, "0"},
      {-0.001_dec, 2, "0.00"},
      {9.995_dec, 2, "10.00"},
      {0.1_dec + 0.2_dec, 17, "0.30000000000000000"},
      {Decimal::of(false, 1, 21), 0, "1000000000000000000000"},
      {123456789.123456789_dec, 6, "123456789.123457"},
      {1234.5_dec * 0.15_dec, 3, "185.175"},
      {Decimal(1) / 3, 20, "0.33333333333333333333"},
      {Decimal(2) / 3, 30, "0.666666666666666666666666666667"},
      {1234567890123456.7895_dec, 3, "1234567890123456.790"},
      {(5363.82_dec - 5089.72_dec) * 0.15_dec, 2, "41.12"},
  };
  for (const Case& c : cases) {
    std::string s;
    nt::append_fixed(s, c.v, c.decimals);
    EXPECT_EQ(s, c.text) << c.v;
  }
  EXPECT_EQ(Decimal(1234).rounded(-2), 1200);
  EXPECT_EQ(Decimal(1250).rounded(-2), 1300);
  EXPECT_EQ(Decimal(-1250).rounded(-2), -1300);
  EXPECT_EQ(Decimal(49).rounded(-2), 0);
  EXPECT_EQ((0.995_dec).rounded(2), 1);
  EXPECT_EQ((50.05_dec - 50).rounded(1), 0.1_dec);

  struct Exact {
    Decimal v;
    const char* text;
  };
  const Exact exact[] = {{0.1_dec + 0.2_dec, "0.3"},
                         {-0.015_dec, "-0.015"},
                         {1.50_dec, "1.5"},
                         {Decimal(), "0"},
                         {Decimal::of(false, 12, 3), "12000"},
                         {1234567890123456_dec, "1234567890123456"}};
  for (const Exact& e : exact) EXPECT_EQ(nt::exact_text(e.v), e.text);
}

// Texts read back as the decimals they spell, of any width the fields have.
TEST(DecimalAmounts, TextsReadAsTheDecimalsTheySpell) {
  for (const char* t : {"999999999999.9999", "123456789012.3456", "1234567890123456", "-99999999999999.9999",
                        "9999999999999999999", "0.0000000000000000001", "1234567890123456789012345678901234"}) {
    std::optional<Decimal> d = nt::read_exact(t);
    ASSERT_TRUE(d) << t;
    std::string s = nt::exact_text(*d);
    EXPECT_EQ(s, t);
  }
  EXPECT_EQ(nt::read_exact("1.5e3"), Decimal(1500));
  EXPECT_EQ(nt::read_exact("-.5"), -0.5_dec);
  EXPECT_FALSE(nt::read_exact("1e400")) << "beyond the runtime's range";
  EXPECT_FALSE(nt::read_exact("1.2.3"));
  EXPECT_FALSE(nt::read_exact(""));
  platform::Number v = nt::parse_val("  -12.3400abc");
  EXPECT_EQ(v.value, -12.34_dec);
  EXPECT_EQ(v.decimals, 4);
}

// A field's bytes for v as a model on its exact text: rounded half away from zero, right-aligned,
// ".50" for a number below one one byte too wide, else asterisks (and false).
std::pair<std::string, bool> field_model(Decimal v, int decimals, std::size_t width) {
  std::string text = nt::exact_text(v.abs());
  std::size_t point = text.find('.');
  std::string whole = text.substr(0, point), fraction = point == std::string::npos ? "" : text.substr(point + 1);
  std::string digits = whole + fraction.substr(0, std::min<std::size_t>(fraction.size(), static_cast<std::size_t>(decimals)));
  digits.append(static_cast<std::size_t>(decimals) - (digits.size() - whole.size()), '0');
  if (fraction.size() > static_cast<std::size_t>(decimals) && fraction[static_cast<std::size_t>(decimals)] >= '5') {
    std::size_t k = digits.size();
    while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
    if (k == 0) digits.insert(0, "1");
    else ++digits[k - 1];
  }
  std::string int_part = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  int_part.erase(0, std::min(int_part.find_first_not_of('0'), int_part.size() - 1));
  bool negative = v.negative() && digits.find_first_not_of('0') != std::string::npos;
  std::string out = (negative ? "-" : "") + int_part;
  if (decimals > 0) out += "." + digits.substr(digits.size() - static_cast<std::size_t>(decimals));
  if (out.size() > width && decimals > 0 && int_part == "0" && out.size() - 1 <= width) out.erase(negative ? 1 : 0, 1);
  if (out.size() > width) return {std::string(width, '*'), false};
  return {std::string(width - out.size(), ' ') + out, true};
}

// The field writer places amounts of a 64-bit coefficient directly and every other number by
// its digits: both as the exact value rounded gives, at the edges of 19 digits and of the field.
TEST(DecimalAmounts, FieldBytesAreTheExactValueRoundedAndPlaced) {
  const std::uint64_t coefficients[] = {0,
                                        1,
                                        5,
                                        49,
                                        50,
                                        95,
                                        995,
                                        123456,
                                        999999999,
                                        1000000000000000000ULL,
                                        9999999999999999999ULL,
                                        10000000000000000000ULL,
                                        18446744073709551615ULL};
  int checked = 0;
  for (std::uint64_t c : coefficients)
    for (int e = -24; e <= 4; ++e)
      for (bool negative : {false, true})
        for (int decimals : {0, 1, 2, 4, 18, 19, 20})
          for (std::size_t width : {1, 3, 4, 8, 12, 20, 24, 30}) {
            Decimal v = Decimal::of(negative, c, e);
            std::string out(width, '?');
            bool fits = platform::dbf::write_number(v, decimals, out);
            auto [want, want_fits] = field_model(v, decimals, width);
            ASSERT_EQ(out, want) << nt::exact_text(v) << " to " << decimals << " in " << width;
            ASSERT_EQ(fits, want_fits) << nt::exact_text(v) << " to " << decimals << " in " << width;
            ++checked;
          }
  // Beyond 64 bits of coefficient.
  for (Decimal v : {Decimal(2) / 3, -(Decimal(1) / 7), literal("1234567890123456789012.345678901234")})
    for (int decimals : {0, 2, 12, 25})
      for (std::size_t width : {8, 30, 40}) {
        std::string out(width, '?');
        bool fits = platform::dbf::write_number(v, decimals, out);
        auto [want, want_fits] = field_model(v, decimals, width);
        EXPECT_EQ(out, want) << nt::exact_text(v) << " to " << decimals << " in " << width;
        EXPECT_EQ(fits, want_fits);
      }
  EXPECT_GT(checked, 1000);
}

// VAL reads a text of up to 19 digits in 64 bits and a longer one by its digits: both the
// decimal the digits spell, with the places typed.
TEST(DecimalAmounts, ValReadsTheDecimalOfItsDigitsAtAnyLength) {
  struct Case {
    const char* text;
    const char* value;  // exactly, as read_exact reads it
    int decimals;
  };
  const Case cases[] = {
      {"12/2019", "12", 0},
      {"  -0012.50x", "-12.5", 2},
      {"0.00", "0", 2},
      {"-0", "0", 0},
      {".5", "0.5", 1},
      {"+7.", "7", 0},
      {"", "0", 0},
      {"1234567890123456789", "1234567890123456789", 0},
      {"12345678901234567890", "12345678901234567890", 0},
      {"123456789.0123456789", "123456789.0123456789", 10},
      {"0000000000000000000001", "1", 0},
      {"1234567890123456789012345678901234567", "1234567890123456789012345678901235000", 0},
      {"99999999999999999999999999999999999", "100000000000000000000000000000000000", 0},
  };
  for (const Case& c : cases) {
    platform::Number n = nt::parse_val(c.text);
    EXPECT_EQ(n.value, literal(c.value)) << c.text;
    EXPECT_EQ(n.decimals, c.decimals) << c.text;
  }
}

// The program's number texts in templates: digits, separators between digits only, the sign
// right before the number, asterisks when it does not fit.
TEST(DecimalAmounts, TemplatesPlaceDigitsSignAndSeparators) {
  struct Case {
    Decimal v;
    const char* tmpl;
    bool european;
    const char* text;
  };
  const Case cases[] = {
      {2.675_dec, "9.99", false, "2.68"},
      {1.005_dec, "9.99", false, "1.01"},
      {12.5_dec, "999.99", false, " 12.50"},
      {12.5_dec, "999.99", true, " 12,50"},
      {-185.18_dec, "999,999.99", false, "   -185.18"},
      {-1234.5_dec, "999,999.99", false, " -1,234.50"},
      {1234.5_dec, "999,999.99", true, "  1.234,50"},
      {-123.5_dec, "999.99", false, "***.**"},
      {0.5_dec, ".99", false, ".50"},
      {5_dec, "***9", false, "***5"},
      {1234.5_dec * 0.15_dec, "9999.99", false, " 185.18"},
  };
  for (const Case& c : cases) {
    std::string out;
    nt::in_template(out, c.v, c.tmpl, c.european);
    EXPECT_EQ(out, c.text) << c.v << " in " << c.tmpl;
  }
}
