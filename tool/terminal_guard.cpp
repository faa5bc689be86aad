#include "terminal_guard.h"

#include <csignal>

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

bool Ends_The_Process(int signo) {
  for (const int ending : kEndingSignals) {
    if (signo == ending) return true;
  }
  return signo >= SIGRTMIN && signo <= SIGRTMAX;
}

// The terminal whose output processing is off, and the handlers that were
// there before the guard's own.
struct Guarded_Terminal {
  volatile sig_atomic_t iHnd = -1;
  termios saved{};
  struct sigaction previous[NSIG];
  bool caught[NSIG] = {};
} guarded;

// Puts the terminal's settings back, then lets the signal end the process as
// it would have: the handler was reset to the default action on entry, and
// the signal raised here, blocked until the handler returns, is delivered
// then. TCSANOW: a terminal that nobody reads must not hold the process.
extern "C" void Restore_Terminal_And_End(int signo) {
  const int fd = guarded.iHnd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &guarded.saved);
  raise(signo);
}

void Catch_Ending_Signals() {
  struct sigaction action {};
  action.sa_handler = Restore_Terminal_And_End;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  sigfillset(&action.sa_mask);
  for (int signo = 1; signo < NSIG; ++signo) {
    if (!Ends_The_Process(signo)) continue;
    struct sigaction& previous = guarded.previous[signo];
    // A signal the process ignores does not end it, and stays ignored.
    guarded.caught[signo] = sigaction(signo, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN &&
                            sigaction(signo, &action, nullptr) == 0;
  }
}

void Release_Ending_Signals() {
  for (int signo = 1; signo < NSIG; ++signo) {
    if (guarded.caught[signo]) sigaction(signo, &guarded.previous[signo], nullptr);
    guarded.caught[signo] = false;
  }
}

}  // namespace

void Switch_Off_Output_Processing(int iHnd) {
  termios settings;
  if (!isatty(iHnd) || tcgetattr(iHnd, &settings) != 0) return;
  guarded.saved = settings;
  guarded.iHnd = iHnd;
  // The handlers stand before the settings change, so no signal can find
  // them changed and unguarded.
  Catch_Ending_Signals();
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(iHnd, TCSADRAIN, &settings);
}

void Restore_Output_Processing(int iHnd) {
  if (iHnd < 0 || iHnd != guarded.iHnd) return;
  tcsetattr(iHnd, TCSADRAIN, &guarded.saved);
  guarded.iHnd = -1;
  Release_Ending_Signals();
}
