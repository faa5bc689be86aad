/*
 * Cuts a register line into fields by the column table and writes each as a cell, in column order.
 */
#include "data_rows.h"

#include "column_layout.h"
#include "number_conversion.h"

void Write_Data_Row(Worksheet_Output& out, WORD wRow, const char* szBuff, int iDelivered) {
  int iLength = iDelivered;
  // Only the LF is dropped; a CR before it still counts as a character.
  if (iLength > 0 && szBuff[iLength - 1] == '\n') --iLength;

  char szCadena[250];  // one field and its NUL; the widest field is 50
  for (WORD wColumn = 0; wColumn < Column_Count; ++wColumn) {
    const Register_Field& field = Register_Fields[wColumn];
    for (int i = 0; i < field.iWidth; ++i) {
      const int iAt = field.iOffset + i;
      // In a 20-character line, field 1 (offset 11, width 17) gets characters 11 to 19, then 8
      // blanks.
      szCadena[i] = iAt < iLength ? szBuff[iAt] : ' ';
    }
    szCadena[field.iWidth] = '\0';
    if (field.kind == Field_Kind::Text) {
      Write_Label_Cell(out, wColumn, wRow, szCadena);
    } else {
      Write_Number_Cell(out, wColumn, wRow, Convert_Number_Field(szCadena));
    }
  }
}
