// The column layout and the title row.
#include "column_layout.h"

#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(ColumnLayout, FieldsLieEndToEndOverThe292Characters) {
  // Widths and kinds as the front end writes the line.
  const int widths[Column_Count] = {11, 17, 11, 50, 2, 2, 2, 13, 13, 13, 13, 13, 13,
                                    13, 2,  2,  2, 13, 13, 13, 13, 13, 13, 10, 12};
  int offset = 0;
  for (int c = 0; c < Column_Count; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Register_Fields[c].iOffset, offset);
    EXPECT_EQ(Register_Fields[c].iWidth, widths[c]);
    const bool text = c <= 3 || c == 23;
    EXPECT_EQ(Register_Fields[c].kind, text ? Field_Kind::Text : Field_Kind::Number);
    offset += widths[c];
  }
  EXPECT_EQ(offset, Register_Line_Width);
}

TEST(ColumnLayout, TitleRowIsTwentyFiveLabelsInRowZero) {
  Title_Table Etiqueta;
  Etiqueta[0].fill('?');
  Fill_Title_Table(Etiqueta);
  Recording_Output out;
  Write_Title_Row(out, Etiqueta);
  ASSERT_EQ(out.file.size(), 475u);
  EXPECT_EQ(Hex_Dump(Bytes(out.file.begin(), out.file.begin() + 19)),
            Hex_Dump(Hex({0x0F, 0x00, 0x0F, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x27, 0x4E, 0x2E, 0x52, 0x2E, 0x50,
                          0x2E, 0x20, 0x20, 0x00})));
  EXPECT_EQ(Hex_Dump(out.file), Hex_Dump(Title_Row_Bytes()));
  EXPECT_EQ(out.requests.size(), 100u);
}

}  // namespace
