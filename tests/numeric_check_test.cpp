/*
 * Runs If_Numeric over a table of texts and compares each result with the expected 1 or 0. Each
 * text is copied into a NUL-terminated buffer, and a second copy taken before the call shows
 * whether the function changed its argument.
 */
#include "numeric_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::string text;  // may hold bytes after its NUL
  std::int16_t answer;
};

TEST(IfNumeric, AcceptsOnlyDigitsPointMinusAndComma) {
  const Case cases[] = {
      {"", 1},
      {"123", 1},
      {"1,234.50", 1},
      {"-.-", 1},
      {",,,", 1},
      {"12-", 1},
      {"0123456789.-,", 1},
      {std::string("12\0abc", 6), 1},
      {std::string(40000, '9'), 1},
      {" 30", 0},
      {"1 2", 0},
      {"12 ", 0},
      {" ", 0},
      {"+5", 0},
      {"1E3", 0},
      {"1e3", 0},
      {"12\t", 0},
      {"12\r", 0},
      {"12\n", 0},
      {"/", 0},  // the neighbours of the set's codes
      {":", 0},
      {"+", 0},
      {"12\xB0", 0},
      {"\xFF", 0},
      {std::string(40000, '9') + "x", 0},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back('\0');
    const std::vector<char> before = buffer;
    // The message shows at most 16 characters, so a failing 40000-character case stays readable.
    EXPECT_EQ(If_Numeric(buffer.data()), c.answer) << "text \"" << c.text.substr(0, 16) << "\"";
    EXPECT_EQ(buffer, before) << "text \"" << c.text.substr(0, 16) << "\"";
  }
}

}  // namespace
