// Export run: the worksheet's stages from the BOF record to the EOF record,
// the output over the worksheet file, and the console messages.
#pragma once

#include <cstdint>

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
};

// The most data rows a worksheet holds behind its title row.
constexpr WORD Max_Data_Rows = 65535;

// The BOF record, the title row, one data row per register line and the EOF
// record. Once a write falls short or fails nothing more is written, the EOF
// record included, and no more lines are read.
Worksheet_End Write_Worksheet(Worksheet_Output& out, Register_Stream& lpFile);

// The record stream's writes go to the worksheet file's handle.
class Worksheet_File_Output : public Worksheet_Output {
 public:
  explicit Worksheet_File_Output(std::int16_t iHndFile) : iHndFile_(iHndFile) {}
  std::int16_t Write_Bytes(const void* lpBytes, WORD wCount) override;

 private:
  std::int16_t iHndFile_;
};

// The console messages.
extern const char Usage_Message[];
extern const char Register_Open_Message[];
extern const char Open_Failure_Message[];
extern const char Write_Failure_Message[];
extern const char Read_Failure_Message[];
extern const char Row_Limit_Message[];

// Prints the message on the console stream (standard output, unless that is
// one of the run's files), its %s filled with the name and every LF going
// out as CR LF. Gives 1, the tool's exit status.
int Report(const char* szFormat, const char* szName);

// Reports how the worksheet ended (nothing for a complete one), naming the
// register file for a read error and the worksheet file otherwise. Gives 1.
int Report_Worksheet_End(Worksheet_End end, const char* szRegister, const char* szFile123);
