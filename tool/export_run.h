// Export run: the worksheet's stages from the BOF record to the EOF record.
#pragma once

#include "record_stream.h"
#include "register_reader.h"

// How the worksheet's writing ended. After Complete, in the order the run
// tells them apart: the first that holds is the end.
enum class Worksheet_End {
  Complete,
  Bof_Failed,       // the opening record did not go out whole
  Cell_Fell_Short,  // a cell's write fell short; nothing after it went out
  Eof_Failed,       // the closing record did not go out whole
  Read_Failed,      // the register file failed while being read
  Too_Many_Rows,    // lines remained after the last row the worksheet holds
  Close_Failed,     // written whole, but the close failed: it may not be stored
};

// The most data rows a worksheet holds behind its title row.
constexpr WORD Max_Data_Rows = 65535;

// The BOF record, the title row, one data row per register line and the EOF
// record. Once a write falls short or fails nothing more is written, the EOF
// record included, and no more lines are read.
Worksheet_End Write_Worksheet(Worksheet_Output& out, Register_Stream& lpFile);

// The end once the worksheet file is closed: a close that failed (closed
// being nonzero) turns a complete worksheet into a failed one, since a write
// error can show only then, as on a network file system; any other end
// stands.
Worksheet_End After_Close(Worksheet_End end, int closed);
