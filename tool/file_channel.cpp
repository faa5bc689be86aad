#include "file_channel.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal_guard.h"

// The largest handle the worksheet may have: the 16-bit handle's largest. A
// test build lowers it, so that the refusal is tested without tens of
// thousands of open descriptors.
#ifndef BRELVIC_MAX_HANDLE
#define BRELVIC_MAX_HANDLE SHRT_MAX
#endif

namespace {

constexpr int kMaxHandle = BRELVIC_MAX_HANDLE;
static_assert(kMaxHandle > 2 && kMaxHandle <= SHRT_MAX, "the handle is 16-bit signed");

// Rounds of open and create: one per link of a chain of dangling symbolic
// links (the system follows at most 40), and one for a file that appears
// between the two opens.
constexpr int kCreateRounds = 42;

bool Grants_No_Write(const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool Is_Same_File(const struct stat& info, int iHndOther) {
  struct stat other;
  return iHndOther >= 0 && fstat(iHndOther, &other) == 0 && other.st_dev == info.st_dev &&
         other.st_ino == info.st_ino;
}

// The system hands out the lowest free descriptor, so the next open gets the
// one a probe gets now. The worksheet's must fit the 16-bit handle.
bool Next_Handle_Fits() {
  for (int fd = 0; fd <= 2; ++fd) {
    const int probe = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (probe >= 0) {
      close(probe);
      return probe <= kMaxHandle;
    }
    if (errno != EBADF) return false;  // no descriptor is free
  }
  return true;  // 0 is free, and fits
}

// An existing file opened for writing: refuse it or make it ready, the way
// the create would have left it.
std::int16_t Take_Existing(int fd, int iHndRegister) {
  struct stat info;
  if (fstat(fd, &info) != 0 || Grants_No_Write(info) || Is_Same_File(info, iHndRegister) ||
      (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) ||
      (S_ISCHR(info.st_mode) && !Switch_Off_Output_Processing(fd))) {
    close(fd);
    return -1;
  }
  return static_cast<std::int16_t>(fd);
}

// When name is a symbolic link whose target is missing, puts the path of
// that target in szTarget (a relative link counts from the link's
// directory): 1. 0 when name is no symbolic link, -1 when it cannot be read.
int Dangling_Link_Target(const char* name, char (&szTarget)[PATH_MAX]) {
  struct stat info;
  if (lstat(name, &info) != 0 || !S_ISLNK(info.st_mode)) return 0;
  char link[PATH_MAX];
  const ssize_t n = readlink(name, link, sizeof link);
  if (n < 0 || n == static_cast<ssize_t>(sizeof link)) return -1;
  const char* const slash = link[0] == '/' ? nullptr : std::strrchr(name, '/');
  const std::size_t directory = slash == nullptr ? 0 : static_cast<std::size_t>(slash - name) + 1;
  const std::size_t length = static_cast<std::size_t>(n);
  if (directory + length >= sizeof link) return -1;
  char joined[PATH_MAX];
  std::memcpy(joined, name, directory);
  std::memcpy(joined + directory, link, length);
  joined[directory + length] = '\0';
  std::memcpy(szTarget, joined, directory + length + 1);
  return 1;
}

}  // namespace

std::int16_t Create_Worksheet_File(const char* szFile123, int iHndRegister) {
  if (!Next_Handle_Fits()) return -1;
  // A name that grants write access to nobody is refused before any open: a
  // read-only FIFO would otherwise wait in the open until a reader came.
  struct stat named;
  if (stat(szFile123, &named) == 0 && Grants_No_Write(named)) return -1;
  // Open an existing file first, so that it is checked before anything is
  // cut; create only when the system says there is no such file. The create
  // does not follow a symbolic link, so a dangling one is followed here, as
  // the shell's > would follow it, one link a round.
  char szTarget[PATH_MAX];
  const char* name = szFile123;
  for (int round = 0; round < kCreateRounds; ++round) {
    int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return Take_Existing(fd, iHndRegister);
    if (errno != ENOENT) return -1;
    fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) return static_cast<std::int16_t>(fd);
    if (errno != EEXIST) return -1;
    const int followed = Dangling_Link_Target(name, szTarget);
    if (followed < 0) return -1;
    if (followed > 0) name = szTarget;
  }
  return -1;
}

std::int16_t Write_Worksheet_Bytes(std::int16_t iHndFile, const void* lpBytes, std::uint16_t wCount) {
  const auto* const bytes = static_cast<const unsigned char*>(lpBytes);
  // A unit that goes out whole takes one request.
  std::size_t done = 0;
  while (done < wCount) {
    const ssize_t written = write(iHndFile, bytes + done, wCount - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && done == 0) {
      return errno == ENOSPC || errno == EFBIG ? 0 : -1;
    } else {
      break;  // the system takes no more: the unit falls short
    }
  }
  return static_cast<std::int16_t>(done);
}

std::int16_t Close_Worksheet_File(std::int16_t iHndFile) {
  // A terminal guard that had to give the handle up has closed it already.
  if (!Restore_Output_Processing(iHndFile)) return 0;
  return close(iHndFile) == 0 ? 0 : -1;
}

int Open_Register_Handle(const char* szName) {
  struct stat named;
  const bool fifo = stat(szName, &named) == 0 && S_ISFIFO(named.st_mode);
  if (fifo && Grants_No_Write(named)) return -1;
  const int fd = open(szName, (fifo ? O_RDONLY : O_RDWR) | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // A name that changed kind between the look-up and the open is refused: a
  // FIFO would be held open for writing, a file would not have been checked
  // for write access.
  struct stat info;
  if (fstat(fd, &info) != 0 || Grants_No_Write(info) || S_ISFIFO(info.st_mode) != fifo) {
    close(fd);
    return -1;
  }
  return fd;
}

long Read_Handle_Bytes(int iHnd, void* lpBytes, std::size_t n) {
  ssize_t got;
  do {
    got = read(iHnd, lpBytes, n);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

int Close_Handle(int iHnd) { return close(iHnd); }
