// Numeric character check: whether a text holds only the characters of a
// number field as the front end writes them.
#include "numeric_check.h"

#include <cstddef>

std::int16_t If_Numeric(const char* szBuffTmp) {
  static const char* const cCharValid = "0123456789.-,";

  // A size_t position, so that a text of any length is checked whole.
  for (std::size_t ii = 0; szBuffTmp[ii] != '\0'; ++ii) {
    std::size_t ij = 0;
    while (cCharValid[ij] != '\0' && cCharValid[ij] != szBuffTmp[ii]) ++ij;
    if (cCharValid[ij] == '\0') return 0;
  }
  return 1;
}
