#include "file_channel.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal_guard.h"

namespace {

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
      return probe <= SHRT_MAX;
    }
    if (errno != EBADF) return false;  // no descriptor is free
  }
  return true;  // 0 is free, and fits
}

// An existing file opened for writing: refuse it or make it ready, the way
// the create would have left it.
std::int16_t Take_Existing(int fd, int iHndKeep) {
  struct stat info;
  if (fstat(fd, &info) != 0 || Grants_No_Write(info) || Is_Same_File(info, iHndKeep)) {
    close(fd);
    return -1;
  }
  if (S_ISREG(info.st_mode) && ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  if (S_ISCHR(info.st_mode)) Switch_Off_Output_Processing(fd);
  return static_cast<std::int16_t>(fd);
}

}  // namespace

std::int16_t Create_Worksheet_File(const char* szFile123, int iHndKeep) {
  if (!Next_Handle_Fits()) return -1;
  // Open an existing file first, so that it is checked before anything is
  // cut; create only when the system says there is no such file. A second
  // round covers a file that appears between the two opens.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(szFile123, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return Take_Existing(fd, iHndKeep);
    if (errno != ENOENT) return -1;
    fd = open(szFile123, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) return static_cast<std::int16_t>(fd);
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::int16_t Write_Worksheet_Bytes(std::int16_t iHndFile, const void* lpBytes, std::uint16_t wCount) {
  const auto* const bytes = static_cast<const unsigned char*>(lpBytes);
  // Record pieces are a few dozen bytes, so the count fits the result. A
  // unit that goes out whole takes one request.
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
  Restore_Output_Processing(iHndFile);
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
