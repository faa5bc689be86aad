// Number field conversion: the decimal text of a register field to the
// nearest double.
//
// The syntax is read here byte by byte and depends on no locale. The digits
// and the power of ten that the reading gives are turned into a double in one
// of two ways: when the significand and the power of ten are both exact
// doubles, by one correctly rounded multiply or divide; otherwise by
// std::from_chars on a normalized text "<digits>e<exponent>". Overflow and
// values below the smallest subnormal are settled before either, so that the
// result never depends on what the library does at the ends of the range.
#include "number_conversion.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// Significant digits that take part; further ones count as zeros.
// 10^18 - 1 fits a 64-bit unsigned integer.
constexpr int kMaxDigits = 18;

// The explicit exponent stops growing here. The mantissa moves the decimal
// point by at most one place per character of the text, far less than this,
// so a capped exponent lies beyond the range of a double either way.
constexpr std::int64_t kExponentCap = 100'000'000'000'000'000;  // 10^17

constexpr std::uint64_t kPowersOfTenInt[] = {
    1u,
    10u,
    100u,
    1'000u,
    10'000u,
    100'000u,
    1'000'000u,
    10'000'000u,
    100'000'000u,
    1'000'000'000u,
    10'000'000'000u,
    100'000'000'000u,
    1'000'000'000'000u,
    10'000'000'000'000u,
    100'000'000'000'000u,
    1'000'000'000'000'000u,
    10'000'000'000'000'000u,
    100'000'000'000'000'000u,
    1'000'000'000'000'000'000u,
};

// Powers of ten that are exact doubles (5^22 < 2^53).
constexpr double kPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};
constexpr std::int64_t kMaxExactPower = 22;
constexpr std::uint64_t kMaxExactSignificand = std::uint64_t{1} << 53;

// 2^-1074 = 4.94065645841246544176...e-324. An 18-digit significand W at
// 10^-341 lies below it exactly when W is at most this.
constexpr std::uint64_t kBelowSmallestSubnormal = 494'065'645'841'246'544u;

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::uint64_t kQuietNanBits = 0x7FF8'0000'0000'0000u;
constexpr std::uint64_t kSignBit = 0x8000'0000'0000'0000u;

double FromBits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool IsWhiteSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool IsDigit(unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; }

bool StartsWith(const unsigned char* p, const char (&word)[4]) {
  return p[0] == word[0] && p[1] == word[1] && p[2] == word[2];
}

// The double nearest to w * 10^q, for a significand w != 0 of nd digits;
// beyond the largest double gives the largest double, below 2^-1074 gives 0.
double Magnitude(std::uint64_t w, int nd, std::int64_t q) {
  // w * 10^q lies in [10^e10, 10^(e10 + 1)).
  const std::int64_t e10 = q + nd - 1;
  if (e10 > 308) return kLargest;
  if (e10 < -324) return 0.0;
  // In the decade of 2^-1074, compare the significand widened to 18 digits.
  if (e10 == -324 && w * kPowersOfTenInt[kMaxDigits - nd] <= kBelowSmallestSubnormal) {
    return 0.0;
  }

  // Both operands exact: the one rounding of the multiply or divide is the
  // nearest double.
  if (w <= kMaxExactSignificand && q >= -kMaxExactPower && q <= kMaxExactPower) {
    const double d = static_cast<double>(w);
    return q < 0 ? d / kPowersOfTen[-q] : d * kPowersOfTen[q];
  }

  // w has at most 18 digits and q lies within [-341, 308].
  char text[48];
  char* end = std::to_chars(text, text + 20, w).ptr;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, q).ptr;
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(text, end, value);
  // Only overflow is left to report here (or an infinity, from a library
  // that rounds instead of reporting it).
  if (result.ec != std::errc{} || value > kLargest) return e10 > 0 ? kLargest : 0.0;
  return value;
}

}  // namespace

double Convert_Number_Field(const char* szText) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(szText);
  while (IsWhiteSpace(*p)) ++p;

  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    if (StartsWith(p, "INF")) return negative ? -kInfinity : kInfinity;
    if (StartsWith(p, "NAN")) return FromBits(negative ? kQuietNanBits | kSignBit : kQuietNanBits);
  }
  const double zero = negative ? -0.0 : 0.0;

  // Mantissa: w holds the significant digits taken, q the power of ten that
  // scales them.
  std::uint64_t w = 0;
  int nd = 0;
  std::int64_t q = 0;
  bool any_digit = false;
  for (; IsDigit(*p); ++p) {
    any_digit = true;
    if (w == 0 && *p == '0') continue;  // leading zero
    if (nd < kMaxDigits) {
      w = w * 10 + static_cast<unsigned>(*p - '0');
      ++nd;
    } else {
      ++q;  // counts as a zero
    }
  }
  if (*p == '.') {
    ++p;
    for (; IsDigit(*p); ++p) {
      any_digit = true;
      if (nd < kMaxDigits) {  // digits past the limit add nothing here
        if (w != 0 || *p != '0') {
          w = w * 10 + static_cast<unsigned>(*p - '0');
          ++nd;
        }
        --q;
      }
    }
  }
  if (!any_digit) return zero;

  if (*p == 'E' || *p == 'e') {
    ++p;
    bool exponent_negative = false;
    if (*p == '+' || *p == '-') {
      exponent_negative = *p == '-';
      ++p;
    }
    std::int64_t exponent = 0;
    for (; IsDigit(*p); ++p) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (*p - '0');
    }
    q += exponent_negative ? -exponent : exponent;
  }

  if (w == 0) return zero;
  const double magnitude = Magnitude(w, nd, q);
  return negative ? -magnitude : magnitude;
}
