// Worksheet record stream: the Lotus 1-2-3 records the tool writes (BOF,
// LABEL, NUMBER, EOF), little-endian, each piece of a record one write unit.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;

// Where the write units go: one call per unit, in stream order. The result is
// the number of bytes written (short when the disk filled) or -1 on an error.
class Worksheet_Output {
 public:
  virtual ~Worksheet_Output() = default;
  virtual std::int16_t Write_Bytes(const void* lpBytes, WORD wCount) = 0;
};

// The run's output: each unit goes to the worksheet file's handle through
// Write_Worksheet_Bytes, one request per unit.
class Worksheet_File_Output : public Worksheet_Output {
 public:
  explicit Worksheet_File_Output(std::int16_t iHndFile) : iHndFile_(iHndFile) {}
  std::int16_t Write_Bytes(const void* lpBytes, WORD wCount) override;

 private:
  std::int16_t iHndFile_;
};

// Head of every record: opcode and length of the body that follows.
struct Record_Header_123 {
  WORD wCode;
  WORD wLength;
};

// Cell address at the start of every LABEL and NUMBER body.
struct Record_Body_123 {
  BYTE bCellFormat;
  WORD wCellColumn;
  WORD wCellRow;
};

// 00 00 02 00 then 04 04, two writes; false as soon as one falls short.
bool Write_Bof_Record(Worksheet_Output& out);

// LABEL with the 0x27 prefix; the text is its bytes before the first NUL.
// Four writes, none checked.
void Write_Label_Cell(Worksheet_Output& out, WORD wColumn, WORD wRow, const char* szText);

// NUMBER holding the 8 bytes of fTmp. Three writes, none checked.
void Write_Number_Cell(Worksheet_Output& out, WORD wColumn, WORD wRow, double fTmp);

// 01 00 00 00 in one write; false when it falls short.
bool Write_Eof_Record(Worksheet_Output& out);
