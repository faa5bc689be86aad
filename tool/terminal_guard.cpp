#include "terminal_guard.h"

#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Every signal whose default action ends the process, core dump or not. The
// real-time signals, which end it as well, are added at run time, since
// their range is known only then.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The signals whose default action stops the process and that can be caught.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

bool Is_One_Of(int signo, const int* first, const int* last) {
  for (; first != last; ++first) {
    if (*first == signo) return true;
  }
  return false;
}

bool Ends_The_Process(int signo) {
  return Is_One_Of(signo, std::begin(kEndingSignals), std::end(kEndingSignals)) ||
         (signo >= SIGRTMIN && signo <= SIGRTMAX);
}

bool Stops_The_Process(int signo) { return Is_One_Of(signo, std::begin(kStopSignals), std::end(kStopSignals)); }

// The terminal whose output processing is off, its settings as found and as
// the run wants them, and the handlers that were there before the guard's
// own.
struct Guarded_Terminal {
  volatile sig_atomic_t iHnd = -1;
  volatile sig_atomic_t lost = 0;      // output processing could not be switched off again
  volatile sig_atomic_t released = 0;  // ... and the handle was closed for want of a descriptor
  termios saved{};
  termios raw{};
  struct sigaction previous[NSIG];
  bool caught[NSIG] = {};
} guarded;

// Sets the settings, again when a signal (a stop and continue) interrupted
// the wait.
bool Set_Settings(int fd, int when, const termios& settings) {
  int result;
  do {
    result = tcsetattr(fd, when, &settings);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool Output_Processing_Is_Off(int fd) {
  termios now;
  return tcgetattr(fd, &now) == 0 && (now.c_oflag & OPOST) == 0;
}

// After a stop: output processing off again. From a background process
// group that changes the terminal's settings, so SIGTTOU is let through and
// stops the run (the settings put back) until it is in the foreground. When
// it cannot be switched off (an orphaned background group gets EIO), the
// handle is made to fail every write from here on.
void Switch_Off_Again() {
  const int fd = guarded.iHnd;
  if (fd < 0 || guarded.lost) return;
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_UNBLOCK, &ttou, &before);
  const bool off = Set_Settings(fd, TCSANOW, guarded.raw) && Output_Processing_Is_Off(fd);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (off || guarded.lost) return;
  guarded.lost = 1;
  const int dead = open("/", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (dead >= 0) {
    dup2(dead, fd);
    close(dead);
  } else {
    close(fd);
    guarded.released = 1;
  }
}

// Puts the terminal's settings back, then lets the signal end the process as
// it would have: the handler was reset to the default action on entry, and
// the signal raised here, blocked until the handler returns, is delivered
// then. TCSANOW: a terminal that nobody reads must not hold the process.
extern "C" void Restore_Terminal_And_End(int signo) {
  const int fd = guarded.iHnd;
  if (fd >= 0 && !guarded.lost) tcsetattr(fd, TCSANOW, &guarded.saved);
  raise(signo);
}

void Catch(int signo, void (*handler)(int), int flags, const sigset_t& mask) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = mask;
  sigaction(signo, &action, nullptr);
}

extern "C" void Restore_Terminal_And_Stop(int signo);

// Puts the terminal's settings back and stops by the signal's default action;
// once continued, takes the signal again and switches output processing off
// again. The system discards a stop signal sent to an orphaned process
// group, and the run then goes on at once, switched off again all the same.
extern "C" void Restore_Terminal_And_Stop(int signo) {
  const int saved_errno = errno;
  const int fd = guarded.iHnd;
  if (fd >= 0 && !guarded.lost) tcsetattr(fd, TCSANOW, &guarded.saved);
  sigset_t all;
  sigfillset(&all);
  Catch(signo, SIG_DFL, 0, all);
  raise(signo);  // pending while the handler blocks it
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the process stops here
  sigprocmask(SIG_BLOCK, &only, nullptr);
  Catch(signo, Restore_Terminal_And_Stop, 0, all);
  Switch_Off_Again();
  errno = saved_errno;
}

// Any continue, after a stop of any kind (SIGSTOP included, which cannot be
// caught and leaves the settings as whoever held the terminal made them).
extern "C" void Switch_Off_After_Continue(int) {
  const int saved_errno = errno;
  Switch_Off_Again();
  errno = saved_errno;
}

void Catch_Guarded_Signals() {
  sigset_t all;
  sigfillset(&all);
  sigset_t all_but_ttou = all;
  sigdelset(&all_but_ttou, SIGTTOU);
  for (int signo = 1; signo < NSIG; ++signo) {
    const bool ends = Ends_The_Process(signo);
    const bool stops = Stops_The_Process(signo);
    if (!ends && !stops && signo != SIGCONT) continue;
    struct sigaction& previous = guarded.previous[signo];
    if (sigaction(signo, nullptr, &previous) != 0) continue;
    // A signal the process ignores neither ends nor stops it, and stays
    // ignored. SIGCONT continues the process whatever its handler.
    if (signo != SIGCONT && previous.sa_handler == SIG_IGN) continue;
    guarded.caught[signo] = true;
    if (ends) {
      Catch(signo, Restore_Terminal_And_End, static_cast<int>(SA_RESETHAND), all);
    } else if (stops) {
      Catch(signo, Restore_Terminal_And_Stop, 0, all);
    } else {
      Catch(signo, Switch_Off_After_Continue, 0, all_but_ttou);
    }
  }
}

void Release_Guarded_Signals() {
  for (int signo = 1; signo < NSIG; ++signo) {
    if (guarded.caught[signo]) sigaction(signo, &guarded.previous[signo], nullptr);
    guarded.caught[signo] = false;
  }
}

// Puts the settings found back when they are still the guard's to set, and
// ends the guard. The guarded signals wait meanwhile, so that none finds the
// guard half undone; one that came is then delivered to the handler that was
// there before.
void End_Guard(int fd) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  if (!guarded.lost) Set_Settings(fd, TCSANOW, guarded.saved);
  guarded.iHnd = -1;
  Release_Guarded_Signals();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

bool Switch_Off_Output_Processing(int iHnd) {
  termios settings;
  if (tcgetattr(iHnd, &settings) != 0) return true;  // no terminal
  guarded.saved = settings;
  guarded.raw = settings;
  guarded.raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  guarded.lost = 0;
  guarded.released = 0;
  guarded.iHnd = iHnd;
  // The handlers stand before the settings change, so no signal can find
  // them changed and unguarded.
  Catch_Guarded_Signals();
  if (Set_Settings(iHnd, TCSADRAIN, guarded.raw) && Output_Processing_Is_Off(iHnd)) return true;
  End_Guard(iHnd);
  return false;
}

bool Restore_Output_Processing(int iHnd) {
  if (iHnd < 0 || iHnd != guarded.iHnd) return true;
  // Everything written reaches the terminal before the settings change back;
  // a signal that ends the run meanwhile still finds the guard.
  if (!guarded.lost) {
    while (tcdrain(iHnd) != 0 && errno == EINTR) {
    }
  }
  const bool open = !guarded.released;
  End_Guard(iHnd);
  return open;
}
