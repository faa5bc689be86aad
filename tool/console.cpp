#include "console.h"

#include <sys/stat.h>
#include <unistd.h>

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
