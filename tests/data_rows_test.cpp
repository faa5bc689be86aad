// Data rows: register lines become worksheet rows, checked byte for byte,
// end to end through the built tool and line by line through the stages.
#include "data_rows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export_run.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;

std::string Left(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }
std::string Right(const std::string& text, std::size_t width) {
  return std::string(width - text.size(), ' ') + text;
}

// A full line with a value of its own in every field.
const std::string kFullLine = "Y5412345108" "C01A001          " "12876543210" +
                              Left("MU\xA5OZ HERNANDEZ MARIA", 50) +
                              "30" " 2" " 0" + Right("423.51", 13) + Right("0.00", 13) + Right("-12.50", 13) +
                              Right("-0.00", 13) + Right("1234.56", 13) + Left("1E3", 13) + std::string(13, ' ') +
                              "61" "  " " 4" + Right("12345678.90", 13) + "9999999999.99" + Right("0.01", 13) +
                              Right("447.75", 13) + Left("1,234.56", 13) + Right("298.50", 13) + "1407123456" +
                              Right("1250.40", 12);

Bytes Full_Row(int row) {
  return Label_Record(0, row, "Y5412345108") + Label_Record(1, row, "C01A001          ") +
         Label_Record(2, row, "12876543210") + Label_Record(3, row, Left("MU\xA5OZ HERNANDEZ MARIA", 50)) +
         Number_Record(4, row, 0x403E000000000000) + Number_Record(5, row, 0x4000000000000000) +
         Number_Record(6, row, 0) + Number_Record(7, row, 0x407A7828F5C28F5C) + Number_Record(8, row, 0) +
         Number_Record(9, row, 0xC029000000000000) + Number_Record(10, row, 0x8000000000000000) +
         Number_Record(11, row, 0x40934A3D70A3D70A) + Number_Record(12, row, 0x408F400000000000) +
         Number_Record(13, row, 0) + Number_Record(14, row, 0x404E800000000000) + Number_Record(15, row, 0) +
         Number_Record(16, row, 0x4010000000000000) + Number_Record(17, row, 0x41678C29DCCCCCCD) +
         Number_Record(18, row, 0x4202A05F1FFFEB85) + Number_Record(19, row, 0x3F847AE147AE147B) +
         Number_Record(20, row, 0x407BFC0000000000) + Number_Record(21, row, 0x3FF0000000000000) +
         Number_Record(22, row, 0x4072A80000000000) + Label_Record(23, row, "1407123456") +
         Number_Record(24, row, 0x409389999999999A);
}

TEST(DataRows, TheToolWritesTheWholeWorksheet) {
  ASSERT_EQ(kFullLine.size(), 292u);
  Temp_Dir dir;
  // As the front end writes it: CR LF lines and a Ctrl-Z; the second line is
  // short and must not take anything from the first.
  const Bytes reg = Text_Bytes(kFullLine + "\r\n" + "Y5412345108C01A002          219577\r\n" + kFullLine + "\r\n\x1A");
  Write_File(dir / "tmpreg.txt", reg);
  const Run_Result result = Run_Brelvic({"tmpreg.txt", "hoja.wk1"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  const Bytes expected = Bof_Bytes() + Title_Row_Bytes() + Full_Row(1) +
                         Text_Row(2, "Y5412345108", "C01A002          ", Left("219577", 11), std::string(50, ' '),
                                  std::string(10, ' ')) +
                         Full_Row(3) + Eof_Bytes();
  EXPECT_EQ(Hex_Dump(Read_File(dir / "hoja.wk1")), Hex_Dump(expected));
  EXPECT_EQ(Read_File(dir / "tmpreg.txt"), reg);
}

// The full row with the name cut to "AB", day count 3 and an empty credit.
Bytes Nul_Field_Row() {
  const Bytes full = Full_Row(1);
  const std::size_t column_5 = 22 + 28 + 22 + 61 + 17;  // where column 5 starts in a full row
  return Label_Record(0, 1, "Y5412345108") + Label_Record(1, 1, "C01A001          ") +
         Label_Record(2, 1, "12876543210") + Label_Record(3, 1, "AB") + Number_Record(4, 1, 0x4008000000000000) +
         Bytes(full.begin() + column_5, full.begin() + column_5 + 18 * 17) + Label_Record(23, 1, "") +
         Number_Record(24, 1, 0x409389999999999A);
}

struct Row_Case {
  const char* name;
  std::string register_bytes;
  Bytes rows;
};

TEST(DataRows, EachLineBecomesOneRowOfItsOwnCharacters) {
  std::string nul_fields = kFullLine;
  nul_fields.replace(39, 5, "AB\0CD"s);  // the name stops at its NUL
  nul_fields[270] = '\0';                 // the credit number is empty
  nul_fields.replace(89, 2, "3\0"s);      // a day count stops at its NUL
  const std::vector<Row_Case> cases = {
      {"a long line: characters past 292 reach no cell", kFullLine + std::string(300, '9') + "\r\n", Full_Row(1)},
      {"a last line without its line feed", kFullLine, Full_Row(1)},
      {"an empty line: blank labels and zeros", "\r\n", Blank_Row(1)},
      {"NULs cut the fields they stand in", nul_fields + "\r\n", Nul_Field_Row()},
      {"lines of 999 characters and more are one row each",
       std::string(999, 'a') + "\r\n" + std::string(999, 'b') + "c\r\n" + std::string(999, 'd') +
           std::string(1001, 'e') + "\r\n" + "fg\r\n",
       Text_Row(1, std::string(11, 'a'), std::string(17, 'a'), std::string(11, 'a'), std::string(50, 'a'),
                std::string(10, 'a')) +
           Text_Row(2, std::string(11, 'b'), std::string(17, 'b'), std::string(11, 'b'), std::string(50, 'b'),
                    std::string(10, 'b')) +
           Text_Row(3, std::string(11, 'd'), std::string(17, 'd'), std::string(11, 'd'), std::string(50, 'd'),
                    std::string(10, 'd')) +
           Text_Row(4, Left("fg", 11), std::string(17, ' '), std::string(11, ' '), std::string(50, ' '),
                    std::string(10, ' '))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording_Output out;
    Register_Stream stream(std::make_unique<Memory_Source>(c.register_bytes));
    ASSERT_EQ(Write_Worksheet(out, stream), Worksheet_End::Complete);
    const Bytes expected = Bof_Bytes() + Title_Row_Bytes() + c.rows + Eof_Bytes();
    EXPECT_EQ(Hex_Dump(out.file), Hex_Dump(expected));
  }
}

TEST(DataRows, MakesOneWriteRequestPerRecordPiece) {
  // 103 requests for the frame, 80 per row: 4 per label, 3 per number.
  Recording_Output out;
  Register_Stream stream(std::make_unique<Memory_Source>(kFullLine + "\r\n" + kFullLine + "\r\n"));
  Write_Worksheet(out, stream);
  EXPECT_EQ(out.requests.size(), 103u + 80u * 2u);
}

}  // namespace
