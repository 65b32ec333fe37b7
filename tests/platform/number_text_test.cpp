// Numbers and their texts: every computed amount is rounded, cut and compared as the decimal
// it stands for, half away from zero, whichever way the binary product fell.
#include "platform/values/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/dbf/field_codec.h"

namespace nt = platform::number_text;

namespace {

// A number as the program reads a literal: exactly its digits.
double literal(const std::string& text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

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

std::string field(double v, int width, int decimals) {
  std::string out(static_cast<std::size_t>(width), '?');
  platform::dbf::write_number(v, decimals, out);
  return out.substr(out.find_first_not_of(' '));
}

}  // namespace

// Every amount of 0.01 to 1999.99 times each rate, where the exact decimal product ends in a
// half at the place it is rounded to: the stored, shown and rounded results all go up in
// magnitude, for the amount and its negative, and the product equals the decimal it stands
// for.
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
    double r = literal(rate.text);
    // The exact product has 2 + places decimals; it is rounded to 2.
    std::int64_t half = 5;
    for (int k = 1; k < rate.places; ++k) half *= 10;
    for (std::int64_t cents = 1; cents <= 199999; ++cents) {
      std::int64_t exact = cents * rate.units;  // in units of 10^-(2 + places)
      if (exact % (2 * half) != half) continue;
      ++halves;
      std::int64_t up = (exact + half) / (2 * half);  // cents, rounded up in magnitude
      for (int sign : {1, -1}) {
        double amount = literal(units(sign * cents, 2));
        double product = amount * r;
        std::string want = units(sign * up, 2);
        std::string stored = field(product, 12, 2);
        std::string shown;
        nt::append_fixed(shown, product, 2);
        double rounded = nt::round_to(product, 2);
        bool ok = stored == want && shown == want && rounded == literal(want) &&
                  nt::compare(product, literal(units(sign * exact, 2 + rate.places))) == 0;
        if (!ok && ++wrong <= 10)
          ADD_FAILURE() << units(sign * cents, 2) << " * " << rate.text << ": stored " << stored << ", shown " << shown
                        << ", rounded " << rounded << ", want " << want;
      }
    }
  }
  EXPECT_GT(halves, 10000);
  EXPECT_EQ(wrong, 0);
}

// Whole parts, remainders and comparisons look at the decimal too; what is plainly not near
// a decimal boundary keeps its binary answer.
TEST(DecimalAmounts, CutsAndComparisonsTakeTheDecimal) {
  EXPECT_EQ(nt::whole_part(19.99 * 100), 1999);
  EXPECT_EQ(nt::whole_part(0.57 * 100), 57);
  EXPECT_EQ(nt::whole_part(-0.57 * 100), -57);
  EXPECT_EQ(nt::whole_part(1.1 * 3), 3);  // 3.3000000000000003
  EXPECT_EQ(nt::whole_part(2.9999), 2);
  EXPECT_EQ(nt::whole_part(-2.9999), -2);
  EXPECT_EQ(nt::whole_part(1e300), 1e300);
  for (int cents = 0; cents < 100000; ++cents) {
    double amount = literal(units(cents, 2));
    ASSERT_EQ(nt::whole_part(amount * 100), cents) << units(cents, 2);
  }

  EXPECT_EQ(nt::compare(0.1 + 0.2, 0.3), 0);
  EXPECT_EQ(nt::compare(0.3, 0.1 + 0.2), 0);
  EXPECT_EQ(nt::compare(1234.5 * 0.15, 185.175), 0);
  EXPECT_EQ(nt::compare(185.17, 1234.5 * 0.15), -1);
  EXPECT_EQ(nt::compare(1.0, 1.0 + 1e-13), -1);  // 1.0000000000001 is a decimal of its own
  EXPECT_EQ(nt::compare(-1e-300, 0.0), -1);
  EXPECT_EQ(nt::compare(2.0, 1.0), 1);

  EXPECT_EQ(nt::remainder_of(0.3, 0.1), 0);
  EXPECT_EQ(nt::remainder_of(-7, 3), -1);  // the sign of the dividend, as "%" keeps it
  EXPECT_EQ(nt::remainder_of(7.5, -2), 1.5);
  EXPECT_EQ(nt::remainder_of(1999.99 * 100, 7), literal("199999") - 7 * 28571);
  EXPECT_EQ(nt::remainder_of(1e300, 7), std::fmod(1e300, 7));  // past 18 digits: the binary remainder
}

// Texts of numbers: the decimal taken to 15 significant digits, then rounded half away from
// zero; nothing is shown that the number does not hold.
TEST(DecimalAmounts, TextsAreTheDecimalRoundedHalfAway) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {2.675, 2, "2.68"},
      {1.005, 2, "1.01"},
      {-2.5, 0, "-3"},
      {0.5, 0, "1"},
      {0.49999999999999994, 0, "1"} /* its decimal is 0.5 */,
      {-0.001, 2, "0.00"},
      {9.995, 2, "10.00"},
      {0.1 + 0.2, 17, "0.30000000000000000"},
      {1e21, 0, "1000000000000000000000"},
      {123456789.123456789, 6, "123456789.123457"},
      {5e-324, 3, "0.000"},
      {1234.5 * 0.15, 3, "185.175"},
      {1.0 / 3, 20, "0.33333333333333300000"},
  };
  for (const Case& c : cases) {
    std::string s;
    nt::append_fixed(s, c.v, c.decimals);
    EXPECT_EQ(s, c.text) << c.v;
  }
  EXPECT_EQ(nt::round_to(1234, -2), 1200);
  EXPECT_EQ(nt::round_to(1250, -2), 1300);
  EXPECT_EQ(nt::round_to(-1250, -2), -1300);
  EXPECT_EQ(nt::round_to(49, -2), 0);
  EXPECT_EQ(nt::round_to(0.995, 2), 1);
  EXPECT_EQ(nt::decimal_value(0.1 + 0.2), 0.3);
  EXPECT_EQ(nt::decimal_value(-(0.1 + 0.2)), -0.3);
}

// The program's number texts in templates: digits, separators between digits only, the sign
// right before the number, asterisks when it does not fit.
TEST(DecimalAmounts, TemplatesPlaceDigitsSignAndSeparators) {
  struct Case {
    double v;
    const char* tmpl;
    bool european;
    const char* text;
  };
  const Case cases[] = {
      {2.675, "9.99", false, "2.68"},
      {1.005, "9.99", false, "1.01"},
      {12.5, "999.99", false, " 12.50"},
      {12.5, "999.99", true, " 12,50"},
      {-185.18, "999,999.99", false, "   -185.18"},
      {-1234.5, "999,999.99", false, " -1,234.50"},
      {1234.5, "999,999.99", true, "  1.234,50"},
      {-123.5, "999.99", false, "***.**"},
      {0.5, ".99", false, ".50"},
      {5, "***9", false, "***5"},
      {1234.5 * 0.15, "9999.99", false, " 185.18"},
  };
  for (const Case& c : cases) {
    std::string out;
    nt::in_template(out, c.v, c.tmpl, c.european);
    EXPECT_EQ(out, c.text) << c.v << " in " << c.tmpl;
  }
}
