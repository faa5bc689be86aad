// The worksheet as a real spreadsheet reads it: the built tool runs on a
// register file, Gnumeric's ssconvert opens the result and exports it as CSV
// (for the values) and as DIF (for the cell types, which CSV cannot show),
// and every cell is checked against the register file's own bytes.
//
// The expectations come from the register bytes alone: the lines split by the
// DOS text convention and the fields cut by the column table, both in
// register_lines.h, and number fields read with strtod. The test program
// never calls setlocale, so strtod runs in the C locale. The field texts used
// keep to the plain decimal syntax (no INF/NAN words, no hexadecimal, nothing
// out of range), where strtod and the tool's conversion must agree.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "expected_layout.h"
#include "register_lines.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using Raw = std::string;  // raw bytes, any value

// ---------------------------------------------------------------------------
// Files and processes

// ssconvert in dir, in the C locale so that the export's number format is not
// the user's; its messages are collected for a failure report.
Run_Result Convert(const fs::path& dir, const std::string& from, const std::string& to) {
  return Run_In_Child([&] {
    dup2(STDOUT_FILENO, STDERR_FILENO);
    if (chdir(dir.c_str()) != 0) return 120;
    setenv("LC_ALL", "C", 1);
    execlp("ssconvert", "ssconvert", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
}

bool On_Path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string list = path;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string dir = end > start ? list.substr(start, end - start) : ".";
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------
// What the worksheet must hold, from the register bytes alone

// Gnumeric reads WK1 text as code page 850. The fixture's bytes above 0x7F
// are ones that code pages 850 and 437 agree on.
std::string Decoded(const Raw& label) {
  static const std::map<unsigned char, std::string> kHigh = {
      {0x80, "\u00C7"},  // Ç
      {0x82, "\u00E9"},  // é
      {0x90, "\u00C9"},  // É
      {0xA0, "\u00E1"},  // á
      {0xA4, "\u00F1"},  // ñ
      {0xA5, "\u00D1"},  // Ñ
  };
  std::string text;
  for (const char ch : label) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F) {
      text += ch;
    } else {
      const auto found = kHigh.find(byte);
      if (found == kHigh.end()) {
        ADD_FAILURE() << "no decoding written down for byte " << static_cast<int>(byte);
        return text;
      }
      text += found->second;
    }
  }
  return text;
}

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// ---------------------------------------------------------------------------
// What Gnumeric wrote

struct Csv_Field {
  std::string text;
  bool quoted = false;
};
using Csv_Row = std::vector<Csv_Field>;

// RFC 4180: fields split at commas, rows at LF or CR LF, a quoted field may
// hold commas, line ends and doubled quotes.
std::vector<Csv_Row> Parse_Csv(const std::string& csv) {
  std::vector<Csv_Row> rows;
  Csv_Row row;
  Csv_Field field;
  std::size_t i = 0;
  bool in_row = false;
  while (i < csv.size()) {
    const char ch = csv[i];
    if (ch == '"' && field.text.empty() && !field.quoted) {
      field.quoted = true;
      ++i;
      while (i < csv.size()) {
        if (csv[i] == '"') {
          if (i + 1 < csv.size() && csv[i + 1] == '"') {
            field.text += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field.text += csv[i++];
      }
      in_row = true;
    } else if (ch == ',') {
      row.push_back(field);
      field = Csv_Field{};
      ++i;
      in_row = true;
    } else if (ch == '\r' || ch == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field = Csv_Field{};
      i += (ch == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n') ? 2 : 1;
      in_row = false;
    } else {
      field.text += ch;
      ++i;
      in_row = true;
    }
  }
  if (in_row) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// The cell types from a DIF export, row by row: 'S' for a string, 'N' for a
// number. Each row opens with "-1,0" / "BOT"; each cell is a "type,number"
// line and a value line; the data end with "-1,0" / "EOD".
std::vector<std::string> Parse_Dif_Types(const std::string& dif) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < dif.size()) {
    std::size_t end = dif.find('\n', start);
    if (end == std::string::npos) end = dif.size();
    std::string line = dif.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  std::vector<std::string> rows;
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "DATA") ++i;
  i += 3;  // "DATA", "0,0", ""
  while (i + 1 < lines.size() && lines[i] == "-1,0" && lines[i + 1] == "BOT") {
    i += 2;
    std::string types;
    while (i + 1 < lines.size() && lines[i] != "-1,0") {
      types += lines[i].rfind("1,", 0) == 0 ? 'S' : lines[i].rfind("0,", 0) == 0 ? 'N' : '?';
      i += 2;
    }
    rows.push_back(types);
  }
  return rows;
}

// ---------------------------------------------------------------------------
// The check

void Expect_Cell(const Csv_Field& cell, const Raw& field, int row, int column) {
  SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column) + ", field \"" + field +
               "\"");
  if (kColumns[column].text) {
    EXPECT_EQ(cell.text, Decoded(Up_To_Nul(field)));
    return;
  }
  const std::string text = Up_To_Nul(field);
  const double expected = std::strtod(text.c_str(), nullptr);
  EXPECT_FALSE(cell.quoted) << cell.text;
  char* end = nullptr;
  const double shown = std::strtod(cell.text.c_str(), &end);
  ASSERT_FALSE(cell.text.empty());
  ASSERT_EQ(*end, '\0') << "not a whole number: " << cell.text;
  if (expected == 0.0) {
    // Gnumeric prints a negative zero as "0" in CSV (and DIF), so the sign of
    // a zero does not survive the export; only the zero itself is checked.
    EXPECT_EQ(cell.text, "0");
  } else {
    EXPECT_EQ(Bits(shown), Bits(expected)) << "Gnumeric shows " << cell.text;
  }
}

// Runs the tool on the register bytes, opens its worksheet with ssconvert and
// checks every cell of the export against the register bytes.
void Expect_Spreadsheet_Matches(const Raw& register_file, std::size_t expected_rows) {
  if (!On_Path("ssconvert")) {
    if (std::getenv("CI") != nullptr) FAIL() << "ssconvert (Gnumeric) is needed and missing";
    GTEST_SKIP() << "ssconvert (Gnumeric) is not installed";
  }

  std::string dir_template = ::testing::TempDir() + "brelvic_sheet_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
  const fs::path dir = dir_template;
  Write_File(dir / "tmpreg.txt", register_file);

  const Run_Result tool = Run_Brelvic({"tmpreg.txt", "hoja.wk1"}, dir);
  EXPECT_EQ(tool.status, 1);
  EXPECT_EQ(tool.out, "");
  EXPECT_EQ(Read_Text_File(dir / "tmpreg.txt"), register_file);
  ASSERT_TRUE(fs::exists(dir / "hoja.wk1"));

  for (const char* name : {"hoja.csv", "hoja.dif"}) {
    const Run_Result convert = Convert(dir, "hoja.wk1", name);
    ASSERT_EQ(convert.status, 0) << name << ": " << convert.out;
  }

  const std::vector<Raw> rows = Split_Register(register_file).rows;
  ASSERT_EQ(rows.size(), expected_rows) << "the register bytes are not the ones this test was written for";

  const std::vector<Csv_Row> csv = Parse_Csv(Read_Text_File(dir / "hoja.csv"));
  ASSERT_EQ(csv.size(), rows.size() + 1);
  ASSERT_EQ(csv[0].size(), 25u);
  for (int c = 0; c < 25; ++c) EXPECT_EQ(csv[0][static_cast<std::size_t>(c)].text, kColumns[c].title);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Csv_Row& cells = csv[r + 1];
    ASSERT_EQ(cells.size(), 25u) << "row " << r + 1;
    for (int c = 0; c < 25; ++c) {
      Expect_Cell(cells[static_cast<std::size_t>(c)], Field(rows[r], c), static_cast<int>(r + 1), c);
    }
  }

  std::string kinds;
  for (const Expected_Column& column : kColumns) kinds += column.text ? 'S' : 'N';
  const std::vector<std::string> types = Parse_Dif_Types(Read_Text_File(dir / "hoja.dif"));
  ASSERT_EQ(types.size(), rows.size() + 1);
  EXPECT_EQ(types[0], std::string(25, 'S')) << "title row";
  for (std::size_t r = 1; r < types.size(); ++r) EXPECT_EQ(types[r], kinds) << "row " << r;

  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// One register line from its 25 field texts, each filled with blanks to its
// width.
Raw Line(const std::vector<Raw>& fields) {
  EXPECT_LE(fields.size(), 25u);
  Raw line;
  for (std::size_t c = 0; c < 25; ++c) {
    const Raw text = c < fields.size() ? fields[c] : Raw();
    const auto width = static_cast<std::size_t>(kColumns[c].width);
    EXPECT_LE(text.size(), width) << "field " << c << " of the fixture is too wide";
    line += text + Raw(width - std::min(width, text.size()), ' ');
  }
  return line;
}

TEST(Spreadsheet, OpensTheSampleRegisterCellForCell) {
  Expect_Spreadsheet_Matches(Read_Text_File(fs::path(BRELVIC_SOURCE_DIR) / "sample" / "tmpreg.txt"), 12);
}

TEST(Spreadsheet, OpensAwkwardLinesCellForCell) {
  const auto with_nul = [](const Raw& before, const Raw& after) { return before + '\0' + after; };
  const Raw full = Line({
      "Y5412345108", "", "00000000001",
      // Ñ ñ é É á Ç in code page 850, a quote and a comma
      "MU\xA5OZ I\xA4IGO \x82\x90\xA0\x80 O\"BRIEN, ANA",
      // the twenty numbers, with the credit number (a label) in its place
      "30", " 0", "-0", "-1234.56", "   -0.00", "-.5", "1e3", "12 34", "1,234.56", "abc", " 5", "-", "",
      "9999999999.99", "0.0001", "1234567890123", "-12.50", "+7", "007",
      "0000012345",  // digits only: a label, its zeros kept
      "-999999.99",
  });
  // NULs cut fields; a text field that starts with one is an empty label.
  const Raw nuls = Line({
      with_nul("", "abc"), with_nul("A", "B"), with_nul("12345", "678"), "", with_nul("3", ""), "", "",
      with_nul("12", "34"), "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
      "1407123456", with_nul("-0.5", "9"),
  });
  // Ends inside the fixed fee: "  423.5" is the start of that field.
  const Raw short_line =
      "Y5412345108C01A001          12876543210GARCIA" + Raw(44, ' ') + "30 2 1  423.5";
  // 1000 characters: one row, from the line's first 999.
  const Raw long_line = full + Raw(707, '9') + "X";

  Raw file;
  for (const Raw& line : {full, short_line, Raw(), nuls, long_line, full}) file += line + "\r\n";
  file += "\x1a" "after the end\r\n";
  Expect_Spreadsheet_Matches(file, 6);
}

}  // namespace
