// The worksheet as a real spreadsheet reads it: the built tool runs on a
// register file, Gnumeric's ssconvert opens the result and exports it as CSV
// (for the values) and as DIF (for the cell types, which CSV cannot show),
// and every cell is checked against the register file's own bytes.
//
// The expectations come from the register bytes alone: the lines are split
// here by the DOS text convention, the fields cut by the column table below,
// and number fields read with strtod. The test program never calls
// setlocale, so strtod runs in the C locale. The field texts used keep to the
// plain decimal syntax (no INF/NAN words, no hexadecimal, nothing out of
// range), where strtod and the tool's conversion must agree.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "expected_layout.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using Bytes = std::string;  // raw bytes, any value

// ---------------------------------------------------------------------------
// Files and processes

Bytes Read_File(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write_File(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Run_Result {
  int status = -1;  // exit status, -1 when the process did not exit normally
  Bytes out;        // standard output
  Bytes err;        // standard error
};

// Runs program (a path, or a name looked up in PATH) with its arguments in
// directory dir, standard output and error going to files there. No shell.
Run_Result Run(const fs::path& dir, const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text = extra_env;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());  // the first of a name wins
  envp.push_back(nullptr);

  const fs::path out_path = dir / "run.stdout";
  const fs::path err_path = dir / "run.stderr";
  const std::string dir_text = dir.string();
  const std::string out_text = out_path.string();
  const std::string err_text = err_path.string();

  Run_Result result;
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    const int out_fd = open(out_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
        chdir(dir_text.c_str()) != 0) {
      _exit(126);
    }
    if (program.find('/') != std::string::npos) {
      execve(argv[0], argv.data(), envp.data());
    } else {
      execvpe(argv[0], argv.data(), envp.data());
    }
    _exit(127);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  result.out = Read_File(out_path);
  result.err = Read_File(err_path);
  return result;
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

// The lines as the tool reads them: every CR dropped, a Ctrl-Z ends the input,
// a LF ends a line, and a line gives one row of at most its first 999
// characters. Each entry is one row's characters without its LF.
std::vector<Bytes> Register_Rows(const Bytes& file) {
  std::vector<Bytes> rows;
  Bytes line;
  for (const char byte : file) {
    if (byte == '\r') continue;
    if (byte == '\x1a') break;
    if (byte == '\n') {
      rows.push_back(line.substr(0, 999));
      line.clear();
    } else {
      line += byte;
    }
  }
  if (!line.empty()) rows.push_back(line.substr(0, 999));
  return rows;
}

// Field c of a row: its characters, blanks where the row is too short.
Bytes Field(const Bytes& row, int column) {
  int offset = 0;
  for (int c = 0; c < column; ++c) offset += kColumns[c].width;
  Bytes field;
  for (int i = 0; i < kColumns[column].width; ++i) {
    const auto at = static_cast<std::size_t>(offset + i);
    field += at < row.size() ? row[at] : ' ';
  }
  return field;
}

Bytes Up_To_Nul(const Bytes& text) { return text.substr(0, text.find('\0')); }

// Gnumeric reads WK1 text as code page 850. The fixture's bytes above 0x7F
// are ones that code pages 850 and 437 agree on.
std::string Decoded(const Bytes& label) {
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

void Expect_Cell(const Csv_Field& cell, const Bytes& field, int row, int column) {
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
void Expect_Spreadsheet_Matches(const Bytes& register_file, std::size_t expected_rows) {
  if (!On_Path("ssconvert")) {
    if (std::getenv("CI") != nullptr) FAIL() << "ssconvert (Gnumeric) is needed and missing";
    GTEST_SKIP() << "ssconvert (Gnumeric) is not installed";
  }

  std::string dir_template = ::testing::TempDir() + "brelvic_sheet_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
  const fs::path dir = dir_template;
  Write_File(dir / "tmpreg.txt", register_file);

  const Run_Result tool = Run(dir, BRELVIC_EXE, {"tmpreg.txt", "hoja.wk1"});
  EXPECT_EQ(tool.status, 1);
  EXPECT_EQ(tool.out, "");
  EXPECT_EQ(Read_File(dir / "tmpreg.txt"), register_file);
  ASSERT_TRUE(fs::exists(dir / "hoja.wk1"));

  // The C locale keeps the export's number format apart from the user's.
  for (const char* name : {"hoja.csv", "hoja.dif"}) {
    const Run_Result convert = Run(dir, "ssconvert", {"hoja.wk1", name}, {"LC_ALL=C"});
    ASSERT_EQ(convert.status, 0) << name << ": " << convert.err;
  }

  const std::vector<Bytes> rows = Register_Rows(register_file);
  ASSERT_EQ(rows.size(), expected_rows) << "the register bytes are not the ones this test was written for";

  const std::vector<Csv_Row> csv = Parse_Csv(Read_File(dir / "hoja.csv"));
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
  const std::vector<std::string> types = Parse_Dif_Types(Read_File(dir / "hoja.dif"));
  ASSERT_EQ(types.size(), rows.size() + 1);
  EXPECT_EQ(types[0], std::string(25, 'S')) << "title row";
  for (std::size_t r = 1; r < types.size(); ++r) EXPECT_EQ(types[r], kinds) << "row " << r;

  if (!::testing::Test::HasFailure()) fs::remove_all(dir);
}

// One register line from its 25 field texts, each filled with blanks to its
// width.
Bytes Line(const std::vector<Bytes>& fields) {
  EXPECT_LE(fields.size(), 25u);
  Bytes line;
  for (std::size_t c = 0; c < 25; ++c) {
    const Bytes text = c < fields.size() ? fields[c] : Bytes();
    const auto width = static_cast<std::size_t>(kColumns[c].width);
    EXPECT_LE(text.size(), width) << "field " << c << " of the fixture is too wide";
    line += text + Bytes(width - std::min(width, text.size()), ' ');
  }
  return line;
}

TEST(Spreadsheet, OpensTheSampleRegisterCellForCell) {
  Expect_Spreadsheet_Matches(Read_File(fs::path(BRELVIC_SOURCE_DIR) / "sample" / "tmpreg.txt"), 12);
}

TEST(Spreadsheet, OpensAwkwardLinesCellForCell) {
  const auto with_nul = [](const Bytes& before, const Bytes& after) { return before + '\0' + after; };
  const Bytes full = Line({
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
  const Bytes nuls = Line({
      with_nul("", "abc"), with_nul("A", "B"), with_nul("12345", "678"), "", with_nul("3", ""), "", "",
      with_nul("12", "34"), "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
      "1407123456", with_nul("-0.5", "9"),
  });
  // Ends inside the fixed fee: "  423.5" is the start of that field.
  const Bytes short_line =
      "Y5412345108C01A001          12876543210GARCIA" + Bytes(44, ' ') + "30 2 1  423.5";
  // 1000 characters: one row, from the line's first 999.
  const Bytes long_line = full + Bytes(707, '9') + "X";

  Bytes file;
  for (const Bytes& line : {full, short_line, Bytes(), nuls, long_line, full}) file += line + "\r\n";
  file += "\x1a" "after the end\r\n";
  Expect_Spreadsheet_Matches(file, 6);
}

}  // namespace
