// Fuzz target for the number field conversion: any bytes, as a NUL-terminated
// text. Besides surviving, the result must keep the invariants that hold for
// every text, and must match strtod on plain decimals of at most 18 digits.
#include "number_conversion.h"

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void Check(bool ok, const char* what, const char* text, double value) {
  if (ok) return;
  std::fprintf(stderr, "%s: text \"%s\" gave 0x%016" PRIX64 "\n", what, text, Bits(value));
  std::abort();
}

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only characters of a decimal number, and at most 18 digits before any
// exponent letter: strtod reads such a text as the conversion does.
bool IsPlainDecimal(const char* p) {
  int digits = 0;
  for (; *p != '\0' && *p != 'e' && *p != 'E'; ++p) {
    if (*p >= '0' && *p <= '9') {
      if (++digits > 18) return false;
    } else if (std::strchr(".+- \t\n\v\f\r", *p) == nullptr) {
      return false;
    }
  }
  for (; *p != '\0'; ++p) {
    if (std::strchr("0123456789.eE+- \t\n\v\f\r", *p) == nullptr) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string copy(reinterpret_cast<const char*>(data), size);
  const char* text = copy.c_str();
  const double value = Convert_Number_Field(text);
  Check(Bits(Convert_Number_Field(text)) == Bits(value), "not repeatable", text, value);

  const char* p = text;
  while (IsWhiteSpace(*p)) ++p;
  const bool negative = *p == '-';
  const bool signed_word = *p == '+' || *p == '-';
  const bool inf_word = signed_word && std::strncmp(p + 1, "INF", 3) == 0;
  const bool nan_word = signed_word && std::strncmp(p + 1, "NAN", 3) == 0;

  Check(std::signbit(value) == negative, "sign", text, value);
  Check(std::isinf(value) == inf_word, "infinity", text, value);
  Check(std::isnan(value) == nan_word, "NaN", text, value);
  if (nan_word) {
    Check((Bits(value) & 0x7FFFFFFFFFFFFFFF) == 0x7FF8000000000000, "NaN bytes", text, value);
  }

  if (IsPlainDecimal(p)) {
    char* end = nullptr;
    double expected = std::strtod(text, &end);
    if (std::isinf(expected)) expected = std::copysign(DBL_MAX, expected);
    if (end == text) expected = negative ? -0.0 : 0.0;
    // strtod rounds some values below 2^-1074 up to it; they give zero here.
    const bool below_smallest = std::fabs(expected) == 0x1p-1074 && value == 0.0;
    Check(Bits(value) == Bits(expected) || below_smallest, "differs from strtod", text, value);
  }
  return 0;
}
