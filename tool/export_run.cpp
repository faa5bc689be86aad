#include "export_run.h"

#include <cstdio>

#include "column_layout.h"
#include "console.h"
#include "data_rows.h"
#include "file_channel.h"

const char Usage_Message[] = "\n Uso: Brelvic <archivo de registros> <archivo ( 123 )>";
const char Register_Open_Message[] = "\n No puedo abrir el archivo de registros : %s";
const char Open_Failure_Message[] = "\n No puedo abrir el archivo ( 123 ) : %s";
const char Write_Failure_Message[] = "\n Archivo H. De Calculo  : %s";
const char Read_Failure_Message[] = "\n Error al leer el archivo de registros : %s";
const char Row_Limit_Message[] = "\n La hoja de calculo admite 65535 renglones : %s";

namespace {

constexpr int kLineBufferSize = 1000;

// Passes the writes on until one falls short or fails, then closes for good:
// a later write that went through would land bytes of another record where
// the torn one stands, so the file is kept an exact prefix of the worksheet.
// Cell writes are not checked one by one, yet a worksheet missing bytes must
// not end as if it were whole.
class Write_Gate : public Worksheet_Output {
 public:
  explicit Write_Gate(Worksheet_Output& out) : out_(out) {}
  std::int16_t Write_Bytes(const void* lpBytes, WORD wCount) override {
    if (closed_) return -1;
    const std::int16_t written = out_.Write_Bytes(lpBytes, wCount);
    if (written != static_cast<std::int16_t>(wCount)) closed_ = true;
    return written;
  }
  bool Closed() const { return closed_; }

 private:
  Worksheet_Output& out_;
  bool closed_ = false;
};

// Puts the character on the console stream, a LF going out as CR LF.
void Put_Console_Char(std::FILE* lpConsole, char c) {
  if (c == '\n') std::putc('\r', lpConsole);
  std::putc(c, lpConsole);
}

}  // namespace

Worksheet_End Write_Worksheet(Worksheet_Output& out, Register_Stream& lpFile) {
  Title_Table Etiqueta;
  Fill_Title_Table(Etiqueta);

  Write_Gate gate(out);
  if (!Write_Bof_Record(gate)) return Worksheet_End::Bof_Failed;
  Write_Title_Row(gate, Etiqueta);

  // Not filled first: a data row reads only the characters the reader
  // stored, and counts the ones a short line lacks as blanks.
  char szBuff[kLineBufferSize];
  WORD wRow = 0;
  bool rows_left = false;
  bool rest_of_line = false;  // the reader is handing out a long line's tail
  int iDelivered;
  // Once a write has fallen short nothing more goes out, so reading on would
  // be for nothing.
  while (!gate.Closed() && (iDelivered = Read_Register_Line(szBuff, kLineBufferSize, lpFile)) > 0) {
    // A line is one row however long it is: the pieces after its first 999
    // characters are passed over up to its line feed.
    const bool line_ends = szBuff[iDelivered - 1] == '\n';
    if (rest_of_line) {
      rest_of_line = !line_ends;
      continue;
    }
    rest_of_line = !line_ends && iDelivered == kLineBufferSize - 1;
    if (wRow == Max_Data_Rows) {
      rows_left = true;
      break;
    }
    Write_Data_Row(gate, ++wRow, szBuff, iDelivered);
  }

  if (gate.Closed()) return Worksheet_End::Cell_Fell_Short;
  if (!Write_Eof_Record(gate)) return Worksheet_End::Eof_Failed;
  if (lpFile.Read_Failed()) return Worksheet_End::Read_Failed;
  if (rows_left) return Worksheet_End::Too_Many_Rows;
  return Worksheet_End::Complete;
}

std::int16_t Worksheet_File_Output::Write_Bytes(const void* lpBytes, WORD wCount) {
  return Write_Worksheet_Bytes(iHndFile_, lpBytes, wCount);
}

int Report(const char* szFormat, const char* szName) {
  std::FILE* const lpConsole = Message_Stream();
  if (lpConsole == nullptr) return 1;
  // Nothing here allocates but stdio, which takes standard output's buffer at
  // the first character and writes unbuffered when it cannot have one, so
  // the message goes out even when memory is short.
  for (const char* p = szFormat; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      for (const char* q = szName; *q != '\0'; ++q) Put_Console_Char(lpConsole, *q);
      ++p;
    } else {
      Put_Console_Char(lpConsole, *p);
    }
  }
  return 1;
}

int Report_Worksheet_End(Worksheet_End end, const char* szRegister, const char* szFile123) {
  switch (end) {
    case Worksheet_End::Complete:
      return 1;
    case Worksheet_End::Bof_Failed:
    case Worksheet_End::Eof_Failed:
    case Worksheet_End::Cell_Fell_Short:
      return Report(Write_Failure_Message, szFile123);
    case Worksheet_End::Read_Failed:
      return Report(Read_Failure_Message, szRegister);
    case Worksheet_End::Too_Many_Rows:
      return Report(Row_Limit_Message, szFile123);
  }
  return 1;
}
