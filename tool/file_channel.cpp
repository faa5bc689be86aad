#include "file_channel.h"

#include <cerrno>
#include <climits>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The signals that end the process at a user's or the system's request while
// a terminal's output processing is off.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The terminal whose output processing the channel switched off, to be
// restored at its close or by a signal that ends the process before it. One
// worksheet file per run, so one slot.
struct Raw_Terminal {
  volatile sig_atomic_t iHnd = -1;
  termios saved{};
  struct sigaction previous[kEndingSignalCount];
  bool caught[kEndingSignalCount];
} raw_terminal;

// Puts the terminal's settings back, then lets the signal end the process as
// it would have: the handler was reset to the default action on entry, and
// the signal raised here, blocked until the handler returns, is delivered
// then.
extern "C" void Restore_Terminal_And_End(int signo) {
  const int fd = raw_terminal.iHnd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &raw_terminal.saved);
  raise(signo);
}

void Catch_Ending_Signals() {
  struct sigaction action {};
  action.sa_handler = Restore_Terminal_And_End;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigfillset(&action.sa_mask);
  for (int i = 0; i < kEndingSignalCount; ++i) {
    struct sigaction& previous = raw_terminal.previous[i];
    // A signal the process ignores does not end it, and stays ignored.
    raw_terminal.caught[i] = sigaction(kEndingSignals[i], nullptr, &previous) == 0 &&
                             previous.sa_handler != SIG_IGN &&
                             sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void Release_Ending_Signals() {
  for (int i = 0; i < kEndingSignalCount; ++i) {
    if (raw_terminal.caught[i]) sigaction(kEndingSignals[i], &raw_terminal.previous[i], nullptr);
    raw_terminal.caught[i] = false;
  }
}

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
  raw_terminal.saved = settings;
  raw_terminal.iHnd = fd;
  // The handlers stand before the settings change, so no signal can find
  // them changed and unguarded.
  Catch_Ending_Signals();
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

bool Hold_Standard_Handles() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one.
    const int held = open("/dev/null", O_RDWR | O_NOCTTY);
    if (held != fd) {
      if (held >= 0) close(held);
      return false;
    }
  }
  return true;
}

void Ignore_Write_Signals() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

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
    Release_Ending_Signals();
  }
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
