// Numeric character check. The run does not call it: no cell depends on it,
// and a number field reaches the conversion whatever characters it holds. It
// is kept as the tool's own check of a text, for a caller that wants one.
#pragma once

#include <cstdint>

// 1 when every character before the NUL is one of "0123456789.-," (the empty
// text included), 0 otherwise.
std::int16_t If_Numeric(const char* szBuffTmp);
