/*
 * Settles descriptors 0 to 2 and two signal dispositions for the whole process.
 */
#include "process_setup.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

bool Hold_Standard_Handles() {
  // Ascending order matters: with all lower descriptors in use, open can return fd itself.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one.
    const int held = open("/", O_RDONLY | O_DIRECTORY | O_NOCTTY);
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
