// Brelvic: turns the register file of the contribution suite into a Lotus
// 1-2-3 worksheet. Usage: Brelvic <register file> <worksheet file>.
// The exit status is 1 on every path; the front end relies on it.

#include <cstdint>
#include <utility>

#include "console.h"
#include "export_run.h"
#include "file_channel.h"
#include "process_setup.h"
#include "record_stream.h"
#include "register_reader.h"

int main(int acc, char* Param[]) {
  // First of all, so that no message can end the process by a signal.
  Ignore_Write_Signals();
  if (acc < 3) return Report(Usage_Message, "");
  const char* const szFile123 = Param[2];
  Keep_Messages_Out_Of(Param[1], szFile123);
  // Nothing is open yet when a closed standard descriptor cannot be held.
  if (!Hold_Standard_Handles()) return Report(Register_Open_Message, Param[1]);

  Register_File lpFile = Open_Register_File(Param[1]);
  if (!lpFile) return Report(Register_Open_Message, Param[1]);

  const std::int16_t iHndFile = Create_Worksheet_File(szFile123, lpFile->Handle());
  if (iHndFile == -1) return Report(Open_Failure_Message, szFile123);

  Worksheet_File_Output out(iHndFile);
  const Worksheet_End written = Write_Worksheet(out, *lpFile);
  const Worksheet_End end = After_Close(written, Close_Worksheet_File(iHndFile));
  if (end == Worksheet_End::Complete) Close_Register_File(std::move(lpFile));
  return Report_Worksheet_End(end, Param[1], szFile123);
}
