// The built tool under what a Unix process can meet beyond its own files:
// closed standard descriptors (and names that lead back to them), pipes and
// FIFOs, a worksheet reader that goes away, address-space and descriptor
// limits, and a terminal whose output processing is off while the tool is
// stopped, continued or signalled. Every case uses the real kernel object.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names_In(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

// Writes the bytes from a child of its own to the descriptor that open_target
// gives there (the open of a FIFO blocks until a reader comes). The child
// ends itself after 60 s, should nobody ever read.
pid_t Write_From_Child(const std::function<int()>& open_target, const std::string& bytes) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    const int fd = open_target();
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
    _exit(fd >= 0 ? 0 : 1);
  }
  return pid;
}

// Waits up to 5 s for a child that should be ending; kills it after that.
// True when it ended by itself with status 0.
bool Ends_On_Its_Own(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

TEST(ProcessEnvironment, NeverWritesTheRegisterFileWhateverStandardDescriptorIsClosed) {
  const std::string long_name(5000, 'x');
  const struct {
    std::vector<int> closed;
    std::string worksheet;
    bool written;  // false: the open failure
  } cases[] = {
      {{1}, "out.wk1", true},     {{1}, "nodir/out.wk1", false}, {{1}, long_name, false},
      {{0}, "out.wk1", true},     {{0}, "nodir/out.wk1", false}, {{2}, "out.wk1", true},
      {{2}, "nodir/out.wk1", false}, {{0, 1, 2}, "out.wk1", true}, {{0, 1, 2}, "nodir/out.wk1", false},
  };
  for (const auto& c : cases) {
    std::string closed;
    for (int fd : c.closed) closed += std::to_string(fd) + " ";
    SCOPED_TRACE("closed " + closed + "worksheet " + c.worksheet.substr(0, 20));
    Temp_Dir dir;
    const std::string reg = Register_Of(1);
    Write_File(dir / "tmpreg.txt", reg);
    const Run_Result result = Run_Brelvic({"tmpreg.txt", c.worksheet}, dir.path(), RLIM_INFINITY, [&] {
      for (int fd : c.closed) close(fd);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Read_Text_File(dir / "tmpreg.txt") == reg) << "the register file was written";
    const bool stdout_closed = std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end();
    if (c.written) {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(Hex_Dump(Read_File(dir / c.worksheet)), Hex_Dump(Worksheet_Of(1)));
    } else {
      // The message goes nowhere when standard output is closed.
      EXPECT_EQ(result.out, stdout_closed ? "" : kOpenFailure + c.worksheet);
      EXPECT_EQ(Names_In(dir.path()), std::vector<std::string>{"tmpreg.txt"});
    }
  }
}

TEST(ProcessEnvironment, ANameOfAStandardStreamClosedAtTheStartIsRefused) {
  const struct {
    int closed;
    const char* reg;
    const char* worksheet;
    std::string out;  // empty: the run succeeds
  } cases[] = {
      {0, "/dev/stdin", "s.wk1", kRegisterOpen + "/dev/stdin"},
      {0, "/dev/fd/0", "s.wk1", kRegisterOpen + "/dev/fd/0"},
      {0, "/proc/self/fd/0", "s.wk1", kRegisterOpen + "/proc/self/fd/0"},
      {2, "tmpreg.txt", "/dev/stderr", kOpenFailure + "/dev/stderr"},
      {2, "tmpreg.txt", "/dev/fd/2", kOpenFailure + "/dev/fd/2"},
      {2, "tmpreg.txt", "/proc/self/fd/2", kOpenFailure + "/proc/self/fd/2"},
      // /dev/null named by the user is still a file like any other.
      {0, "/dev/null", "s.wk1", ""},
      {2, "tmpreg.txt", "/dev/null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.closed) + "<&- " + c.reg + " " + c.worksheet);
    Temp_Dir dir;
    const std::string reg = Register_Of(1);
    Write_File(dir / "tmpreg.txt", reg);
    const Run_Result result = Run_Brelvic({c.reg, c.worksheet}, dir.path(), RLIM_INFINITY, [&] {
      close(c.closed);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(Read_Text_File(dir / "tmpreg.txt"), reg);
    if (!c.out.empty()) {
      EXPECT_EQ(Names_In(dir.path()), std::vector<std::string>{"tmpreg.txt"});
    } else if (std::string(c.worksheet) == "s.wk1") {
      EXPECT_EQ(Hex_Dump(Read_File(dir / "s.wk1")), Hex_Dump(Worksheet_Of(0)));
    }
  }
}

TEST(ProcessEnvironment, ClosedDescriptorsThatCannotBeHeldAreARegisterOpenFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's runtime needs descriptors of its own";
#endif
  // prlimit --nofile=2 Brelvic tmpreg.txt old.wk1 <&- 2>&-: descriptor 0 can
  // be held, 2 cannot.
  Temp_Dir dir;
  const std::string reg = Register_Of(1);
  Write_File(dir / "tmpreg.txt", reg);
  Write_File(dir / "old.wk1", "old contents");
  const Run_Result result = Run_Brelvic({"tmpreg.txt", "old.wk1"}, dir.path(), RLIM_INFINITY, [&] {
    close(STDIN_FILENO);
    close(STDERR_FILENO);
    const rlimit two{2, 2};
    if (setrlimit(RLIMIT_NOFILE, &two) != 0) _exit(124);
  });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kRegisterOpen + "tmpreg.txt");
  EXPECT_EQ(Read_Text_File(dir / "old.wk1"), "old contents");
  EXPECT_EQ(Read_Text_File(dir / "tmpreg.txt"), reg);
}

TEST(ProcessEnvironment, EveryMessageEndsWithStatusOneWhenStandardOutputIsABrokenPipe) {
  // { sleep 1; Brelvic ...; } | true: standard output is a pipe whose reader
  // has gone, so the message's write fails, with SIGPIPE unless ignored.
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool hold_nothing;  // prlimit --nofile=2 ... <&- 2>&-
  } cases[] = {
      {"usage", {}, false},
      {"a closed descriptor that cannot be held", {"tmpreg.txt", "out.wk1"}, true},
      {"register file missing", {"missing.txt", "out.wk1"}, false},
      {"worksheet cannot be opened", {"tmpreg.txt", "nodir/out.wk1"}, false},
      {"worksheet write fails", {"tmpreg.txt", "/dev/full"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    if (c.hold_nothing) continue;  // the sanitizer's runtime needs descriptors
#endif
    Temp_Dir dir;
    Write_File(dir / "tmpreg.txt", Register_Of(1));
    const Run_Result result = Run_Brelvic(c.args, dir.path(), RLIM_INFINITY, [&] {
      int fds[2];
      if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) != STDOUT_FILENO) _exit(124);
      close(fds[0]);
      close(fds[1]);
      if (c.hold_nothing) {
        close(STDIN_FILENO);
        close(STDERR_FILENO);
        const rlimit two{2, 2};
        if (setrlimit(RLIMIT_NOFILE, &two) != 0) _exit(124);
      }
    });
    EXPECT_EQ(result.signal, 0) << strsignal(result.signal);
    EXPECT_EQ(result.status, 1);
  }
}

TEST(ProcessEnvironment, ReadsAFifoToItsEndAsAFileWithTheSameBytes) {
  // More than a pipe holds, so the writer waits for the tool to read.
  const int lines = 3001;
  Temp_Dir dir;
  ASSERT_EQ(mkfifo((dir / "tmpreg.fifo").c_str(), 0600), 0);
  const fs::path fifo = dir / "tmpreg.fifo";
  const pid_t writer = Write_From_Child([&] { return open(fifo.c_str(), O_WRONLY); }, Register_Of(lines));
  const Run_Result result = Run_Brelvic({"tmpreg.fifo", "out.wk1"}, dir.path());
  // The tool saw the FIFO's end only if the writer wrote everything and left.
  EXPECT_TRUE(Ends_On_Its_Own(writer)) << "the writer did not finish";
  EXPECT_EQ(result.signal, 0) << "the tool hung";
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  const Bytes worksheet = Read_File(dir / "out.wk1");
  ASSERT_EQ(worksheet.size(), Worksheet_Of(lines).size());
  EXPECT_TRUE(worksheet == Worksheet_Of(lines));
}

TEST(ProcessEnvironment, ReadsAPipeOnStandardInputToItsEnd) {
  const struct {
    const char* name;
    std::string bytes;
    int lines;
  } cases[] = {
      {"no Ctrl-Z: the pipe's end ends the input", Register_Of(3001), 3001},
      {"an empty pipe", "", 0},
      {"a Ctrl-Z before the end", Register_Of(2) + "\x1A" + Register_Of(4), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t writer = Write_From_Child(
        [&] {
          close(fds[0]);
          return fds[1];
        },
        c.bytes);
    close(fds[1]);
    const Run_Result result = Run_Brelvic({"/dev/stdin", "out.wk1"}, dir.path(), RLIM_INFINITY, [&] {
      dup2(fds[0], STDIN_FILENO);
      close(fds[0]);
    });
    close(fds[0]);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(result.signal, 0) << "the tool hung";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Read_File(dir / "out.wk1") == Worksheet_Of(c.lines));
  }
}

TEST(ProcessEnvironment, RefusesAReadOnlyFifoWithoutWaitingForAWriter) {
  Temp_Dir dir;
  ASSERT_EQ(mkfifo((dir / "tmpreg.fifo").c_str(), 0444), 0);
  const Run_Result result = Run_Brelvic({"tmpreg.fifo", "out.wk1"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kRegisterOpen + "tmpreg.fifo");
  EXPECT_FALSE(fs::exists(dir / "out.wk1"));
}

TEST(ProcessEnvironment, AWorksheetReaderThatGoesAwayIsAFailedWrite) {
  // The worksheet is a pipe, reached as /proc/self/fd/3, whose only reader
  // takes 10 bytes and leaves; the worksheet is far larger than a pipe holds.
  const int lines = 3000;
  Temp_Dir dir;
  Write_File(dir / "tmpreg.txt", Register_Of(lines));
  int worksheet[2];
  int taken[2];
  ASSERT_EQ(pipe(worksheet), 0);
  ASSERT_EQ(pipe(taken), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    close(worksheet[1]);
    close(taken[0]);
    char first[10];
    std::size_t got = 0;
    while (got < sizeof first) {
      const ssize_t n = read(worksheet[0], first + got, sizeof first - got);
      if (n <= 0) _exit(1);
      got += static_cast<std::size_t>(n);
    }
    _exit(write(taken[1], first, sizeof first) == static_cast<ssize_t>(sizeof first) ? 0 : 1);
  }
  close(worksheet[0]);
  close(taken[1]);
  const Run_Result result = Run_Brelvic({"tmpreg.txt", "/proc/self/fd/3"}, dir.path(), RLIM_INFINITY, [&] {
    dup2(worksheet[1], 3);
    if (worksheet[1] != 3) close(worksheet[1]);
  });
  close(worksheet[1]);
  char first[10] = {};
  const bool took = read(taken[0], first, sizeof first) == static_cast<ssize_t>(sizeof first);
  close(taken[0]);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(result.signal, 0) << "ended by signal " << result.signal;
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kWriteFailure + "/proc/self/fd/3");
  ASSERT_TRUE(took);
  EXPECT_EQ(Hex_Dump(Bytes(first, first + 10)), Hex_Dump(First_Bytes(Worksheet_Of(lines), 10)));
}

TEST(ProcessEnvironment, NoMemoryForTheRegisterStreamIsARegisterOpenFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer does not run under an address-space limit";
#endif
  // Limits from where the tool cannot even be loaded up to where it runs
  // whole. In between, no limit may end it otherwise than with status 1 and
  // either the register-open message, its worksheet untouched, or the whole
  // worksheet.
  const std::string reg = Register_Of(3);
  const Bytes whole = Worksheet_Of(3);
  int refused = 0;
  bool completed = false;
  for (rlim_t kib = 1024; kib <= 256 * 1024 && !completed; kib += 8) {
    SCOPED_TRACE("address space " + std::to_string(kib) + " KiB");
    Temp_Dir dir;
    Write_File(dir / "tmpreg.txt", reg);
    Write_File(dir / "out.wk1", "old contents");
    const Run_Result result = Run_Brelvic({"tmpreg.txt", "out.wk1"}, dir.path(), RLIM_INFINITY, [&] {
      const rlimit limit{kib * 1024, kib * 1024};
      setrlimit(RLIMIT_AS, &limit);
      const int null_fd = open("/dev/null", O_WRONLY);  // the loader's complaints
      dup2(null_fd, STDERR_FILENO);
    });
    // 127: the dynamic loader could not map the tool's libraries; the tool
    // itself never ran.
    if (result.status == 127 && result.out.empty()) continue;
    ASSERT_EQ(result.signal, 0);
    ASSERT_EQ(result.status, 1);
    if (result.out == kRegisterOpen + "tmpreg.txt") {
      ++refused;
      ASSERT_EQ(Read_Text_File(dir / "out.wk1"), "old contents");
    } else {
      ASSERT_EQ(result.out, "");
      ASSERT_TRUE(Read_File(dir / "out.wk1") == whole);
      completed = true;
    }
    ASSERT_EQ(Read_Text_File(dir / "tmpreg.txt"), reg);
  }
  EXPECT_TRUE(completed);
  // The 64 KiB read-ahead lies between the two, so some limits meet it.
  EXPECT_GT(refused, 0);
}

// A pseudo-terminal with output processing on, as a terminal usually is.
struct Terminal {
  int master = -1;
  int slave = -1;
  std::string name;
  Terminal() {
    char path[256];
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) return;
    name = path;
    termios settings;
    tcgetattr(slave, &settings);
    settings.c_oflag |= OPOST | ONLCR;
    tcsetattr(slave, TCSANOW, &settings);
  }
  ~Terminal() {
    close(slave);
    close(master);
  }
  bool Output_Processing() const {
    termios settings;
    return tcgetattr(slave, &settings) == 0 && (settings.c_oflag & OPOST) != 0;
  }
  // Waits up to 30 s for the first byte the tool writes.
  bool First_Byte_Arrives() const {
    pollfd ready{master, POLLIN, 0};
    char byte;
    return poll(&ready, 1, 30000) == 1 && read(master, &byte, 1) == 1;
  }
  // Reads up to n bytes of what arrives, waiting at most 10 s for each piece.
  std::string Read_Up_To(std::size_t n) const {
    std::string got;
    char chunk[4096];
    while (got.size() < n) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 10000) != 1) break;
      const ssize_t count = read(master, chunk, std::min(sizeof chunk, n - got.size()));
      if (count <= 0) break;
      got.append(chunk, static_cast<std::size_t>(count));
    }
    return got;
  }
  // Reads what arrives until the child has ended and nothing is left, for at
  // most 60 s.
  std::string Read_Until_Ended(pid_t pid) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string got;
    char chunk[4096];
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 10) == 1) {
        const ssize_t count = read(master, chunk, sizeof chunk);
        if (count <= 0) break;
        got.append(chunk, static_cast<std::size_t>(count));
        continue;
      }
      if (ended) break;  // ended, and everything it wrote has been read
      siginfo_t info{};
      // WNOWAIT: the child stays to be waited for by its owner.
      ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }
    return got;
  }
};

// The fields of /proc/<pid>/stat after the command name, from the state
// letter on; empty when it cannot be read.
std::string Stat_Fields(pid_t pid) {
  const std::string stat = Read_Text_File("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(") ");
  return end == std::string::npos ? std::string() : stat.substr(end + 2);
}

// The state letter: 'S' sleeping, 'T' stopped, ...
char Process_State(pid_t pid) {
  const std::string fields = Stat_Fields(pid);
  return fields.empty() ? '?' : fields[0];
}

// The parent's pid; 0 when it cannot be read.
pid_t Parent_Of(pid_t pid) {
  const std::string fields = Stat_Fields(pid);
  return fields.size() < 3 ? 0 : static_cast<pid_t>(std::atoi(fields.c_str() + 2));
}

// The run ended as one that goes well does, and the terminal got the whole
// worksheet, unchanged.
void Expect_Whole_Worksheet(Child_Process& tool, const std::string& got, int lines) {
  const Run_Result result = tool.Finish();
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  const Bytes whole = Worksheet_Of(lines);
  ASSERT_EQ(got.size(), whole.size());
  EXPECT_TRUE(Text_Bytes(got) == whole) << "the worksheet arrived changed";
}

// Waits up to 10 s for the process to reach the state.
bool Reaches_State(pid_t pid, char state) {
  for (int i = 0; i < 1000; ++i) {
    if (Process_State(pid) == state) return true;
    usleep(10000);
  }
  return false;
}

TEST(ProcessEnvironment, ASignalWhileWritingToATerminalRestoresIt) {
  const struct {
    int signo;
    bool ignored;  // ignored when the tool starts, as under nohup
  } cases[] = {
      {SIGINT, false},    {SIGTERM, false},   {SIGHUP, false},    {SIGQUIT, false},   {SIGUSR1, false},
      {SIGUSR2, false},   {SIGALRM, false},   {SIGVTALRM, false}, {SIGPROF, false},   {SIGXCPU, false},
      {SIGABRT, false},   {SIGSEGV, false},   {SIGBUS, false},    {SIGFPE, false},    {SIGILL, false},
      {SIGTRAP, false},   {SIGSYS, false},    {SIGIO, false},     {SIGPWR, false},    {SIGRTMIN, false},
      {SIGRTMAX, false},  {SIGHUP, true},     {SIGUSR1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signo)) + (c.ignored ? ", ignored" : ""));
    Temp_Dir dir;
    // Far more than the terminal holds: the tool is still writing, blocked,
    // when the signal comes.
    Write_File(dir / "tmpreg.txt", Register_Of(3000));
    Terminal tty;
    ASSERT_FALSE(tty.name.empty());
    auto tool = Start_Brelvic({"tmpreg.txt", tty.name}, dir.path(), [&] {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (c.ignored) signal(c.signo, SIG_IGN);
    });
    ASSERT_TRUE(tty.First_Byte_Arrives());
    EXPECT_FALSE(tty.Output_Processing());
    kill(tool->pid(), c.signo);
    if (c.ignored) {
      // The run goes on to its end.
      tty.Read_Until_Ended(tool->pid());
      const Run_Result result = tool->Finish();
      EXPECT_EQ(result.signal, 0);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_EQ(tool->Finish().signal, c.signo);
    }
    EXPECT_TRUE(tty.Output_Processing());
  }
}

TEST(ProcessEnvironment, AStopAndContinueDuringATerminalWriteLosesNothing) {
  // Ctrl-Z then fg, or a debugger attaching: a write blocked on a terminal
  // that is read slowly comes back with part of its bytes written.
  const int lines = 3000;
  for (const int stops : {1, 3}) {
    SCOPED_TRACE(std::to_string(stops) + " stops");
    Temp_Dir dir;
    Write_File(dir / "tmpreg.txt", Register_Of(lines));
    Terminal tty;
    ASSERT_FALSE(tty.name.empty());
    auto tool = Start_Brelvic({"tmpreg.txt", tty.name}, dir.path());
    std::string got;
    for (int i = 0; i < stops; ++i) {
      // Read a little, then let the tool fill the terminal and block.
      got += tty.Read_Up_To(i == 0 ? 1 : 20000);
      ASSERT_TRUE(Reaches_State(tool->pid(), 'S')) << "the tool never blocked";
      usleep(50000);
      kill(tool->pid(), SIGSTOP);
      ASSERT_TRUE(Reaches_State(tool->pid(), 'T')) << "the tool never stopped";
      kill(tool->pid(), SIGCONT);
    }
    got += tty.Read_Until_Ended(tool->pid());
    Expect_Whole_Worksheet(*tool, got, lines);
  }
}

// Turns output processing on, as a shell puts its own settings back when a
// job stops.
void Shell_Takes_The_Terminal(const Terminal& tty) {
  termios settings;
  tcgetattr(tty.slave, &settings);
  settings.c_oflag |= OPOST | ONLCR;
  tcsetattr(tty.slave, TCSANOW, &settings);
}

TEST(ProcessEnvironment, AStopPutsTheTerminalBackAndTheContinueSwitchesItOffAgain) {
  // Ctrl-Z (or a background job's SIGTTIN or SIGTTOU), then the shell's own
  // settings, then fg. SIGSTOP cannot be caught: the settings stay as the
  // tool left them until the shell changes them, and the continue must
  // still switch output processing off again.
  const int lines = 3000;
  const struct {
    int signo;
    bool restored_while_stopped;
  } cases[] = {
      {SIGTSTP, true},
      {SIGTTIN, true},
      {SIGTTOU, true},
      {SIGSTOP, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signo));
    Temp_Dir dir;
    Write_File(dir / "tmpreg.txt", Register_Of(lines));
    Terminal tty;
    ASSERT_FALSE(tty.name.empty());
    // A process group of its own, whose parent is in the same session: the
    // system stops it on the stop signals' default action.
    auto tool = Start_Brelvic({"tmpreg.txt", tty.name}, dir.path(), [] { setpgid(0, 0); });
    std::string got = tty.Read_Up_To(1);
    ASSERT_TRUE(Reaches_State(tool->pid(), 'S')) << "the tool never blocked";
    usleep(50000);
    kill(tool->pid(), c.signo);
    ASSERT_TRUE(Reaches_State(tool->pid(), 'T')) << "the tool never stopped";
    EXPECT_EQ(tty.Output_Processing(), c.restored_while_stopped);
    Shell_Takes_The_Terminal(tty);
    kill(tool->pid(), SIGCONT);
    got += tty.Read_Until_Ended(tool->pid());
    Expect_Whole_Worksheet(*tool, got, lines);
    EXPECT_TRUE(tty.Output_Processing());
  }
}

// Runs the tool on the terminal from an orphaned process group of the
// terminal's session: its own group, whose only member's parent (this helper,
// a subreaper) is outside the session. With stop_and_continue, the group
// starts in the foreground; once the tool blocks writing, it is stopped, the
// session leader takes the foreground back, the shell's settings are set and
// the tool is continued, in the background. Otherwise it runs in the
// background from the start. Gives the tool's exit status (100 and more: the
// signal that ended it); standard output is the tool's.
int Run_In_Orphaned_Group(const Terminal& tty, const fs::path& cwd, bool stop_and_continue) {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 90;
  const pid_t helper = getpid();
  int to_leader[2];
  int from_leader[2];
  int tool_pid[2];
  if (pipe(to_leader) != 0 || pipe(from_leader) != 0 || pipe(tool_pid) != 0) return 91;
  const pid_t leader = fork();
  if (leader == 0) {
    // The session leader, holding the terminal as its controlling terminal
    // for as long as the helper needs it.
    close(to_leader[1]);
    close(from_leader[0]);
    close(tool_pid[0]);
    setsid();
    const int fd = open(tty.name.c_str(), O_RDWR);
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(1);
    const pid_t middle = fork();
    if (middle == 0) {
      close(to_leader[0]);
      close(from_leader[1]);
      setpgid(0, 0);
      if (stop_and_continue) {
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(fd, getpgrp());
        signal(SIGTTOU, SIG_DFL);
      }
      const pid_t tool = fork();
      if (tool == 0) {
        // Once the middle process is gone, the group is orphaned.
        while (getppid() != helper) usleep(1000);
        if (chdir(cwd.c_str()) != 0) _exit(120);
        alarm(kRunTimeLimitSeconds);
        std::string name = "Brelvic";
        std::string reg = "tmpreg.txt";
        std::string worksheet = tty.name;
        char* argv[] = {name.data(), reg.data(), worksheet.data(), nullptr};
        execv(BRELVIC_EXE, argv);
        _exit(122);
      }
      _exit(write(tool_pid[1], &tool, sizeof tool) == sizeof tool ? 0 : 1);
    }
    waitpid(middle, nullptr, 0);
    char command;
    while (read(to_leader[0], &command, 1) == 1) {
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(fd, getpgrp());
      if (write(from_leader[1], &command, 1) != 1) _exit(1);
    }
    _exit(0);
  }
  close(to_leader[0]);
  close(from_leader[1]);
  close(tool_pid[1]);
  pid_t tool = -1;
  if (read(tool_pid[0], &tool, sizeof tool) != sizeof tool) return 92;
  // The tool is the helper's child once the middle process has gone.
  for (int i = 0; i < 1000 && Parent_Of(tool) != helper; ++i) usleep(10000);
  int code = 0;
  if (stop_and_continue) {
    pollfd ready{tty.master, POLLIN, 0};
    if (poll(&ready, 1, 10000) != 1 || !Reaches_State(tool, 'S')) code = 93;
    usleep(50000);
    kill(tool, SIGSTOP);
    if (!Reaches_State(tool, 'T')) code = 94;
    char command = 'b';
    if (write(to_leader[1], &command, 1) != 1 || read(from_leader[0], &command, 1) != 1) code = 95;
    Shell_Takes_The_Terminal(tty);
    kill(tool, SIGCONT);
  }
  int status = 0;
  waitpid(tool, &status, 0);
  close(to_leader[1]);
  waitpid(leader, nullptr, 0);
  if (code != 0) return code;
  return WIFSIGNALED(status) ? 100 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Everything the terminal holds for the reader, waiting up to 1 s for more.
std::string Drain(const Terminal& tty) {
  std::string got;
  char chunk[4096];
  pollfd ready{tty.master, POLLIN, 0};
  while (poll(&ready, 1, 1000) == 1) {
    const ssize_t count = read(tty.master, chunk, sizeof chunk);
    if (count <= 0) break;
    got.append(chunk, static_cast<std::size_t>(count));
  }
  return got;
}

TEST(ProcessEnvironment, ATerminalWhoseOutputProcessingCannotBeSwitchedOffIsRefused) {
  // From an orphaned background group, the change of settings fails (EIO).
  Temp_Dir dir;
  Write_File(dir / "tmpreg.txt", Register_Of(3));
  Terminal tty;
  ASSERT_FALSE(tty.name.empty());
  const Run_Result result =
      Run_In_Child([&] { return Run_In_Orphaned_Group(tty, dir.path(), false); });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kOpenFailure + tty.name);
  EXPECT_EQ(Drain(tty), "");
  EXPECT_TRUE(tty.Output_Processing());
}

TEST(ProcessEnvironment, AfterAContinueThatCannotSwitchOffAgainNothingMoreIsWritten) {
  // Stopped, then continued in an orphaned background group: output
  // processing cannot be switched off again, so the terminal must hold an
  // exact beginning of the worksheet and the run a write failure.
  const int lines = 3000;
  Temp_Dir dir;
  Write_File(dir / "tmpreg.txt", Register_Of(lines));
  Terminal tty;
  ASSERT_FALSE(tty.name.empty());
  const Run_Result result =
      Run_In_Child([&] { return Run_In_Orphaned_Group(tty, dir.path(), true); });
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kWriteFailure + tty.name);
  const std::string got = Drain(tty);
  const Bytes whole = Worksheet_Of(lines);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), whole.size());
  EXPECT_TRUE(Text_Bytes(got) == First_Bytes(whole, got.size())) << "the worksheet arrived changed";
}

// Runs the build exe names with every descriptor from 3 on taken, up to
// where the register file gets max_handle and the worksheet would get the
// one after it, and checks that the worksheet is refused before anything
// changes; and, with one descriptor fewer taken, that a worksheet whose
// handle is max_handle itself is written whole. False when the limit on
// open descriptors leaves no room for that many.
bool Check_Largest_Handle(const char* exe, int max_handle) {
  const struct {
    const char* name;
    bool terminal;
    bool exists;
    bool fits;  // the worksheet's handle is max_handle
  } cases[] = {
      {"an existing file", false, true, false},
      {"a new file", false, false, false},
      {"a terminal", true, true, false},
      {"an existing file whose handle just fits", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    const std::string reg = Register_Of(1);
    Write_File(dir / "tmpreg.txt", reg);
    if (c.exists && !c.terminal) Write_File(dir / "out.wk1", "old contents");
    Terminal tty;
    EXPECT_FALSE(tty.name.empty());
    const std::string worksheet = c.terminal ? tty.name : "out.wk1";
    const int last_taken = c.fits ? max_handle - 2 : max_handle - 1;
    const Run_Result result = Run_Brelvic(
        {"tmpreg.txt", worksheet}, dir.path(), RLIM_INFINITY,
        [&] {
          const rlimit room{static_cast<rlim_t>(max_handle) + 100, static_cast<rlim_t>(max_handle) + 100};
          if (setrlimit(RLIMIT_NOFILE, &room) != 0) _exit(124);
          const int null_fd = open("/dev/null", O_RDONLY);
          for (int fd = 3; fd <= last_taken; ++fd) {
            if (fd != null_fd && dup2(null_fd, fd) != fd) _exit(125);
          }
          for (int fd = last_taken + 1; fd <= max_handle + 10; ++fd) close(fd);
        },
        exe);
    if (result.status == 124) return false;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Read_Text_File(dir / "tmpreg.txt"), reg);
    if (c.fits) {
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(Read_File(dir / "out.wk1") == Worksheet_Of(1));
      continue;
    }
    EXPECT_EQ(result.out, kOpenFailure + worksheet);
    if (c.terminal) {
      EXPECT_TRUE(tty.Output_Processing());
    } else if (c.exists) {
      EXPECT_EQ(Read_Text_File(dir / "out.wk1"), "old contents");
    } else {
      EXPECT_FALSE(fs::exists(dir / "out.wk1"));
    }
  }
  return true;
}

TEST(ProcessEnvironment, AHandleAboveTheLargestIsRefusedBeforeAnythingChanges) {
  // A build of the tool whose largest worksheet handle is lowered, so that
  // every machine has room for the descriptors below it.
  EXPECT_TRUE(Check_Largest_Handle(BRELVIC_LOW_MAX_HANDLE_EXE, BRELVIC_LOW_MAX_HANDLE));
}

TEST(ProcessEnvironment, AHandleTooLargeForSixteenBitsIsRefusedBeforeAnythingChanges) {
  if (!Check_Largest_Handle(BRELVIC_EXE, 32767)) GTEST_SKIP() << "no room for that many descriptors";
}

}  // namespace
