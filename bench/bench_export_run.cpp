// Benchmark of the whole export run: a generated register file of realistic
// lines through Open_Register_File, Create_Worksheet_File, Write_Worksheet
// over Worksheet_File_Output and the closes, writing a real file.
//
// BM_Export_Run times the run against its floor in the same loop: the same
// write requests (same sizes, same order, 103 + 80 per line) made with
// write(2) straight from bytes prepared beforehand. The worksheet is written
// unbuffered, one request per record piece, so that floor is the best the
// run can do; the counter "ratio" is run time over floor time, the median
// over pairs measured back to back.
//
// BM_Peak_Memory runs the export once in a forked child and reads the
// child's peak resident set (VmHWM) after resetting it at the start, so the
// figure is the run's own and not what the benchmark process holds.
//
// Files go to /dev/shm when it is writable (less noise from a disk), to /tmp
// otherwise.
//
// BRELVIC_BENCH_SHORT=1 runs a short form for CI: a 500-line register and few iterations.
//
// A benchmark that finds a wrong result or a failed run ends with an error,
// and the program then exits 1.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "export_run.h"
#include "file_channel.h"
#include "register_reader.h"

namespace {

constexpr int kFullRegister = 65535;
constexpr int kShortRegister = 500;

// The short form: BRELVIC_BENCH_SHORT set, and not to "0".
bool Short_Form() {
  const char* value = std::getenv("BRELVIC_BENCH_SHORT");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// The large register: every row a worksheet holds, or the short form's.
int Large_Register() { return Short_Form() ? kShortRegister : kFullRegister; }

// The iteration count, or the short form's.
int Iterations(int full, int brief) { return Short_Form() ? brief : full; }

// Set once a benchmark has failed, so that the program exits non-zero: a
// benchmark skipped with an error alone would still exit 0.
bool failed = false;

// Ends the benchmark with the message and marks the whole run as failed.
void Fail(benchmark::State& state, const char* message) {
  failed = true;
  state.SkipWithError(message);
}

std::string Scratch_Dir() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

// Removes the scratch files when the benchmark ends.
struct Scratch_Files {
  std::vector<std::string> paths;
  ~Scratch_Files() {
    for (const auto& path : paths) std::remove(path.c_str());
  }
} scratch;

std::string Scratch_Path(const std::string& name) {
  std::string path = Scratch_Dir() + "/brelvic_bench_" + std::to_string(getpid()) + "_" + name;
  scratch.paths.push_back(path);
  return path;
}

// Appends the printf-formatted text.
__attribute__((format(printf, 2, 3))) void Append(std::string& text, const char* format, ...) {
  char piece[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  if (n > 0) text.append(piece, std::min(static_cast<std::size_t>(n), sizeof piece - 1));
}

// One register line of 292 characters, the way the front end writes them:
// identifiers, a name filled with blanks to 50, day counts right-aligned in
// 2, amounts as %13.2f, a credit number on every third worker, CR LF.
std::string Register_Line(int worker, std::uint32_t& random) {
  static const char* const kNames[] = {
      "GARCIA LOPEZ JUAN",
      "MU\xA5OZ HERNANDEZ MARIA GUADALUPE",  // 0xA5: Ñ in code page 850
      "RAMIREZ SOTO PEDRO",
      ("PE\xA5" "A CASTILLO ROSA ELENA"),
      "GONZALEZ RUIZ FRANCISCO JAVIER",
      "TORRES DIAZ ANA",
  };
  auto amount = [&random](double scale) {
    random = random * 1664525u + 1013904223u;
    return static_cast<double>((random >> 8) % 100000) / 100.0 * scale;
  };
  const int absent = worker % 5 == 0 ? 2 : 0;
  const int days = 30 - absent;

  std::string line;
  Append(line, "Y54%08d%-17s%011d%-50s", 12345108 + worker % 7, worker % 3 == 0 ? "C01A001" : "C01A002",
         10000000 + worker * 37, kNames[worker % 6]);
  Append(line, "%2d%2d%2d", days, 0, absent);
  for (int i = 0; i < 7; ++i) Append(line, "%13.2f", amount(i == 0 ? 1.0 : 0.2));
  Append(line, "%2d%2d%2d", 2 * days + 1, 0, 2 * absent);
  for (int i = 0; i < 6; ++i) Append(line, "%13.2f", amount(2.0));
  if (worker % 3 == 0) {
    Append(line, "%010d%12.2f", 1407000000 + worker, amount(3.0));
  } else {
    Append(line, "%10s%12.2f", "", 0.0);
  }
  line.resize(292, ' ');
  return line + "\r\n";
}

// The register file of that many lines, written once per size; it ends in
// a Ctrl-Z as the front end's files do.
const std::string& Register_Path(int lines) {
  static std::map<int, std::string> paths;
  auto found = paths.find(lines);
  if (found != paths.end()) return found->second;
  const std::string path = Scratch_Path("tmpreg_" + std::to_string(lines) + ".txt");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::uint32_t random = 12345;
  for (int worker = 0; worker < lines; ++worker) out << Register_Line(worker, random);
  out << '\x1a';
  out.close();
  return paths.emplace(lines, path).first->second;
}

// The real run, the way main does it. False when a file could not be opened
// or the worksheet did not end complete.
bool Export(const std::string& register_path, const std::string& worksheet_path) {
  Register_File lpFile = Open_Register_File(register_path.c_str());
  if (!lpFile) return false;
  const std::int16_t iHndFile = Create_Worksheet_File(worksheet_path.c_str(), lpFile->Handle());
  if (iHndFile == -1) return false;
  Worksheet_File_Output out(iHndFile);
  const Worksheet_End end = Write_Worksheet(out, *lpFile);
  Close_Worksheet_File(iHndFile);
  Close_Register_File(std::move(lpFile));
  return end == Worksheet_End::Complete;
}

// The write requests of one run: their sizes in order and all their bytes.
struct Write_Plan {
  std::vector<WORD> sizes;
  std::vector<unsigned char> bytes;
};

class Recording_Output : public Worksheet_Output {
 public:
  explicit Recording_Output(Write_Plan& plan) : plan_(plan) {}
  std::int16_t Write_Bytes(const void* lpBytes, WORD wCount) override {
    const auto* p = static_cast<const unsigned char*>(lpBytes);
    plan_.sizes.push_back(wCount);
    plan_.bytes.insert(plan_.bytes.end(), p, p + wCount);
    return static_cast<std::int16_t>(wCount);
  }

 private:
  Write_Plan& plan_;
};

const Write_Plan& Plan_For(int lines) {
  static std::map<int, Write_Plan> plans;
  auto found = plans.find(lines);
  if (found != plans.end()) return found->second;
  Write_Plan& plan = plans[lines];
  Register_File lpFile = Open_Register_File(Register_Path(lines).c_str());
  if (lpFile) {
    Recording_Output out(plan);
    Write_Worksheet(out, *lpFile);
    Close_Register_File(std::move(lpFile));
  }
  return plan;
}

// The floor: open, the planned write(2) calls, close.
bool Write_Floor(const Write_Plan& plan, const std::string& worksheet_path) {
  const int fd = open(worksheet_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const unsigned char* p = plan.bytes.data();
  bool whole = true;
  for (const WORD size : plan.sizes) {
    whole = write(fd, p, size) == static_cast<ssize_t>(size) && whole;
    p += size;
  }
  return close(fd) == 0 && whole;
}

double Seconds_Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long File_Size(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : -1;
}

// A "Name:   123 kB" line of /proc/self/status, in bytes; -1 when missing.
long Status_Bytes(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(name);
  while (std::getline(status, line)) {
    if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
      return std::atol(line.c_str() + length + 1) * 1024;
    }
  }
  return -1;
}

void BM_Peak_Memory(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string& register_path = Register_Path(lines);
  const std::string worksheet_path = Scratch_Path("mem_" + std::to_string(lines) + ".wk1");
  long figures[3] = {-1, -1, -1};  // resident at the start, peak, run succeeded
  for (auto _ : state) {
    int channel[2];
    if (pipe(channel) != 0) {
      Fail(state, "pipe failed");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      // 5 resets the peak to what is resident now.
      const int clear = open("/proc/self/clear_refs", O_WRONLY);
      if (clear >= 0) {
        const bool reset = write(clear, "5", 1) == 1;
        close(clear);
        (void)reset;
      }
      long result[3];
      result[0] = Status_Bytes("VmRSS");
      result[2] = Export(register_path, worksheet_path) ? 1 : 0;
      result[1] = Status_Bytes("VmHWM");
      const bool sent = write(channel[1], result, sizeof result) == static_cast<ssize_t>(sizeof result);
      _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    const bool got =
        child > 0 && read(channel[0], figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    close(channel[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    if (!got || figures[2] != 1) Fail(state, "the measured run failed");
  }
  // In bytes, shown with binary prefixes (k = KiB, M = MiB).
  const auto bytes = [](long value) {
    return benchmark::Counter(static_cast<double>(value), benchmark::Counter::kDefaults,
                              benchmark::Counter::OneK::kIs1024);
  };
  state.counters["rss_at_start"] = bytes(figures[0]);
  state.counters["peak_rss"] = bytes(figures[1]);
  state.counters["growth"] = bytes(figures[1] - figures[0]);
}
BENCHMARK(BM_Peak_Memory)->Arg(0)->Arg(Large_Register())->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Export_Run(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string& register_path = Register_Path(lines);
  const Write_Plan& plan = Plan_For(lines);
  const std::string worksheet_path = Scratch_Path("hoja_" + std::to_string(lines) + ".wk1");
  if (plan.sizes.size() != 103 + 80 * static_cast<std::size_t>(lines)) {
    Fail(state, "the run does not make 103 + 80 per line write requests");
    return;
  }

  // One untimed pair first: the first writes of a fresh file are slower.
  if (!Export(register_path, worksheet_path) || !Write_Floor(plan, worksheet_path)) {
    Fail(state, "the warm-up failed");
    return;
  }

  std::vector<double> runs;
  std::vector<double> floors;
  std::vector<double> ratios;
  bool run_first = true;
  for (auto _ : state) {
    // Run and floor back to back, taking turns at going first, so that both
    // of a pair meet the same state of the machine.
    double run = 0;
    double floor = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = std::chrono::steady_clock::now();
      if ((turn == 0) == run_first) {
        if (!Export(register_path, worksheet_path)) Fail(state, "the run failed");
        run = Seconds_Since(start);
      } else {
        if (!Write_Floor(plan, worksheet_path)) Fail(state, "the floor's writes failed");
        floor = Seconds_Since(start);
      }
    }
    run_first = !run_first;
    runs.push_back(run);
    floors.push_back(floor);
    ratios.push_back(floor > 0 ? run / floor : 0);
    state.SetIterationTime(run);
  }
  // Whichever wrote last, the file holds the planned bytes' count.
  if (File_Size(worksheet_path) != static_cast<long>(plan.bytes.size())) {
    Fail(state, "the worksheet is not the planned size");
  }
  // Medians: a pair slowed by something else on the machine does not move
  // them.
  state.counters["run_ms"] = Median(runs) * 1e3;
  state.counters["floor_ms"] = Median(floors) * 1e3;
  state.counters["ratio"] = Median(ratios);
  state.counters["writes"] = static_cast<double>(plan.sizes.size());
}
BENCHMARK(BM_Export_Run)
    ->Arg(0)
    ->Iterations(Iterations(2000, 50))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_Run)
    ->Arg(Large_Register())
    ->Iterations(Iterations(7, 3))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// BENCHMARK_MAIN's steps, with the exit status telling whether a benchmark
// failed.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return failed ? 1 : 0;
}
