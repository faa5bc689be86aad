#include "export_run.h"

#include "column_layout.h"
#include "data_rows.h"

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

Worksheet_End After_Close(Worksheet_End end, int closed) {
  return end == Worksheet_End::Complete && closed != 0 ? Worksheet_End::Close_Failed : end;
}
