// The worksheet records byte for byte, their write units, and which write
// results the stream looks at.
#include "record_stream.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// One writer call and all the bytes it must leave in an empty output, header included.
struct Worked_Case {
  const char* name;
  std::function<void(Worksheet_Output&)> write;
  Bytes expected;
};

// The two bytes after the record type are the body's length, low byte first. For a label the body
// is 5 address bytes, the 0x27 prefix, the text and its NUL, so fifty characters give 5 + 1 + 50 +
// 1 = 57, or 0x39, and an empty label gives 7. A number's body is 5 + 8 = 13, or 0x0D. Columns and
// rows are low byte first too: row 258 is 0x02 0x01.
TEST(RecordStream, WritesTheWorkedBytes) {
  // The lambdas that use these strings capture them by reference, so the strings must outlive the
  // loop that calls c.write.
  const std::string ten = "0123456789";
  const std::string fifty(50, 'X');
  const std::vector<Worked_Case> cases = {
      {"BOF", [](Worksheet_Output& o) { Write_Bof_Record(o); }, Hex({0x00, 0x00, 0x02, 0x00, 0x04, 0x04})},
      {"first title",
       [](Worksheet_Output& o) { Write_Label_Cell(o, 0, 0, "N.R.P.  "); },
       Hex({0x0F, 0x00, 0x0F, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x27, 0x4E, 0x2E, 0x52, 0x2E, 0x50, 0x2E,
            0x20, 0x20, 0x00})},
      {"last title",
       [](Worksheet_Output& o) { Write_Label_Cell(o, 24, 0, "VAL-DSC "); },
       Hex({0x0F, 0x00, 0x0F, 0x00, 0xFF, 0x18, 0x00, 0x00, 0x00, 0x27, 0x56, 0x41, 0x4C, 0x2D, 0x44, 0x53,
            0x43, 0x20, 0x00})},
      {"ten characters in column 23 of row 1",
       [&](Worksheet_Output& o) { Write_Label_Cell(o, 23, 1, ten.c_str()); },
       Hex({0x0F, 0x00, 0x11, 0x00, 0xFF, 0x17, 0x00, 0x01, 0x00, 0x27}) + Text_Bytes(ten) + Hex({0x00})},
      {"empty label",
       [](Worksheet_Output& o) { Write_Label_Cell(o, 0, 5, ""); },
       Hex({0x0F, 0x00, 0x07, 0x00, 0xFF, 0x00, 0x00, 0x05, 0x00, 0x27, 0x00})},
      {"fifty characters",
       [&](Worksheet_Output& o) { Write_Label_Cell(o, 3, 2, fifty.c_str()); },
       Hex({0x0F, 0x00, 0x39, 0x00, 0xFF, 0x03, 0x00, 0x02, 0x00, 0x27}) + Text_Bytes(fifty) + Hex({0x00})},
      {"text bytes pass unchanged",
       [](Worksheet_Output& o) { Write_Label_Cell(o, 3, 1, " MU\xA5OZ \x1A\r\n "); },
       Hex({0x0F, 0x00, 0x12, 0x00, 0xFF, 0x03, 0x00, 0x01, 0x00, 0x27, 0x20, 0x4D, 0x55, 0xA5, 0x4F, 0x5A, 0x20,
            0x1A, 0x0D, 0x0A, 0x20, 0x00})},
      {"30 in column 4 of row 1",
       [](Worksheet_Output& o) { Write_Number_Cell(o, 4, 1, 30.0); },
       Hex({0x0E, 0x00, 0x0D, 0x00, 0xFF, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3E,
            0x40})},
      {"-2.5, column 10 of row 258",
       [](Worksheet_Output& o) { Write_Number_Cell(o, 10, 258, -2.5); },
       Hex({0x0E, 0x00, 0x0D, 0x00, 0xFF, 0x0A, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04,
            0xC0})},
      {"0, row 13",
       [](Worksheet_Output& o) { Write_Number_Cell(o, 5, 13, 0.0); },
       Hex({0x0E, 0x00, 0x0D, 0x00, 0xFF, 0x05, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00})},
      {"-0 keeps its sign, row 26",
       [](Worksheet_Output& o) { Write_Number_Cell(o, 6, 26, -0.0); },
       Hex({0x0E, 0x00, 0x0D, 0x00, 0xFF, 0x06, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x80})},
      {"row 65535", [](Worksheet_Output& o) { Write_Label_Cell(o, 24, 65535, "A"); },
       Hex({0x0F, 0x00, 0x08, 0x00, 0xFF, 0x18, 0x00, 0xFF, 0xFF, 0x27, 0x41, 0x00})},
      {"EOF", [](Worksheet_Output& o) { Write_Eof_Record(o); }, Hex({0x01, 0x00, 0x00, 0x00})},
  };
  for (const auto& c : cases) {
    Recording_Output out;
    c.write(out);
    EXPECT_EQ(Hex_Dump(out.file), Hex_Dump(c.expected)) << c.name;
  }
}

// sizes lists the byte count of each write request in the order made, so a merged or split write
// fails even when the file's bytes are the same.
struct Unit_Case {
  const char* name;
  std::function<void(Worksheet_Output&)> write;
  std::vector<std::size_t> sizes;
};

TEST(RecordStream, MakesOneWriteRequestPerUnit) {
  // The label "abc" makes four requests: 4 header bytes, 5 address bytes, the 1-byte prefix, and 3
  // characters with their NUL. An empty label still makes the fourth, for the NUL alone.
  const std::vector<Unit_Case> cases = {
      {"BOF", [](Worksheet_Output& o) { Write_Bof_Record(o); }, {4, 2}},
      {"label", [](Worksheet_Output& o) { Write_Label_Cell(o, 1, 1, "abc"); }, {4, 5, 1, 4}},
      {"empty label", [](Worksheet_Output& o) { Write_Label_Cell(o, 1, 1, ""); }, {4, 5, 1, 1}},
      {"number", [](Worksheet_Output& o) { Write_Number_Cell(o, 1, 1, 1.0); }, {4, 5, 8}},
      {"EOF", [](Worksheet_Output& o) { Write_Eof_Record(o); }, {4}},
  };
  for (const auto& c : cases) {
    Recording_Output out;
    c.write(out);
    std::vector<std::size_t> sizes;
    for (const auto& request : out.requests) sizes.push_back(request.size());
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
}

// short_at is the 1-based number of the request that falls short, with 0 for none; keep is the
// count that request reports, and -1 stands for a failed write. requests_made shows whether the
// writer stopped there or went on.
struct Shortfall_Case {
  const char* name;
  std::function<bool(Worksheet_Output&)> write;  // the result the stream reports
  int short_at;
  int keep;
  bool succeeds;
  std::size_t requests_made;
};

TEST(RecordStream, ComparesOnlyTheBofAndEofCounts) {
  auto bof = [](Worksheet_Output& o) { return Write_Bof_Record(o); };
  auto eof = [](Worksheet_Output& o) { return Write_Eof_Record(o); };
  // The cell writers' outcome is not captured here: the constant true only fits them to the
  // table's signature, so for labels and numbers the check that counts is requests_made.
  auto label = [](Worksheet_Output& o) {
    Write_Label_Cell(o, 0, 1, "abc");
    return true;
  };
  auto number = [](Worksheet_Output& o) {
    Write_Number_Cell(o, 0, 1, 1.0);
    return true;
  };
  const std::vector<Shortfall_Case> cases = {
      {"BOF header torn: no second write", bof, 1, 3, false, 1},
      {"BOF header fails: no second write", bof, 1, -1, false, 1},
      {"BOF header empty: no second write", bof, 1, 0, false, 1},
      {"BOF revision word short", bof, 2, 1, false, 2},
      {"BOF whole", bof, 0, 0, true, 2},
      {"EOF short", eof, 1, 2, false, 1},
      {"EOF fails", eof, 1, -1, false, 1},
      {"EOF whole", eof, 0, 0, true, 1},
      {"label goes on after a short header", label, 1, 2, true, 4},
      {"label goes on after a failed address", label, 2, -1, true, 4},
      {"number goes on after a short address", number, 2, 1, true, 3},
  };
  for (const auto& c : cases) {
    Recording_Output out;
    // The shortfall must be set before c.write, as it applies to requests made during that call.
    out.short_at = c.short_at;
    out.keep = c.keep;
    EXPECT_EQ(c.write(out), c.succeeds) << c.name;
    EXPECT_EQ(out.requests.size(), c.requests_made) << c.name;
  }
}

}  // namespace
