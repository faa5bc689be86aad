// Column layout: the 25 fields of a register line, each the column of the
// same index, with its title, and the title row written from them.
#pragma once

#include <array>

#include "record_stream.h"

enum class Field_Kind { Text, Number };

struct Register_Field {
  const char* szTitle;  // 8 characters, blanks included
  Field_Kind kind;
  int iOffset;  // first character in the line, 0-based
  int iWidth;
};

constexpr int Column_Count = 25;
constexpr int Register_Line_Width = 292;

// Column c of the worksheet holds field c of the line.
extern const std::array<Register_Field, Column_Count> Register_Fields;

// The title table: one 50-character entry per column, the title at its start
// and NULs behind it.
using Title_Table = std::array<std::array<char, 50>, Column_Count>;

void Fill_Title_Table(Title_Table& Etiqueta);

// Row 0: one LABEL per column, in column order; nothing is checked.
void Write_Title_Row(Worksheet_Output& out, const Title_Table& Etiqueta);
