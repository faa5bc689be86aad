#include "file_channel.h"

#include <cerrno>
#include <climits>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal whose output processing the channel switched off, to be
// restored at its close. One worksheet file per run, so one slot.
struct Raw_Terminal {
  int iHnd = -1;
  termios saved{};
} raw_terminal;

bool Grants_No_Write(const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool Is_Same_File(const struct stat& info, int iHndOther) {
  struct stat other;
  return iHndOther >= 0 && fstat(iHndOther, &other) == 0 && other.st_dev == info.st_dev &&
         other.st_ino == info.st_ino;
}

std::int16_t As_Handle(int fd) {
  if (fd > SHRT_MAX) {
    close(fd);
    return -1;
  }
  return static_cast<std::int16_t>(fd);
}

void Switch_Off_Output_Processing(int fd) {
  termios settings;
  if (tcgetattr(fd, &settings) != 0) return;
  raw_terminal.iHnd = fd;
  raw_terminal.saved = settings;
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(fd, TCSADRAIN, &settings);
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
  if (S_ISCHR(info.st_mode) && isatty(fd)) Switch_Off_Output_Processing(fd);
  return As_Handle(fd);
}

}  // namespace

std::int16_t Create_Worksheet_File(const char* szFile123, int iHndKeep) {
  // Open an existing file first, so that it is checked before anything is
  // cut; create only when the system says there is no such file. A second
  // round covers a file that appears between the two opens.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = open(szFile123, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return Take_Existing(fd, iHndKeep);
    if (errno != ENOENT) return -1;
    fd = open(szFile123, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) return As_Handle(fd);
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::int16_t Write_Worksheet_Bytes(std::int16_t iHndFile, const void* lpBytes, std::uint16_t wCount) {
  if (wCount == 0) return 0;
  // Record pieces are a few dozen bytes, so the count fits the result.
  const ssize_t written = write(iHndFile, lpBytes, wCount);
  if (written >= 0) return static_cast<std::int16_t>(written);
  if (errno == ENOSPC || errno == EFBIG) return 0;
  return -1;
}

std::int16_t Close_Worksheet_File(std::int16_t iHndFile) {
  if (iHndFile >= 0 && iHndFile == raw_terminal.iHnd) {
    tcsetattr(iHndFile, TCSADRAIN, &raw_terminal.saved);
    raw_terminal.iHnd = -1;
  }
  return close(iHndFile) == 0 ? 0 : -1;
}

int Open_Update_Handle(const char* szName) {
  const int fd = open(szName, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || Grants_No_Write(info)) {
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

void Ignore_File_Size_Signal() { std::signal(SIGXFSZ, SIG_IGN); }
