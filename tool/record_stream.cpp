/*
 * Encodes worksheet records as little-endian bytes and hands them to a Worksheet_Output piece by
 * piece. A cell goes out as header, address and value, in that order, and the header's length
 * already counts the pieces behind it. The cell writers drop the write results, so only the output
 * object sees a cell fall short.
 */
#include "record_stream.h"

#include <cstring>

#include "file_channel.h"

namespace {

constexpr WORD kBofCode = 0x0000;
constexpr WORD kLabelCode = 0x000F;
constexpr WORD kNumberCode = 0x000E;
constexpr WORD kProductCode = 0x0404;
constexpr BYTE kCellFormat = 0xFF;
constexpr char cComma = 0x27;  // label prefix: the apostrophe, left-aligned
constexpr DWORD lEndFile = 1;  // the whole EOF record: opcode 1, length 0

// Stores the low `width` bytes of value, least significant first.
template <std::size_t width>
void Put_Little_Endian(unsigned char* p, std::uint64_t value) {
  // Shifting gives the same byte order on every host: 0x000E goes out as 0E 00.
  for (std::size_t i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool Write_Header(Worksheet_Output& out, const Record_Header_123& RecordHeader123) {
  unsigned char bytes[4];
  Put_Little_Endian<2>(bytes, RecordHeader123.wCode);
  Put_Little_Endian<2>(bytes + 2, RecordHeader123.wLength);
  return out.Write_Bytes(bytes, sizeof bytes) == static_cast<std::int16_t>(sizeof bytes);
}

// Built field by field because the struct may hold padding after bCellFormat, while the record
// takes exactly 5 bytes.
void Write_Cell_Address(Worksheet_Output& out, const Record_Body_123& RecordBody123) {
  unsigned char bytes[5];
  bytes[0] = RecordBody123.bCellFormat;
  Put_Little_Endian<2>(bytes + 1, RecordBody123.wCellColumn);
  Put_Little_Endian<2>(bytes + 3, RecordBody123.wCellRow);
  out.Write_Bytes(bytes, sizeof bytes);
}

}  // namespace

std::int16_t Worksheet_File_Output::Write_Bytes(const void* lpBytes, WORD wCount) {
  return Write_Worksheet_Bytes(iHndFile_, lpBytes, wCount);
}

bool Write_Bof_Record(Worksheet_Output& out) {
  if (!Write_Header(out, Record_Header_123{kBofCode, 2})) return false;
  unsigned char wProductCode[2];
  Put_Little_Endian<2>(wProductCode, kProductCode);
  return out.Write_Bytes(wProductCode, sizeof wProductCode) == 2;
}

void Write_Label_Cell(Worksheet_Output& out, WORD wColumn, WORD wRow, const char* szText) {
  // Cell texts are at most a field wide, far inside the 16-bit length.
  const auto n = static_cast<WORD>(std::strlen(szText));
  // The 7 is 5 address bytes, the prefix and the NUL: "ABC" gives a length of 10.
  Write_Header(out, Record_Header_123{kLabelCode, static_cast<WORD>(n + 7)});
  Write_Cell_Address(out, Record_Body_123{kCellFormat, wColumn, wRow});
  out.Write_Bytes(&cComma, 1);
  out.Write_Bytes(szText, static_cast<WORD>(n + 1));  // the text with its NUL
}

void Write_Number_Cell(Worksheet_Output& out, WORD wColumn, WORD wRow, double fTmp) {
  // 5 address bytes and 8 value bytes.
  Write_Header(out, Record_Header_123{kNumberCode, 13});
  Write_Cell_Address(out, Record_Body_123{kCellFormat, wColumn, wRow});
  std::uint64_t bits;
  // Copying the bits, not converting the value, keeps the sign of -0.0 and NaN patterns.
  std::memcpy(&bits, &fTmp, sizeof bits);
  unsigned char value[8];
  Put_Little_Endian<8>(value, bits);
  out.Write_Bytes(value, sizeof value);
}

bool Write_Eof_Record(Worksheet_Output& out) {
  unsigned char bytes[4];
  Put_Little_Endian<4>(bytes, lEndFile);
  return out.Write_Bytes(bytes, sizeof bytes) == 4;
}
