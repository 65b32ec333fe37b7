/*
 * Does the number work that the inline operators of the class leave over, and the rounding,
 * comparison and remainder. Most operations first ask small() for 64-bit coefficients, bring them
 * to one unit and compute in 128-bit whole numbers; when the parts or the result do not fit, the
 * same operands go to the decimal library through raw() and back(). Both ways must agree in value,
 * since the size of the operands alone picks between them. The status flags are local to each call
 * and are not read.
 */
#include "platform/values/decimal.h"

#include <limits>

// The library's variant with the rounding mode and the status flags as arguments.
#define DECIMAL_CALL_BY_REFERENCE 0
// These must stand before the library's headers, whose prototypes depend on them; the calls below
// pass kRounding and &f as arguments.
#define DECIMAL_GLOBAL_ROUNDING 0
#define DECIMAL_GLOBAL_EXCEPTION_FLAGS 0
extern "C" {
#include <bid_conf.h>
#include <bid_functions.h>
}

namespace platform {

namespace {

using u128 = Coefficient;
__extension__ typedef __int128 s128;

// Ties go away from zero: the runtime's rounding, for every inexact result as well.
constexpr unsigned kRounding = BID_ROUNDING_TIES_AWAY;


// 10^34: no coefficient reaches it.
constexpr u128 kCoefficientLimit = static_cast<u128>(100000000000000000ULL) * 100000000000000000ULL;

constexpr int kMinExponent = -6176;
// With kBias added the exponents run from 0 to 12287, whose two top bits are never both set, so no
// valid exponent looks like the kLong form.
constexpr int kMaxExponent = 6111;

BID_UINT128 raw(Decimal d) {
  BID_UINT128 r;
  r.w[0] = d.low_bits();
  r.w[1] = d.high_bits();
  return r;
}
Decimal back(BID_UINT128 r) { return Decimal::from_bits(r.w[1], r.w[0]); }

}  // namespace

// Checks nothing: the caller keeps the coefficient below 10^34, which fits 113 bits and so stays
// under the exponent field at bit 49, and the exponent in range.
Decimal Decimal::of_wide(bool negative, Coefficient coefficient, int exponent) {
  Decimal d;
  d.hi_ = (negative ? kSign : 0) | (static_cast<std::uint64_t>(exponent + kBias) << 49) |
          static_cast<std::uint64_t>(coefficient >> 64);
  d.lo_ = static_cast<std::uint64_t>(coefficient);
  return d;
}

Coefficient Decimal::coefficient() const {
  if ((hi_ & kLong) == kLong) return 0;  // infinity, NaN, or a coefficient beyond 34 digits: zero
  return (static_cast<u128>(hi_ & kHighCoefficient) << 64) | lo_;
}

int Decimal::exponent() const {
  if ((hi_ & kLong) == kLong) return static_cast<int>((hi_ >> 47) & 0x3FFF) - kBias;
  return static_cast<int>((hi_ >> 49) & 0x3FFF) - kBias;
}

// finite() is needed because coefficient() gives 0 for infinity and NaN too.
bool Decimal::is_zero() const { return finite() && coefficient() == 0; }

bool Decimal::wide_in_range() const {
  if (!finite()) return false;
  if (exponent() + 34 < 308) return true;
  // A high exponent alone proves nothing: 1 * 10^300 fails the quick test (334) yet lies below the
  // limit.
  static const Decimal kLimit = Decimal::of(false, 1, 308);
  return abs() < kLimit;
}

Decimal Decimal::add_wide(Decimal a, Decimal b) {
  std::uint64_t ca, cb;
  int ea, eb;
  if (a.small(ca, ea) && b.small(cb, eb)) {
    int e = ea < eb ? ea : eb;
    int da = ea - e, db = eb - e;
    if (da <= 15 && db <= 15) {
      // Both on the finer of their units: at most 34 digits each, so nothing is lost.
      s128 x = static_cast<s128>(static_cast<u128>(ca) * Decimal::kTens[da]);
      s128 y = static_cast<s128>(static_cast<u128>(cb) * Decimal::kTens[db]);
      s128 r = (a.negative() ? -x : x) + (b.negative() ? -y : y);
      // A zero sum is negative only when both operands are: 5 + -5 gives plain zero.
      bool neg = r < 0 || (r == 0 && a.negative() && b.negative());
      u128 m = static_cast<u128>(r < 0 ? -r : r);
      // A 64-bit coefficient times 10^15 can reach about 1.8 * 10^34, so the sum may need 35
      // digits; the library then rounds it.
      if (m < kCoefficientLimit) return Decimal::of_wide(neg, m, e);
    }
  }
  _IDEC_flags f = 0;
  return back(bid128_add(raw(a), raw(b), kRounding, &f));
}

Decimal Decimal::multiply_wide(Decimal a, Decimal b) {
  std::uint64_t ca, cb;
  int ea, eb;
  if (a.small(ca, ea) && b.small(cb, eb)) {
    // Two 64-bit factors cannot overflow 128 bits, so only the 34-digit limit and the exponent
    // need a test.
    u128 m = static_cast<u128>(ca) * cb;
    int e = ea + eb;
    if (m < kCoefficientLimit && e >= kMinExponent && e <= kMaxExponent)
      return Decimal::of_wide(a.negative() != b.negative(), m, e);
  }
  _IDEC_flags f = 0;
  return back(bid128_mul(raw(a), raw(b), kRounding, &f));
}

Decimal operator/(Decimal a, Decimal b) {
  std::uint64_t ca, cb;
  int ea, eb;
  // A zero divisor must stay out of this branch: halving g would never end on 0.
  if (a.small(ca, ea) && b.small(cb, eb) && cb != 0) {
    // A quotient that ends (the divisor's factors other than 2 and 5 divide the dividend)
    // is exact: ca / (g * 2^twos * 5^fives) = (ca / g) * 5^twos * 2^fives / 10^(twos + fives).
    std::uint64_t g = cb;
    int twos = 0, fives = 0;
    while ((g & 1) == 0) g >>= 1, ++twos;
    while (g % 5 == 0) g /= 5, ++fives;
    // 3 / 6 leaves g = 3 and twos = 1, so q = 1 * 5 and e = -1: 0.5. For 1 / 3, g = 3 does not
    // divide 1 and the library rounds. The quotient may keep trailing zeros: 7.50 / 2.5 gives
    // 3.000.
    if (ca % g == 0) {
      u128 q = ca / g;
      bool fits = true;
      // Each product starts below 10^34, so it cannot overflow before the test stops the loop.
      for (int i = 0; i < twos && fits; ++i) fits = (q *= 5) < kCoefficientLimit;
      for (int i = 0; i < fives && fits; ++i) fits = (q *= 2) < kCoefficientLimit;
      int e = ea - eb - twos - fives;
      if (fits && e >= kMinExponent && e <= kMaxExponent) return Decimal::of_wide(a.negative() != b.negative(), q, e);
    }
  }
  _IDEC_flags f = 0;
  return back(bid128_div(raw(a), raw(b), kRounding, &f));
}

std::strong_ordering operator<=>(Decimal a, Decimal b) {
  std::uint64_t ca, cb;
  int ea, eb;
  if (a.small(ca, ea) && b.small(cb, eb)) {
    int e = ea < eb ? ea : eb;
    int da = ea - e, db = eb - e;
    // 18 is the most a signed 128-bit number allows: 2^64 * 10^18 is about 1.8 * 10^37, while
    // 10^19 would pass its top of about 1.7 * 10^38.
    if (da <= 18 && db <= 18) {
      s128 x = static_cast<s128>(static_cast<u128>(ca) * Decimal::kTens[da]);
      s128 y = static_cast<s128>(static_cast<u128>(cb) * Decimal::kTens[db]);
      if (a.negative()) x = -x;
      if (b.negative()) y = -y;
      return x <=> y;
    }
  }
  _IDEC_flags f = 0;
  if (bid128_quiet_equal(raw(a), raw(b), &f)) return std::strong_ordering::equal;
  return bid128_quiet_less(raw(a), raw(b), &f) ? std::strong_ordering::less : std::strong_ordering::greater;
}

Decimal Decimal::rounded(int places) const {
  int target = -places;
  if (!finite() || exponent() >= target) return *this;  // no digits beyond those places
  std::uint64_t c;
  int e;
  if (small(c, e)) {
    int k = target - e;
    // A 64-bit coefficient is below 2 * 10^19, less than half of 10^20, so it rounds to zero.
    if (k > 19) return of(negative(), 0, target);
    std::uint64_t unit = Decimal::kTens[k];
    std::uint64_t q = c / unit, r = c % unit;
    // Written without 2 * r, which could overflow 64 bits when unit is 10^19. 2.345 to two places:
    // q = 234, r = 5, 5 >= 5, so 2.35.
    if (r >= unit - r) ++q;  // half away from zero
    return of(negative(), q, target);
  }
  _IDEC_flags f = 0;
  // The second operand lends only its exponent, the place to round to.
  return back(bid128_quantize(raw(*this), raw(of(false, 1, target)), kRounding, &f));
}

Decimal Decimal::truncated() const {
  if (!finite() || exponent() >= 0) return *this;
  std::uint64_t c;
  int e;
  // Past 19 decimals a 64-bit coefficient is below one, and the table of tens ends there.
  if (small(c, e)) return of(negative(), -e > 19 ? 0 : c / Decimal::kTens[-e], 0);
  _IDEC_flags f = 0;
  return back(bid128_round_integral_zero(raw(*this), &f));
}

bool Decimal::whole() const {
  if (!finite()) return false;
  if (exponent() >= 0) return true;
  std::uint64_t c;
  int e;
  // 4.50 leaves 450 % 100 = 50 and has a fraction; 4.00 leaves 0 and is whole.
  if (small(c, e)) return -e > 19 ? c == 0 : c % Decimal::kTens[-e] == 0;
  return truncated() == *this;
}

long long Decimal::to_integer() const {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  std::uint64_t c;
  int e;
  if (small(c, e) && e <= 0) {
    std::uint64_t w = -e > 19 ? 0 : c / Decimal::kTens[-e];
    if (w <= static_cast<std::uint64_t>(kMax)) return negative() ? -static_cast<long long>(w) : static_cast<long long>(w);
  }
  // The limits are symmetric: the lowest result is -kMax, one above the smallest long long.
  static const Decimal kTop = Decimal(kMax), kBottom = -Decimal(kMax);
  Decimal t = truncated();
  // Infinity and NaN give the limit of their sign, before any comparison with them counts.
  if (!finite() || t > kTop) return negative() ? -kMax : kMax;
  if (t < kBottom) return -kMax;
  if (t.small(c, e) && e >= 0 && e <= 19) {
    // t is within the limits here, so the product fits 64 bits and the cast keeps it.
    u128 m = static_cast<u128>(c) * Decimal::kTens[e];
    auto v = static_cast<long long>(m);
    return t.negative() ? -v : v;
  }
  _IDEC_flags f = 0;
  return bid128_to_int64_int(raw(t), &f);
}

Decimal Decimal::remainder(Decimal d) const {
  std::uint64_t ca, cb;
  int ea, eb;
  if (small(ca, ea) && d.small(cb, eb) && cb != 0) {
    int e = ea < eb ? ea : eb;
    int da = ea - e, db = eb - e;
    // Unsigned 128 bits hold 2^64 * 10^19, so one more place is allowed than in the comparison.
    // -7.5 by 2 becomes 75 % 20 = 15 in tenths: -1.5, with the sign of the dividend.
    if (da <= 19 && db <= 19) {
      u128 x = static_cast<u128>(ca) * Decimal::kTens[da];
      u128 y = static_cast<u128>(cb) * Decimal::kTens[db];
      u128 r = x % y;
      if (r < kCoefficientLimit) return of_wide(negative(), r, e);
    }
  }
  _IDEC_flags f = 0;
  return back(bid128_fmod(raw(*this), raw(d), &f));
}

Decimal Decimal::power(Decimal y) const {
  _IDEC_flags f = 0;
  return back(bid128_pow(raw(*this), raw(y), kRounding, &f));
}

// A bad argument shows only in the result: the root of a negative number is NaN, which finite()
// tells.
Decimal Decimal::square_root() const {
  _IDEC_flags f = 0;
  return back(bid128_sqrt(raw(*this), kRounding, &f));
}

// The format reaches far beyond 10^308, so a large result can be finite and still fail in_range().
Decimal Decimal::natural_exp() const {
  _IDEC_flags f = 0;
  return back(bid128_exp(raw(*this), kRounding, &f));
}

// The logarithm of zero is negative infinity, and that of a negative number NaN.
Decimal Decimal::natural_log() const {
  _IDEC_flags f = 0;
  return back(bid128_log(raw(*this), kRounding, &f));
}

}  // namespace platform
