/*
 * Checks the conversion of field text to a double by comparing bit patterns, first against fixed
 * tables and then against the C library on random input. The tables settle the cases where the
 * conversion departs from strtod: overflow, the smallest values, special words, and digits past
 * the 18th. The random texts stay inside the syntax both share, and Reference adjusts strtod's
 * result for overflow and for text without a number. A last test prints random doubles and reads
 * them back. Both random tests take their seed from one environment variable and print it on
 * failure.
 */
#include "number_conversion.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Bit patterns tell -0 from 0 and let NaNs be compared, which == on doubles cannot do.
std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string Hex(std::uint64_t bits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIX64, bits);
  return text;
}

constexpr std::uint64_t kZero = 0x0000000000000000;
// Only the sign bit is set, so its complement also serves below as a mask that ignores the sign.
constexpr std::uint64_t kNegativeZero = 0x8000000000000000;
constexpr std::uint64_t kOne = 0x3FF0000000000000;
constexpr std::uint64_t kThousand = 0x408F400000000000;
constexpr std::uint64_t kLargest = 0x7FEFFFFFFFFFFFFF;
constexpr std::uint64_t kNegativeLargest = 0xFFEFFFFFFFFFFFFF;
constexpr std::uint64_t kPlusInfinity = 0x7FF0000000000000;
constexpr std::uint64_t kMinusInfinity = 0xFFF0000000000000;
constexpr std::uint64_t kSmallestSubnormal = 0x0000000000000001;
constexpr std::uint64_t kTwoToThe53 = 0x4340000000000000;

struct Case {
  const char* text;
  std::uint64_t bits;
};

// Expected values are IEEE 754 bits: 30 is 1.875 * 2^4, so the exponent field is 1023 + 4 = 0x403
// and the fraction starts with 0xE. Near 1 the digit limit decides the result. The halfway point
// to the next double is about 1.1102e-16 above 1, so 1.00000000000000012 rounds up, while the long
// text just past halfway is cut to 1.00000000000000011 and gives 1.
const Case kCases[] = {
    // Field shapes.
    {"30", 0x403E000000000000},
    {" 5", 0x4014000000000000},
    {"      1234.56", 0x40934A3D70A3D70A},
    {"     -1234.56", 0xC0934A3D70A3D70A},
    {"-12.50", 0xC029000000000000},
    {"0.0001", 0x3F1A36E2EB1C432D},
    {"9999999999.99", 0x4202A05F1FFFEB85},
    {"1234567890123", 0x4271F71FB04CB000},
    {"9999999999999", 0x42A2309CE53FFE00},
    {"", kZero},
    {"             ", kZero},
    {"\t\n\v\f\r5", 0x4014000000000000},

    // Where reading ends.
    {"1,234.56", kOne},
    {"12 34", 0x4028000000000000},
    {"1.2.3", 0x3FF3333333333333},
    {"0x1A", kZero},
    {"5\xA0", 0x4014000000000000},
    {"\xA0" "5", kZero},  // no-break space is no white space
    {"\x85" "5", kZero},
    {"\x08" "5", kZero},  // the neighbours of tab and carriage return
    {"\x0E" "5", kZero},

    // Mantissa forms.
    {".5", 0x3FE0000000000000},
    {"-.5", 0xBFE0000000000000},
    {"5.", 0x4014000000000000},
    {".", kZero},
    {"+7", 0x401C000000000000},
    {"007", 0x401C000000000000},
    {"-0", kNegativeZero},
    {"-0.00", kNegativeZero},
    {"-", kNegativeZero},
    {"-abc", kNegativeZero},
    {"- 5", kNegativeZero},
    {"-+5", kNegativeZero},
    {"-.", kNegativeZero},
    {"+-5", kZero},
    {"abc", kZero},
    {"E5", kZero},
    {".E5", kZero},

    // Exponents.
    {"1E3", kThousand},
    {"1e3", kThousand},
    {"5.E2", 0x407F400000000000},
    {"1.5E+2", 0x4062C00000000000},
    {"1e-2", 0x3F847AE147AE147B},
    {"1E", kOne},
    {"1E+", kOne},
    {"1E-", kOne},
    {"1Ex", kOne},
    {"1 E3", kOne},
    {"0E99999", kZero},
    {"-0E-99999", kNegativeZero},
    {"1E00000000003", kThousand},

    // Special words: capitals, and only right after a sign.
    {"+INF", kPlusInfinity},
    {"+INFINITY", kPlusInfinity},
    {"-INF", kMinusInfinity},
    {"+NAN", 0x7FF8000000000000},
    {"-NAN", 0xFFF8000000000000},
    {" -NAN5", 0xFFF8000000000000},
    {"INF", kZero},
    {"NAN", kZero},
    {"+inf", kZero},
    {"+Inf", kZero},
    {"+nan", kZero},
    {"+ INF", kZero},
    {"-IN", kNegativeZero},
    {"+IN", kZero},
    {"-NA5", kNegativeZero},

    // Too large: the largest double, never an infinity.
    {"1E309", kLargest},
    {"1E40000", kLargest},
    {"1E99999", kLargest},
    {"-1E309", kNegativeLargest},
    {"1E99999999999", kLargest},
    {"-1E9999999999", kNegativeLargest},
    {"1.7976931348623157e308", kLargest},
    {"1.7976931348623158e308", kLargest},   // nearest is the largest double
    {"1.7976931348623159e308", kLargest},   // nearest would be infinity
    {"1.79769313486231581e308", kLargest},  // just past the halfway point
    {"-1.8e308", kNegativeLargest},
    {"1e308", 0x7FE1CCF385EBC8A0},
    {"8.98846567431158e307", 0x7FE0000000000000},

    // Too small: below 2^-1074 (4.94065645841246544176...e-324) is zero.
    {"1E-400", kZero},
    {"1E-99999", kZero},
    {"-1E-400", kNegativeZero},
    {"1E-9999999999", kZero},
    {"4.94065645841246544e-324", kZero},
    {"-4.94065645841246544e-324", kNegativeZero},
    {"4.9406564584124654e-324", kZero},   // the usual 17-digit text of 2^-1074
    {"2.4703282292062328e-324", kZero},   // nearest would be 2^-1074
    {"4.94065645841246545e-324", kSmallestSubnormal},
    {"5e-324", kSmallestSubnormal},
    {"-5e-324", 0x8000000000000001},
    {"1e-323", 0x0000000000000002},
    {"7.4109846876186982e-324", 0x0000000000000002},
    {"123456789012345678e-340", 0x0000000000000002},
    {"1.23456789012345678e-310", 0x000016B9F4D3CD48},
    {"2.2250738585072009e-308", 0x000FFFFFFFFFFFFF},  // largest subnormal
    {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF},
    {"2.2250738585072014e-308", 0x0010000000000000},  // smallest normal
    {"4.4501477170144023e-308", 0x001FFFFFFFFFFFFF},

    // Exact multiply or divide, and the first powers past it.
    {"0.1", 0x3FB999999999999A},
    {"1e22", 0x4480F0CF064DD592},
    {"1e23", 0x44B52D02C7E14AF6},
    {"1e-22", 0x3B5E392010175EE6},
    {"1e-23", 0x3B282DB34012B251},
    {"9007199254740992e22", 0x47D0F0CF064DD592},
    {"123456789012345678e-30", 0x3D415FFFE541DEC4},

    // Halfway between two doubles: to the even one.
    {"9007199254740992", kTwoToThe53},
    {"9007199254740993", kTwoToThe53},
    {"9007199254740995", 0x4340000000000002},

    // At most 18 significant digits; later ones count as zeros.
    {"9007199254740993.001", kTwoToThe53},  // all digits: 0x4340000000000001
    {"9007199254740993000000001e-9", kTwoToThe53},
    {"1.00000000000000011102230246251565404236316680908203126", kOne},
    {"1.00000000000000012", 0x3FF0000000000001},
    {"1234567890123456789", 0x43B12210F47DE981},
    {"123456789012345678900000", 0x44BA249B1F10A06D},
    {"0.000000000000000000001234567890123456789", 0x3B97520105BBFFFB},
};

TEST(ConvertNumberField, GivesTheBytesOfEachFieldText) {
  for (const Case& c : kCases) {
    EXPECT_EQ(Hex(Bits(Convert_Number_Field(c.text))), Hex(c.bits)) << "text \"" << c.text << "\"";
  }
}

TEST(ConvertNumberField, ReadsTextsOfAnyLength) {
  struct LongCase {
    std::string text;
    std::uint64_t bits;
  };
  // A million zeros push digit positions and exponents far apart. In the first case the 1 stands
  // at decimal place 1000001 and the exponent brings it back to exactly 1, so neither may be
  // clamped on its own before the two are combined. Leading zeros must not use up the 18 digits,
  // and an exponent of 1000 nines must not wrap around.
  const std::string zeros(1000000, '0');
  const LongCase cases[] = {
      {"0." + zeros + "1e1000001", kOne},
      {"1" + zeros + "e-1000000", kOne},
      {zeros + "1000." + zeros, kThousand},
      {"1" + zeros, kLargest},
      {"-0." + zeros + "1", kNegativeZero},
      {"1E" + zeros + "3", kThousand},
      {"1E-" + std::string(1000, '9'), kZero},
      {std::string(100000, ' ') + "-5", 0xC014000000000000},
  };
  for (const LongCase& c : cases) {
    EXPECT_EQ(Hex(Bits(Convert_Number_Field(c.text.c_str()))), Hex(c.bits))
        << "text of " << c.text.size() << " characters starting \"" << c.text.substr(0, 8) << "\"";
  }
}

// A text within the syntax that strtod and the conversion share: no special
// words, no hexadecimal form and at most 18 digits in the mantissa.
std::string RandomText(std::mt19937_64& rng) {
  // Gives 0 to n - 1, so n must be positive. Each call advances the caller's generator through the
  // reference.
  auto below = [&rng](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  char text[64];
  switch (below(5)) {
    case 0: {  // right-aligned amount
      // At most 999999999999 cents, printed as 9999999999.99, which just fills 13 characters. A
      // minus sign can make it 14, as %13s pads but does not cut.
      const unsigned long long cents = rng() % 1'000'000'000'000;
      char amount[32];
      std::snprintf(amount, sizeof amount, "%s%llu.%02llu", below(8) == 0 ? "-" : "", cents / 100, cents % 100);
      std::snprintf(text, sizeof text, "%13s", amount);
      return text;
    }
    case 1:  // day count
      std::snprintf(text, sizeof text, "%2d", below(100));
      return text;
    case 2:  // blank field
      return std::string(static_cast<std::size_t>(below(14)), ' ');
    case 3: {  // random number shape
      static const char* const kSpace[] = {"", "", " ", "      ", "\t", "\r\n"};
      static const char* const kSign[] = {"", "", "+", "-"};
      // After a number the tail has to stay unread, except that e5 is an exponent when none came
      // before. The x stands last, so a 0 in front of it never becomes a hexadecimal number.
      static const char* const kTail[] = {"", "", "x", " 5", ",5", "..5", "e5", "-"};
      std::string s = kSpace[below(6)];
      s += kSign[below(4)];
      const int int_digits = below(19);
      // Together the two counts stay within 18, because strtod would use further digits and the
      // conversion does not. After 18 integer digits, below(1) leaves no fraction.
      const int frac_digits = below(19 - int_digits);
      for (int i = 0; i < int_digits; ++i) s += static_cast<char>('0' + below(10));
      if (below(3) != 0) s += '.';
      for (int i = 0; i < frac_digits; ++i) s += static_cast<char>('0' + below(10));
      if (below(2) == 0) {
        s += below(2) == 0 ? 'e' : 'E';
        s += kSign[below(4)];
        const int exponent = below(3) == 0 ? below(30) : below(700);
        // One exponent in four is padded to five digits, 7 as 00007, to cover leading zeros.
        // Values up to 699 reach past both ends of the range of a double.
        std::snprintf(text, sizeof text, below(4) == 0 ? "%05d" : "%d", exponent);
        s += text;
      }
      return s + kTail[below(8)];
    }
    default: {  // random characters of the shared syntax
      static const char kAlphabet[] = "0123456789012345678901234567890123456789..eE+- \t";
      std::string s;
      const int length = below(25);
      int digits = 0;
      for (int i = 0; i < length; ++i) {
        const char c = kAlphabet[below(static_cast<int>(sizeof kAlphabet - 1))];
        // Stops before a 19th digit. Exponent digits and leading zeros count too, which is
        // stricter than the mantissa needs.
        if (c >= '0' && c <= '9' && ++digits > 18) break;
        s += c;
      }
      return s;
    }
  }
}

// strtod in the C locale, with the conversion's results where the two differ:
// too large gives the largest double, and a text without a number keeps its
// sign.
double Reference(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (std::isinf(value)) return std::copysign(DBL_MAX, value);
  // Without a number strtod leaves end at the start and returns plain 0, but the conversion keeps
  // the sign, so "- 5" must give -0. The loop skips white space to find that sign.
  if (end == text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    return *p == '-' ? -0.0 : 0.0;
  }
  return value;
}

std::uint64_t SeedFromEnvironment(std::uint64_t fallback) {
  // Base 0 accepts decimal, octal and 0x forms, and a value that is no number gives seed 0.
  const char* text = std::getenv("BRELVIC_TEST_SEED");
  return text != nullptr ? std::strtoull(text, nullptr, 0) : fallback;
}

TEST(ConvertNumberField, AgreesWithStrtodOnRandomTexts) {
  // strtod takes its decimal point from the locale, so with another one the reference itself would
  // be wrong.
  ASSERT_STREQ(std::localeconv()->decimal_point, ".");
  const std::uint64_t seed = SeedFromEnvironment(20240611);
  std::mt19937_64 rng(seed);
  int failures = 0;
  for (int i = 0; i < 1'000'000 && failures < 10; ++i) {
    const std::string text = RandomText(rng);
    const std::uint64_t got = Bits(Convert_Number_Field(text.c_str()));
    std::uint64_t want = Bits(Reference(text.c_str()));
    // strtod rounds values just below 2^-1074 up to it; the conversion gives
    // zero for those. The table covers that boundary exactly.
    if ((want ^ got) == kSmallestSubnormal && (got & ~kNegativeZero) == kZero) want = got;
    if (got != want) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", text " << i << " \"" << text << "\": got " << Hex(got)
                    << ", strtod " << Hex(want);
    }
  }
}

// Seventeen significant digits are enough to identify a double and stay under the limit of 18, so
// the conversion has to return the very bits that were printed.
TEST(ConvertNumberField, ReadsBackEveryDoubleFromSeventeenDigits) {
  const std::uint64_t seed = SeedFromEnvironment(7);
  std::mt19937_64 rng(seed);
  int failures = 0;
  for (int i = 0; i < 200'000 && failures < 10; ++i) {
    std::uint64_t bits = rng();
    // Clears the exponent bits but keeps sign and fraction. Left to chance, a zero exponent would
    // come up about once in 2048 patterns.
    if (i % 4 == 0) bits &= 0x800FFFFFFFFFFFFF;  // subnormals too
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // The 17-digit text of 2^-1074 lies below it and reads as zero.
    if (!std::isfinite(value) || (bits & ~kNegativeZero) == kSmallestSubnormal) continue;
    char text[40];
    // Both forms give up to 17 significant digits: %.17g counts them all, %.16e only those after
    // the point. The first also writes numbers of moderate size without an exponent.
    std::snprintf(text, sizeof text, i % 2 == 0 ? "%.17g" : "%.16e", value);
    const std::uint64_t got = Bits(Convert_Number_Field(text));
    if (got != bits) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", text \"" << text << "\": got " << Hex(got) << ", want "
                    << Hex(bits);
    }
  }
}

}  // namespace
