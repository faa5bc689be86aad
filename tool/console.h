// Console: what the user reads. The message texts, the message for each way
// a run ends, and the stream they go to: standard output, unless it is the
// register file or the worksheet file itself (the caller redirected it
// there); then standard error, unless that is one of them too, and then no
// stream at all, so that no message ever lands inside the data.
#pragma once

#include <cstdio>

#include "export_run.h"

extern const char Usage_Message[];
extern const char Register_Open_Message[];
extern const char Open_Failure_Message[];
extern const char Write_Failure_Message[];
extern const char Read_Failure_Message[];
extern const char Row_Limit_Message[];

// Names the two files that messages must stay out of; the names are kept,
// not copied, and looked up again for every message.
void Keep_Messages_Out_Of(const char* szRegister, const char* szFile123);

// The stream for a message, or nullptr when both standard streams are one of
// those files. A standard stream that is closed is given as it is, and the
// message then goes nowhere.
std::FILE* Message_Stream();

// Prints the message on the message stream, its %s filled with the name and
// every LF going out as CR LF. Gives 1, the tool's exit status.
int Report(const char* szFormat, const char* szName);

// Reports how the worksheet ended (nothing for a complete one), naming the
// register file for a read error and the worksheet file otherwise. Gives 1.
int Report_Worksheet_End(Worksheet_End end, const char* szRegister, const char* szFile123);
