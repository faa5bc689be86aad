// Preloaded into the tool by the tests: the close of the descriptor open on
// the file that BRELVIC_FAIL_CLOSE names (its full path) releases it as usual
// and then reports EIO, as a network file system does when a write error
// shows only at the close. Every other close is the system's own.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

extern "C" int close(int fd) {
  using Close_Function = int (*)(int);
  static const auto real_close = reinterpret_cast<Close_Function>(dlsym(RTLD_NEXT, "close"));
  bool fail = false;
  if (const char* target = std::getenv("BRELVIC_FAIL_CLOSE")) {
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n > 0) {
      path[n] = '\0';
      fail = std::strcmp(path, target) == 0;
    }
  }
  const int result = real_close(fd);
  if (!fail || result != 0) return result;
  errno = EIO;
  return -1;
}
