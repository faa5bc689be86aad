// Data rows: one register line becomes one worksheet row of 25 cells.
#pragma once

#include "record_stream.h"

// Writes the line that the reader delivered into szBuff (iDelivered
// characters, its LF included where it has one) as row wRow: the text fields
// as labels of exactly their characters up to any NUL, the number fields as
// the value of their own characters. The line ends at its LF, and the
// characters a short line lacks count as blanks. Nothing is checked.
void Write_Data_Row(Worksheet_Output& out, WORD wRow, const char* szBuff, int iDelivered);
