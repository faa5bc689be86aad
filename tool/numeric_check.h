// Numeric character check.
#pragma once

#include <cstdint>

// 1 when every character before the NUL is one of "0123456789.-," (the empty
// text included), 0 otherwise.
std::int16_t If_Numeric(const char* szBuffTmp);
