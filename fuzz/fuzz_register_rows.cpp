// Fuzz target: any bytes as the register file, through the whole worksheet
// writer into memory, and the output read back as records.
//
// Input: byte 0 seeds the sizes of the pieces the source hands out (so that
// read-ahead boundaries fall anywhere); bit 0 of byte 1 makes the source end
// in a read error instead of the end of the file; bits 1 to 4 of byte 1 give
// how many times (1 to 16) the remaining bytes follow each other to make the
// register file, so that short inputs reach lines of 999 characters and more.
//
// Checked, with abort() on any violation: the output is BOF 00 00 02 00 04 04,
// then whole records (4-byte header, body of wLength bytes), the last one EOF
// 01 00 00 00 with nothing after it; row 0 holds the 25 titles and rows 1..k
// follow with 25 cells each, columns 0..24, labels in the text columns and
// numbers elsewhere; k and every label's text agree with the lines that the
// register bytes hold by the DOS text convention, worked out on their own
// (tests/register_lines.h); each number cell holds the conversion of its own
// field; the run makes one write per record piece and ends as the input says
// it must.
//
// Then the same run again with one write, picked by the input, falling short
// (keeping none of its bytes, or one) or failing, and every write after it
// succeeding: nothing more may be asked of the output, so what reached it is
// an exact prefix of the whole worksheet, and the run reports the failure.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export_run.h"
#include "number_conversion.h"
#include "register_reader.h"
#include "../tests/expected_layout.h"
#include "../tests/register_lines.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "violation: %s\n", what);
    std::abort();
  }
}

constexpr std::size_t kMaxRows = 65535;
// Below 65,536 lines, so a run stays quick; the row limit is not fuzzed.
constexpr std::size_t kMaxFile = 60000;

// Hands out the register bytes in pieces of varying size, then the end of the
// file or a read error.
class Chunked_Source : public Register_Source {
 public:
  Chunked_Source(const std::uint8_t* data, std::size_t size, std::uint32_t seed, bool fail_at_end)
      : data_(data), size_(size), state_(seed * 2654435761u + 1u), fail_at_end_(fail_at_end) {}

  long Read(unsigned char* lpBytes, std::size_t n) override {
    if (at_ == size_) return fail_at_end_ ? -1 : 0;
    static constexpr std::size_t kSizes[] = {1,   2,   3,    7,    64,   291,  292,   293,
                                             998, 999, 1000, 1001, 4095, 4096, 65535, 65536};
    state_ = state_ * 1664525u + 1013904223u;
    std::size_t count = kSizes[(state_ >> 24) % (sizeof kSizes / sizeof kSizes[0])];
    if (count > n) count = n;
    if (count > size_ - at_) count = size_ - at_;
    std::memcpy(lpBytes, data_ + at_, count);
    at_ += count;
    return static_cast<long>(count);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint32_t state_;
  bool fail_at_end_;
};

// Collects the writes. When fail_at is given, the write of that number (from
// 1) keeps `keep` of its bytes, or fails when keep is negative, and the
// later ones would pass.
class Collecting_Output : public Worksheet_Output {
 public:
  explicit Collecting_Output(std::size_t fail_at = 0, int keep = 0) : fail_at_(fail_at), keep_(keep) {}
  std::int16_t Write_Bytes(const void* lpBytes, WORD wCount) override {
    const auto* p = static_cast<const unsigned char*>(lpBytes);
    int written = wCount;
    if (++writes == fail_at_) {
      failed_size = wCount;
      written = keep_ < wCount ? keep_ : wCount;
    }
    if (written > 0) bytes.insert(bytes.end(), p, p + written);
    return static_cast<std::int16_t>(written);
  }
  std::vector<unsigned char> bytes;
  std::size_t writes = 0;
  std::size_t failed_size = 0;  // the size of the write that was to fail

 private:
  std::size_t fail_at_;
  int keep_;
};

// The rows the register bytes must give, and how the run must end.
struct Expected {
  std::vector<std::string> rows;
  Worksheet_End end = Worksheet_End::Complete;
};

Expected Expected_Rows(const std::vector<std::uint8_t>& file, bool fail_at_end) {
  Register_Rows split = Split_Register(std::string(file.begin(), file.end()), fail_at_end);
  Expected expected;
  expected.rows = std::move(split.rows);
  if (expected.rows.size() > kMaxRows) {
    expected.rows.resize(kMaxRows);
    expected.end = Worksheet_End::Too_Many_Rows;
  } else if (split.read_failed) {
    expected.end = Worksheet_End::Read_Failed;
  }
  return expected;
}

// Field c of a row, blanks where the row is too short, up to its first NUL.
std::string Field_Text(const std::string& row, int column) { return Up_To_Nul(Field(row, column)); }

unsigned Word(const unsigned char* p) { return static_cast<unsigned>(p[0] | (p[1] << 8)); }

// Reads the output back and checks it against the expected rows.
void Check_Output(const std::vector<unsigned char>& out, const Expected& expected) {
  static const unsigned char kBof[] = {0x00, 0x00, 0x02, 0x00, 0x04, 0x04};
  Require(out.size() >= sizeof kBof && std::memcmp(out.data(), kBof, sizeof kBof) == 0, "BOF first");

  std::size_t at = sizeof kBof;
  std::size_t cell = 0;  // cells read so far, row-major from row 0
  const std::size_t cells = 25 * (expected.rows.size() + 1);
  for (;;) {
    Require(out.size() - at >= 4, "a whole record header");
    const unsigned code = Word(&out[at]);
    const unsigned length = Word(&out[at + 2]);
    Require(out.size() - at - 4 >= length, "a whole record body");
    const unsigned char* body = &out[at + 4];
    at += 4 + length;

    if (code == 0x0001) {
      Require(length == 0, "EOF of length 0");
      Require(at == out.size(), "nothing after EOF");
      Require(cell == cells, "every row whole before EOF");
      return;
    }
    Require(cell < cells, "no cell beyond the last row");
    const std::size_t row = cell / 25;
    const int column = static_cast<int>(cell % 25);
    ++cell;
    Require(code == 0x000E || code == 0x000F, "only LABEL and NUMBER between BOF and EOF");
    Require(length >= 5 && body[0] == 0xFF, "FF format");
    Require(Word(body + 1) == static_cast<unsigned>(column), "columns 0..24 in order");
    Require(Word(body + 3) == row, "rows 0..k in order");

    const bool text = row == 0 || kColumns[column].text;
    if (code == 0x000F) {
      Require(text, "a label only in a text column");
      Require(length >= 7 && body[5] == 0x27 && body[length - 1] == 0x00, "label prefix and NUL");
      const std::string label(reinterpret_cast<const char*>(body + 6), length - 7);
      Require(label.find('\0') == std::string::npos, "label text ends at its NUL");
      const std::string wanted =
          row == 0 ? kColumns[column].title : Field_Text(expected.rows[row - 1], column);
      Require(label == wanted, "label text is the field's characters");
    } else {
      Require(!text, "a number only in a number column");
      Require(length == 13, "NUMBER of length 13");
      std::uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | body[5 + i];
      const double value = Convert_Number_Field(Field_Text(expected.rows[row - 1], column).c_str());
      std::uint64_t wanted;
      std::memcpy(&wanted, &value, sizeof wanted);
      Require(bits == wanted, "number is its own field's value");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint32_t seed = size > 0 ? data[0] : 0;
  const bool fail_at_end = size > 1 && (data[1] & 1) != 0;
  const int copies = size > 1 ? 1 + ((data[1] >> 1) & 0x0F) : 1;
  std::vector<std::uint8_t> bytes;
  if (size > 2) {
    for (int i = 0; i < copies; ++i) bytes.insert(bytes.end(), data + 2, data + size);
  }
  if (bytes.size() > kMaxFile) bytes.resize(kMaxFile);
  const std::uint8_t* file = bytes.data();
  const std::size_t file_size = bytes.size();

  Register_Stream stream(std::make_unique<Chunked_Source>(file, file_size, seed, fail_at_end));
  Collecting_Output out;
  const Worksheet_End end = Write_Worksheet(out, stream);

  const Expected expected = Expected_Rows(bytes, fail_at_end);
  Require(end == expected.end, "the run ends as the input says");
  Require(out.writes == 103 + 80 * expected.rows.size(), "one write per record piece");
  Check_Output(out.bytes, expected);

  const std::size_t fail_at = 1 + (seed * 40503u + size * 7919u) % out.writes;
  const int keep = size > 1 ? (data[1] >> 5) % 3 - 1 : -1;
  Register_Stream again(std::make_unique<Chunked_Source>(file, file_size, seed, fail_at_end));
  Collecting_Output faulty(fail_at, keep);
  const Worksheet_End faulty_end = Write_Worksheet(faulty, again);
  if (keep < 0 || static_cast<std::size_t>(keep) < faulty.failed_size) {
    Require(faulty_end != Worksheet_End::Complete && faulty_end != Worksheet_End::Read_Failed &&
                faulty_end != Worksheet_End::Too_Many_Rows,
            "a failed write is reported");
    Require(faulty.writes == fail_at, "nothing is written after a failed write");
    Require(faulty.bytes.size() <= out.bytes.size() &&
                std::equal(faulty.bytes.begin(), faulty.bytes.end(), out.bytes.begin()),
            "what was written is a prefix of the worksheet");
  }
  return 0;
}
