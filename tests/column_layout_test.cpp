// The column layout and the title row.
#include "column_layout.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(ColumnLayout, FieldsLieEndToEndOverThe292Characters) {
  int offset = 0;
  for (int c = 0; c < Column_Count; ++c) {
    SCOPED_TRACE(c);
    // The offset is the sum of the widths before column c, so a gap or overlap fails here: widths
    // 11, 17 and 11 put column 3 at 39.
    EXPECT_EQ(Register_Fields[c].iOffset, offset);
    EXPECT_EQ(Register_Fields[c].iWidth, kColumns[c].width);
    EXPECT_EQ(Register_Fields[c].kind, kColumns[c].text ? Field_Kind::Text : Field_Kind::Number);
    EXPECT_EQ(std::string(Register_Fields[c].szTitle), kColumns[c].title);
    offset += kColumns[c].width;
  }
  EXPECT_EQ(offset, Register_Line_Width);
}

TEST(ColumnLayout, TitleRowIsTwentyFiveLabelsInRowZero) {
  Title_Table Etiqueta;
  // Filler that Fill_Title_Table must overwrite; a '?' left in the written text fails the byte
  // comparisons below.
  Etiqueta[0].fill('?');
  Fill_Title_Table(Etiqueta);
  Recording_Output out;
  Write_Title_Row(out, Etiqueta);
  // Stops the test on a wrong size, since the slice below needs at least 19 bytes.
  ASSERT_EQ(out.file.size(), 475u);
  // Body length 0x0F is 1 format byte, 2 + 2 for column and row, the prefix, 8 characters and the
  // NUL.
  EXPECT_EQ(Hex_Dump(Bytes(out.file.begin(), out.file.begin() + 19)),
            Hex_Dump(Hex({0x0F, 0x00, 0x0F, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x27, 0x4E, 0x2E, 0x52, 0x2E, 0x50,
                          0x2E, 0x20, 0x20, 0x00})));
  EXPECT_EQ(Hex_Dump(out.file), Hex_Dump(Title_Row_Bytes()));
  // Four write requests for each of the 25 labels.
  EXPECT_EQ(out.requests.size(), 100u);
}

}  // namespace
