// Number field conversion: the decimal text of a register field to the
// nearest double.
//
// The syntax is read here byte by byte and depends on no locale. The digits
// and the power of ten that the reading gives are turned into a double in one
// of two ways: when the significand and the power of ten are both exact
// doubles, by one correctly rounded multiply or divide; otherwise by exact
// integer arithmetic on w * 10^q, rounded once, subnormals included. No
// library conversion takes part, so the result is the same with every
// standard library.
#include "number_conversion.h"

#include <cstdint>
#include <cstring>
#include <limits>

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
constexpr std::uint64_t kInfinityBits = 0x7FF0'0000'0000'0000u;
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

// An unsigned integer in 32-bit limbs, least significant first. 1280 bits
// hold the largest operand below: 10^341 shifted left by 55 places, or an
// 18-digit significand shifted left by 1076.
class Big_Integer {
 public:
  explicit Big_Integer(std::uint64_t value) {
    while (value != 0) {
      limb_[size_++] = static_cast<std::uint32_t>(value);
      value >>= 32;
    }
  }

  void Multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limb_[i]} * factor + carry;
      limb_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) limb_[size_++] = static_cast<std::uint32_t>(carry);
  }

  void Multiply_By_Power_Of_Ten(std::int64_t k) {
    for (; k >= 9; k -= 9) Multiply(1'000'000'000u);
    Multiply(static_cast<std::uint32_t>(kPowersOfTenInt[k]));
  }

  void Shift_Left(std::int64_t bits) {
    if (size_ == 0 || bits == 0) return;
    const int words = static_cast<int>(bits / 32);
    const int rest = static_cast<int>(bits % 32);
    limb_[size_] = 0;
    for (int i = size_; i >= 0; --i) {
      const std::uint32_t high = limb_[i] << rest;
      const std::uint32_t low = rest != 0 && i > 0 ? limb_[i - 1] >> (32 - rest) : 0;
      limb_[i + words] = high | low;
    }
    for (int i = 0; i < words; ++i) limb_[i] = 0;
    size_ += words + 1;
    Trim();
  }

  int Bit_Length() const {
    if (size_ == 0) return 0;
    int bits = 32 * (size_ - 1);
    for (std::uint32_t top = limb_[size_ - 1]; top != 0; top >>= 1) ++bits;
    return bits;
  }

  bool Is_Zero() const { return size_ == 0; }

  // Subtracts other when it is not larger; tells whether it did.
  bool Subtract_If_Not_Less(const Big_Integer& other) {
    if (Compare(other) < 0) return false;
    std::int64_t borrow = 0;
    for (int i = 0; i < size_; ++i) {
      const std::int64_t difference =
          std::int64_t{limb_[i]} - (i < other.size_ ? other.limb_[i] : 0) - borrow;
      borrow = difference < 0 ? 1 : 0;
      limb_[i] = static_cast<std::uint32_t>(difference + (borrow << 32));
    }
    Trim();
    return true;
  }

 private:
  int Compare(const Big_Integer& other) const {
    if (size_ != other.size_) return size_ < other.size_ ? -1 : 1;
    for (int i = size_ - 1; i >= 0; --i) {
      if (limb_[i] != other.limb_[i]) return limb_[i] < other.limb_[i] ? -1 : 1;
    }
    return 0;
  }

  void Trim() {
    while (size_ > 0 && limb_[size_ - 1] == 0) --size_;
  }

  static constexpr int kLimbs = 40;
  std::uint32_t limb_[kLimbs + 1] = {};  // one spare for a shift's top limb
  int size_ = 0;
};

// The double nearest to w * 10^q, a value of at least 2^-1074, halfway cases
// to the even one; beyond the largest double gives the largest double.
double Nearest_Double(std::uint64_t w, std::int64_t q) {
  // w * 10^q = n / d.
  Big_Integer n(w);
  Big_Integer d(1);
  if (q >= 0) {
    n.Multiply_By_Power_Of_Ten(q);
  } else {
    d.Multiply_By_Power_Of_Ten(-q);
  }
  // Scale by 2^-e so that the quotient n / d has 54 or 55 bits: one or two
  // below the 53 a double keeps. Near the bottom of the range e stops at
  // -1076, two places below the last bit of a subnormal.
  std::int64_t e = n.Bit_Length() - d.Bit_Length() - 54;
  if (e < -1076) e = -1076;
  if (e > 0) {
    d.Shift_Left(e);
  } else {
    n.Shift_Left(-e);
  }
  std::uint64_t quotient = 0;
  for (int bit = 54; bit >= 0; --bit) {
    Big_Integer part = d;
    part.Shift_Left(bit);
    if (n.Subtract_If_Not_Less(part)) quotient |= std::uint64_t{1} << bit;
  }
  const bool remainder = !n.Is_Zero();

  // Drop the bits below the 53 kept, or below 2^-1074 for a subnormal.
  int length = 0;
  for (std::uint64_t rest = quotient; rest != 0; rest >>= 1) ++length;
  std::int64_t drop = length - 53;
  if (drop < -1074 - e) drop = -1074 - e;
  const std::uint64_t kept = quotient >> drop;
  const std::uint64_t dropped = quotient & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  const bool round_up = dropped > half || (dropped == half && (remainder || (kept & 1) != 0));

  // The value is kept * 2^(e + drop). Above the fraction's 52 bits stands
  // the biased exponent less one, which the leading bit of a normal kept
  // makes whole; a carry out of the rounding moves it up by one, as it must.
  const std::uint64_t bits =
      (static_cast<std::uint64_t>(e + drop + 1074) << 52) + kept + (round_up ? 1 : 0);
  return bits >= kInfinityBits ? kLargest : FromBits(bits);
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

  return Nearest_Double(w, q);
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
