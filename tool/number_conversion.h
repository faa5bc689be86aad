// Number field conversion: the decimal text of a register field to the
// double that its NUMBER cell holds.
#pragma once

// Reads a decimal number at the start of the NUL-terminated text, after any
// white space, and gives its value. Total: every text gives a value, and a
// text without a number gives zero with its sign.
double Convert_Number_Field(const char* szText);
