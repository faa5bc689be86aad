// The rows and fields that register bytes hold, worked out from the bytes
// alone, apart from the tool's reader: what the spreadsheet check and the rows
// fuzz target compare the worksheet with. No test framework is needed here, so
// the fuzz target can include it too.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "expected_layout.h"

// The characters of a line that make its row; the rest is passed over.
constexpr std::size_t kRowCharacters = 999;

struct Register_Rows {
  std::vector<std::string> rows;  // each row's characters, without the LF
  bool read_failed = false;       // the source's read error was reached
};

// The lines as the tool reads them by the DOS text convention: every CR
// dropped, a Ctrl-Z ends the input, a LF ends a line, and a line gives one
// row of at most its first 999 characters.
//
// With ends_in_read_error the source fails after its last byte instead of
// ending; a Ctrl-Z before that means the failure is never read. A read error
// loses the line in hand, unless its first 999 characters had already gone
// out as a row.
inline Register_Rows Split_Register(const std::string& bytes, bool ends_in_read_error = false) {
  Register_Rows split;
  std::string line;
  bool ctrl_z = false;
  for (const char byte : bytes) {
    if (byte == '\r') continue;
    if (byte == '\x1a') {
      ctrl_z = true;
      break;
    }
    if (byte == '\n') {
      split.rows.push_back(line.substr(0, kRowCharacters));
      line.clear();
    } else {
      line += byte;
    }
  }
  split.read_failed = ends_in_read_error && !ctrl_z;
  if (!line.empty() && (!split.read_failed || line.size() >= kRowCharacters)) {
    split.rows.push_back(line.substr(0, kRowCharacters));
  }
  return split;
}

// Field c of a row: its characters at the column's offset, blanks where the
// row is too short. NULs are kept.
inline std::string Field(const std::string& row, int column) {
  std::size_t offset = 0;
  for (int c = 0; c < column; ++c) offset += static_cast<std::size_t>(kColumns[c].width);
  std::string field;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kColumns[column].width); ++i) {
    field += offset + i < row.size() ? row[offset + i] : ' ';
  }
  return field;
}

// The text up to its first NUL, as a cell's text ends there.
inline std::string Up_To_Nul(const std::string& text) { return text.substr(0, text.find('\0')); }
