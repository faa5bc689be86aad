#include "console.h"

#include <sys/stat.h>
#include <unistd.h>

const char Usage_Message[] = "\n Uso: Brelvic <archivo de registros> <archivo ( 123 )>";
const char Register_Open_Message[] = "\n No puedo abrir el archivo de registros : %s";
const char Open_Failure_Message[] = "\n No puedo abrir el archivo ( 123 ) : %s";
const char Write_Failure_Message[] = "\n Archivo H. De Calculo  : %s";
const char Read_Failure_Message[] = "\n Error al leer el archivo de registros : %s";
const char Row_Limit_Message[] = "\n La hoja de calculo admite 65535 renglones : %s";

namespace {

const char* data_files[2] = {nullptr, nullptr};

// Whether the descriptor is one of the named files: the same device and
// inode. A directory is never one (it is what holds a closed descriptor).
bool Is_Data_File(int fd) {
  struct stat stream;
  if (fstat(fd, &stream) != 0 || S_ISDIR(stream.st_mode)) return false;
  for (const char* szName : data_files) {
    struct stat named;
    if (szName != nullptr && stat(szName, &named) == 0 && named.st_dev == stream.st_dev &&
        named.st_ino == stream.st_ino) {
      return true;
    }
  }
  return false;
}

// Puts the character on the message stream, a LF going out as CR LF.
void Put_Console_Char(std::FILE* lpConsole, char c) {
  if (c == '\n') std::putc('\r', lpConsole);
  std::putc(c, lpConsole);
}

}  // namespace

void Keep_Messages_Out_Of(const char* szRegister, const char* szFile123) {
  data_files[0] = szRegister;
  data_files[1] = szFile123;
}

std::FILE* Message_Stream() {
  if (!Is_Data_File(STDOUT_FILENO)) return stdout;
  if (!Is_Data_File(STDERR_FILENO)) return stderr;
  return nullptr;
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
    case Worksheet_End::Close_Failed:
      return Report(Write_Failure_Message, szFile123);
    case Worksheet_End::Read_Failed:
      return Report(Read_Failure_Message, szRegister);
    case Worksheet_End::Too_Many_Rows:
      return Report(Row_Limit_Message, szFile123);
  }
  return 1;
}
