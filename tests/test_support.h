// Shared pieces of the tests: a recording worksheet output, byte helpers that
// spell out the worksheet format on their own, and a runner for the built tool.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "expected_layout.h"
#include "record_stream.h"
#include "register_reader.h"

using Bytes = std::vector<unsigned char>;

inline Bytes Hex(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<unsigned char>(v));
  return out;
}

inline Bytes Text_Bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A LABEL record as the format spells it: header, address, prefix, text, NUL.
inline Bytes Label_Record(int column, int row, const std::string& text) {
  const int length = static_cast<int>(text.size()) + 7;
  return Hex({0x0F, 0x00, length & 0xFF, length >> 8, 0xFF, column & 0xFF, column >> 8, row & 0xFF,
              row >> 8, 0x27}) +
         Text_Bytes(text) + Hex({0x00});
}

// A NUMBER record holding the double with the given bit pattern.
inline Bytes Number_Record(int column, int row, std::uint64_t bits) {
  Bytes out = Hex({0x0E, 0x00, 0x0D, 0x00, 0xFF, column & 0xFF, column >> 8, row & 0xFF, row >> 8});
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
  return out;
}

inline const Bytes& Bof_Bytes() {
  static const Bytes bytes = Hex({0x00, 0x00, 0x02, 0x00, 0x04, 0x04});
  return bytes;
}
inline const Bytes& Eof_Bytes() {
  static const Bytes bytes = Hex({0x01, 0x00, 0x00, 0x00});
  return bytes;
}

// The title row, from the titles as the worksheet shows them.
inline Bytes Title_Row_Bytes() {
  Bytes out;
  for (int c = 0; c < 25; ++c) out = out + Label_Record(c, 0, kColumns[c].title);
  return out;
}

inline Bytes First_Bytes(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
}

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// A row whose text fields are given and whose numbers are all zero.
inline Bytes Text_Row(int row, const std::string& c0, const std::string& c1, const std::string& c2,
                      const std::string& c3, const std::string& c23) {
  Bytes out = Label_Record(0, row, c0) + Label_Record(1, row, c1) + Label_Record(2, row, c2) +
              Label_Record(3, row, c3);
  for (int c = 4; c <= 22; ++c) Append(out, Number_Record(c, row, 0));
  return out + Label_Record(23, row, c23) + Number_Record(24, row, 0);
}

// The row of an empty line: blank labels and zeros.
inline Bytes Blank_Row(int row) {
  return Text_Row(row, std::string(11, ' '), std::string(17, ' '), std::string(11, ' '), std::string(50, ' '),
                  std::string(10, ' '));
}

// A register file of n lines, a line with text fields and an empty line
// taking turns, and its worksheet.
inline std::string Register_Of(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += i % 2 == 0 ? "Y5412345108C01A002          219577\r\n" : "\r\n";
  return text;
}
inline Bytes Worksheet_Of(int lines) {
  Bytes out = Bof_Bytes() + Title_Row_Bytes();
  for (int i = 0; i < lines; ++i) {
    Append(out, i % 2 == 0 ? Text_Row(i + 1, "Y5412345108", "C01A002          ", "219577     ",
                                      std::string(50, ' '), std::string(10, ' '))
                           : Blank_Row(i + 1));
  }
  Append(out, Eof_Bytes());
  return out;
}

// The console messages as standard output receives them, up to the name.
const std::string kUsage = "\r\n Uso: Brelvic <archivo de registros> <archivo ( 123 )>";
const std::string kRegisterOpen = "\r\n No puedo abrir el archivo de registros : ";
const std::string kOpenFailure = "\r\n No puedo abrir el archivo ( 123 ) : ";
const std::string kWriteFailure = "\r\n Archivo H. De Calculo  : ";
const std::string kReadFailure = "\r\n Error al leer el archivo de registros : ";

// Records every write request; the write numbered short_at (from 1) keeps
// only `keep` of its bytes, or fails with -1 when keep is negative.
class Recording_Output : public Worksheet_Output {
 public:
  std::int16_t Write_Bytes(const void* lpBytes, WORD wCount) override {
    const auto* p = static_cast<const unsigned char*>(lpBytes);
    requests.emplace_back(p, p + wCount);
    int written = wCount;
    if (static_cast<int>(requests.size()) == short_at) written = keep < wCount ? keep : wCount;
    if (written > 0) file.insert(file.end(), p, p + written);
    return static_cast<std::int16_t>(written);
  }
  std::vector<Bytes> requests;
  Bytes file;
  int short_at = 0;
  int keep = 0;
};

// Hands out its bytes in pieces of a fixed size, then ends, or fails when
// asked to.
class Memory_Source : public Register_Source {
 public:
  Memory_Source(std::string bytes, std::size_t piece = 4096, bool fails = false, std::vector<std::size_t>* asked = nullptr)
      : bytes_(std::move(bytes)), piece_(piece), fails_(fails), asked_(asked) {}
  long Read(unsigned char* lpBytes, std::size_t n) override {
    if (asked_) asked_->push_back(n);
    if (next_ == bytes_.size()) return fails_ ? -1 : 0;
    const std::size_t count = std::min({n, piece_, bytes_.size() - next_});
    std::memcpy(lpBytes, bytes_.data() + next_, count);
    next_ += count;
    return static_cast<long>(count);
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  bool fails_;
  std::vector<std::size_t>* asked_;
  std::size_t next_ = 0;
};

inline std::string Read_Text_File(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline Bytes Read_File(const std::filesystem::path& path) { return Text_Bytes(Read_Text_File(path)); }

inline void Write_File(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void Write_File(const std::filesystem::path& path, const std::string& text) {
  Write_File(path, Text_Bytes(text));
}

// A fresh directory, removed with everything in it at the end of the test.
class Temp_Dir {
 public:
  Temp_Dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brelvic-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Temp_Dir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Run_Result {
  int status;       // the exit status, or -1 when a signal ended the child
  std::string out;  // every byte on standard output
  int signal = 0;   // the signal that ended the child, 0 when it exited
};

// A forked child running body, whose standard output the parent collects;
// the child's exit status is what body returns.
class Child_Process {
 public:
  explicit Child_Process(const std::function<int()>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      close(pipe_fds[0]);
      close(pipe_fds[1]);
      const int status = body();
      std::fflush(stdout);
      _exit(status);
    }
    close(pipe_fds[1]);
    out_fd_ = pipe_fds[0];
  }
  Child_Process(const Child_Process&) = delete;
  Child_Process& operator=(const Child_Process&) = delete;
  ~Child_Process() {
    if (pid_ > 0) Finish();
  }
  pid_t pid() const { return pid_; }

  // Reads the child's output to its end and waits for it.
  Run_Result Finish() {
    if (pid_ <= 0) return {-2, ""};
    std::string out;
    char chunk[4096];
    ssize_t got;
    while ((got = read(out_fd_, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(got));
    close(out_fd_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFSIGNALED(status)) return {-1, out, WTERMSIG(status)};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
  }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
};

inline Run_Result Run_In_Child(const std::function<int()>& body) { return Child_Process(body).Finish(); }

// Every run of the tool is ended by SIGALRM after this long, so that a tool
// that hangs fails its test in seconds; in_child may set another alarm.
constexpr unsigned kRunTimeLimitSeconds = 30;

// Starts the built tool (or the build exe names) with the arguments (the tool's name comes first on
// its own) in the directory given; in_child runs in the child just before the
// tool starts.
inline std::unique_ptr<Child_Process> Start_Brelvic(const std::vector<std::string>& args,
                                                    const std::filesystem::path& cwd,
                                                    const std::function<void()>& in_child = {},
                                                    const char* exe = BRELVIC_EXE) {
  return std::make_unique<Child_Process>([&] {
    if (chdir(cwd.c_str()) != 0) return 120;
    alarm(kRunTimeLimitSeconds);
    std::string name = "Brelvic";
    std::vector<std::string> copies(args);
    std::vector<char*> argv{name.data()};
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (in_child) in_child();
    execv(exe, argv.data());
    return 122;
  });
}

// Runs the built tool (or the build exe names) to its end, under a
// file-size limit when one is given.
inline Run_Result Run_Brelvic(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                              rlim_t file_size_limit = RLIM_INFINITY, const std::function<void()>& in_child = {},
                              const char* exe = BRELVIC_EXE) {
  return Start_Brelvic(args, cwd, [&] {
           if (file_size_limit != RLIM_INFINITY) {
             const rlimit limit{file_size_limit, file_size_limit};
             if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
           }
           if (in_child) in_child();
         }, exe)->Finish();
}

inline std::string Hex_Dump(const Bytes& bytes) {
  std::string out;
  char cell[4];
  for (unsigned char b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    out += cell;
  }
  return out;
}
