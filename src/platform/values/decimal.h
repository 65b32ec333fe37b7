// The runtime's number: an exact decimal of up to 34 significant digits (the IEEE 754
// decimal128 format). Literals, stored field values and VAL are the decimals they spell;
// addition, subtraction and multiplication are exact while the result has 34 digits or
// fewer, and division and the functions give 34 significant digits. Every rounding to a
// number of places is half away from zero, on the exact value. Texts of numbers are the
// number-text module's (number_text.h).
//
// The common amounts (a coefficient of up to 19 digits) are worked here on whole numbers;
// the rest goes to the decimal library, with the rounding mode and the status flags passed
// on each call, so that no state is shared between threads.
#pragma once

#include <compare>
#include <cstdint>

namespace platform {

// A coefficient of up to 34 digits.
__extension__ typedef unsigned __int128 Coefficient;

class Decimal {
 public:
  // The powers of ten a 64-bit coefficient reaches.
  static constexpr std::uint64_t kTens[20] = {1ULL,
                                              10ULL,
                                              100ULL,
                                              1000ULL,
                                              10000ULL,
                                              100000ULL,
                                              1000000ULL,
                                              10000000ULL,
                                              100000000ULL,
                                              1000000000ULL,
                                              10000000000ULL,
                                              100000000000ULL,
                                              1000000000000ULL,
                                              10000000000000ULL,
                                              100000000000000ULL,
                                              1000000000000000ULL,
                                              10000000000000000ULL,
                                              100000000000000000ULL,
                                              1000000000000000000ULL,
                                              10000000000000000000ULL};

  // Zero, with no decimals.
  constexpr Decimal() = default;
  constexpr Decimal(int v) : Decimal(static_cast<long long>(v)) {}   // NOLINT: whole numbers convert freely
  constexpr Decimal(long v) : Decimal(static_cast<long long>(v)) {}  // NOLINT
  constexpr Decimal(long long v)                                     // NOLINT
      : hi_((v < 0 ? kSign : 0) | kZeroExponent), lo_(v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v)) {
  }

  // (-1)^negative * coefficient * 10^exponent, exactly; exponent within -6176..6111.
  static constexpr Decimal of(bool negative, std::uint64_t coefficient, int exponent) {
    Decimal d;
    d.hi_ = (negative ? kSign : 0) | (static_cast<std::uint64_t>(exponent + kBias) << 49);
    d.lo_ = coefficient;
    return d;
  }
  // The same with a coefficient of up to 34 digits.
  static Decimal of_wide(bool negative, Coefficient coefficient, int exponent);
  // The encoding's two 64-bit halves, high first.
  static constexpr Decimal from_bits(std::uint64_t hi, std::uint64_t lo) {
    Decimal d;
    d.hi_ = hi;
    d.lo_ = lo;
    return d;
  }
  std::uint64_t high_bits() const { return hi_; }
  std::uint64_t low_bits() const { return lo_; }

  bool negative() const { return (hi_ & kSign) != 0; }
  bool finite() const { return (hi_ & kSpecial) != kSpecial; }
  bool is_zero() const;
  // Finite and below 10^308 in magnitude: the numbers the runtime holds; beyond is its
  // numeric overflow.
  bool in_range() const {
    // Up to 34 digits below 10^(exponent + 34): the exponent alone settles the common case.
    if ((hi_ & kLong) != kLong && static_cast<int>((hi_ >> 49) & 0x3FFF) - kBias + 34 < 308) return true;
    return wide_in_range();
  }
  // The coefficient and the power of ten of a finite number (the coefficient may have up
  // to 34 digits).
  Coefficient coefficient() const;
  int exponent() const;
  // True when the coefficient fits 64 bits (every stored amount): its parts then.
  bool small(std::uint64_t& coefficient, int& exponent) const {
    if ((hi_ & kLong) == kLong || (hi_ & kHighCoefficient) != 0) return false;
    coefficient = lo_;
    exponent = static_cast<int>((hi_ >> 49) & 0x3FFF) - kBias;
    return true;
  }

  Decimal operator-() const { return from_bits(hi_ ^ kSign, lo_); }
  Decimal abs() const { return from_bits(hi_ & ~kSign, lo_); }
  friend Decimal operator+(Decimal a, Decimal b) {
    std::uint64_t ca, cb;
    int ea, eb;
    if (a.small(ca, ea) && b.small(cb, eb)) {
      // Amounts in the same unit, or brought to it in 64 bits: whole-number arithmetic.
      if (ea > eb && ea - eb < 20 && !__builtin_mul_overflow(ca, kTens[ea - eb], &ca)) ea = eb;
      if (eb > ea && eb - ea < 20 && !__builtin_mul_overflow(cb, kTens[eb - ea], &cb)) eb = ea;
      if (ea == eb) {
        bool na = a.negative(), nb = b.negative();
        std::uint64_t s;
        if (na == nb && !__builtin_add_overflow(ca, cb, &s)) return of(na, s, ea);
        if (na != nb) return ca >= cb ? of(na && ca != cb, ca - cb, ea) : of(nb, cb - ca, ea);
      }
    }
    return add_wide(a, b);
  }
  friend Decimal operator-(Decimal a, Decimal b) { return a + -b; }
  friend Decimal operator*(Decimal a, Decimal b) {
    std::uint64_t ca, cb, m;
    int ea, eb;
    if (a.small(ca, ea) && b.small(cb, eb) && !__builtin_mul_overflow(ca, cb, &m) && ea + eb >= -kBias && ea + eb <= 6111)
      return of(a.negative() != b.negative(), m, ea + eb);
    return multiply_wide(a, b);
  }
  // To 34 significant digits; b must not be zero.
  friend Decimal operator/(Decimal a, Decimal b);
  Decimal& operator+=(Decimal b) { return *this = *this + b; }
  Decimal& operator-=(Decimal b) { return *this = *this - b; }
  Decimal& operator*=(Decimal b) { return *this = *this * b; }

  // Exact comparison by value: 1.5 and 1.50 are equal.
  friend std::strong_ordering operator<=>(Decimal a, Decimal b);
  friend bool operator==(Decimal a, Decimal b) { return (a <=> b) == 0; }

  // Rounded to `places` decimals (negative: to tens, hundreds, ...), half away from zero.
  Decimal rounded(int places) const;
  // The whole part, towards zero.
  Decimal truncated() const;
  // True when the number has no fraction.
  bool whole() const;
  // The whole part as a whole number, held to the range of 64 bits.
  long long to_integer() const;
  // The remainder of this divided by d (not zero), exact, with the sign of this.
  Decimal remainder(Decimal d) const;

  // To 34 significant digits.
  Decimal power(Decimal y) const;
  Decimal square_root() const;
  Decimal natural_exp() const;
  Decimal natural_log() const;

 private:
  bool wide_in_range() const;
  static Decimal add_wide(Decimal a, Decimal b);
  static Decimal multiply_wide(Decimal a, Decimal b);

  static constexpr std::uint64_t kSign = 0x8000000000000000ULL;
  static constexpr std::uint64_t kLong = 0x6000000000000000ULL;     // the other coefficient form
  static constexpr std::uint64_t kSpecial = 0x7800000000000000ULL;  // infinity or NaN
  static constexpr std::uint64_t kHighCoefficient = 0x0001FFFFFFFFFFFFULL;
  static constexpr int kBias = 6176;
  static constexpr std::uint64_t kZeroExponent = static_cast<std::uint64_t>(kBias) << 49;

  std::uint64_t hi_ = kZeroExponent;
  std::uint64_t lo_ = 0;
};

}  // namespace platform
