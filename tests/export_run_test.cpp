// The built tool end to end: its command line, every way a run ends, the
// exact bytes on standard output and the exit status, with real files and
// kernel-made faults.
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "console.h"
#include "export_run.h"
#include "file_channel.h"
#include "register_reader.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// An empty register still gives a titled worksheet: 6 bytes of BOF record, 25 title labels of 19
// bytes and 4 bytes of EOF record, 485 in all. The size limits below count on it: 483 leaves room
// for 2 of the EOF bytes.
Bytes Empty_Worksheet() { return Bof_Bytes() + Title_Row_Bytes() + Eof_Bytes(); }

// Gives 0 for a path that cannot be looked up, which the caller takes as no file. stat follows
// symbolic links, so a link gives the inode of its target.
ino_t Inode(const fs::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// One run of the tool in a directory of its own. The relative names in args are taken from that
// directory, so setup and check reach the same files through dir.
struct Run_Case {
  const char* name;
  // Called after an empty tmpreg.txt has been written, so a case may overwrite that file or change
  // its mode.
  std::function<void(const Temp_Dir&)> setup;
  std::vector<std::string> args;
  // RLIM_INFINITY sets no limit. A number caps the size a file can reach, which cuts the output at
  // an exact byte.
  rlim_t file_size_limit;
  // Compared with the whole of standard output, so an empty string also asserts that nothing was
  // printed.
  std::string out;
  std::function<void(const Temp_Dir&)> check;
};

// The exit status is 1 for a finished worksheet as well as for a refusal, so only the message and
// the files left behind tell the cases apart.
TEST(ExportRun, EndsEveryPathWithItsMessageAndStatusOne) {
  // 204 characters, within the 255 that common Linux file systems allow for one name. It must
  // outlive the cases, because worksheet_is keeps the pointer from c_str() and not the text.
  const std::string long_name = std::string(200, 'L') + ".wk1";
  auto none = [](const Temp_Dir&) {};
  // Builds a check that holds its own copy of the expected bytes but only the pointer to the name.
  // Comparing hex dumps makes a mismatch readable.
  auto worksheet_is = [](const char* name, Bytes expected) {
    return [=](const Temp_Dir& dir) { EXPECT_EQ(Hex_Dump(Read_File(dir / name)), Hex_Dump(expected)); };
  };
  // Compares the full directory listing, so a stray file under any name fails the case, not just
  // an unexpected out.wk1.
  auto nothing_created = [](const Temp_Dir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"tmpreg.txt"});
  };
  auto old_worksheet = [](const Temp_Dir& dir) { Write_File(dir / "out.wk1", "old contents"); };
  // Shows that a register file which cannot be opened is refused before the worksheet is cut: a
  // run that emptied the worksheet first would lose these bytes.
  auto old_worksheet_kept = worksheet_is("out.wk1", Text_Bytes("old contents"));

  const std::vector<Run_Case> cases = {
      {"empty register file", none, {"tmpreg.txt", "out.wk1"}, RLIM_INFINITY, "",
       worksheet_is("out.wk1", Empty_Worksheet())},
      {"words after the worksheet name", none, {"tmpreg.txt", "out.wk1", "more", "words"}, RLIM_INFINITY, "",
       worksheet_is("out.wk1", Empty_Worksheet())},
      {"no room for any data", none, {"tmpreg.txt", "out.wk1"}, 0, kWriteFailure + "out.wk1",
       worksheet_is("out.wk1", {})},
      {"room for 3 bytes: torn BOF header", none, {"tmpreg.txt", "out.wk1"}, 3, kWriteFailure + "out.wk1",
       worksheet_is("out.wk1", Hex({0x00, 0x00, 0x02}))},
      {"room for 2 of the EOF bytes", none, {"tmpreg.txt", "out.wk1"}, 483, kWriteFailure + "out.wk1",
       worksheet_is("out.wk1", First_Bytes(Empty_Worksheet(), 483))},
      {"a device that is always full", none, {"tmpreg.txt", "/dev/full"}, RLIM_INFINITY,
       kWriteFailure + "/dev/full", none},
      {"missing directory", none, {"tmpreg.txt", "nodir/out.wk1"}, RLIM_INFINITY,
       kOpenFailure + "nodir/out.wk1", nothing_created},
      {"read-only worksheet file",
       [](const Temp_Dir& dir) {
         Write_File(dir / "ro.wk1", "read only");
         // The kernel lets root open a 0444 file for writing, so under root this case passes only
         // if the tool goes by the mode bits and not by the result of the open.
         chmod((dir / "ro.wk1").c_str(), 0444);
       },
       {"tmpreg.txt", "ro.wk1"}, RLIM_INFINITY, kOpenFailure + "ro.wk1", worksheet_is("ro.wk1", Text_Bytes("read only"))},
      {"directory as worksheet", [](const Temp_Dir& dir) { fs::create_directory(dir / "folder"); },
       {"tmpreg.txt", "folder"}, RLIM_INFINITY, kOpenFailure + "folder",
       [](const Temp_Dir& dir) { EXPECT_TRUE(fs::is_empty(dir / "folder")); }},
      // Refused at once: the open would wait for a reader that never comes.
      {"read-only FIFO as worksheet", [](const Temp_Dir& dir) { mkfifo((dir / "ro.fifo").c_str(), 0444); },
       {"tmpreg.txt", "ro.fifo"}, RLIM_INFINITY, kOpenFailure + "ro.fifo",
       [](const Temp_Dir& dir) { EXPECT_TRUE(fs::is_fifo(dir / "ro.fifo")); }},
      {"dangling symbolic link: its target is made",
       [](const Temp_Dir& dir) { fs::create_symlink("made.wk1", dir / "link.wk1"); },
       {"tmpreg.txt", "link.wk1"}, RLIM_INFINITY, "",
       [](const Temp_Dir& dir) {
         // The link must still be a link afterwards: the worksheet is made at its target and does
         // not replace the link itself.
         EXPECT_TRUE(fs::is_symlink(dir / "link.wk1"));
         EXPECT_EQ(Hex_Dump(Read_File(dir / "made.wk1")), Hex_Dump(Empty_Worksheet()));
       }},
      {"chain of dangling links, relative to each link's directory",
       [](const Temp_Dir& dir) {
         fs::create_directories(dir / "a" / "b");
         fs::create_symlink("b/second.wk1", dir / "a" / "first.wk1");
         // Relative to a/b, where this link stands, ../made.wk1 is a/made.wk1. Resolved from the
         // working directory or from a, it would name a file outside a, and the check would not
         // find the worksheet.
         fs::create_symlink("../made.wk1", dir / "a" / "b" / "second.wk1");
       },
       {"tmpreg.txt", "a/first.wk1"}, RLIM_INFINITY, "",
       [](const Temp_Dir& dir) { EXPECT_EQ(Hex_Dump(Read_File(dir / "a" / "made.wk1")), Hex_Dump(Empty_Worksheet())); }},
      {"dangling link into a missing directory",
       [](const Temp_Dir& dir) { fs::create_symlink("nodir/made.wk1", dir / "link.wk1"); },
       {"tmpreg.txt", "link.wk1"}, RLIM_INFINITY, kOpenFailure + "link.wk1",
       [](const Temp_Dir& dir) { EXPECT_FALSE(fs::exists(dir / "nodir")); }},
      {"link to a read-only file",
       [](const Temp_Dir& dir) {
         Write_File(dir / "ro.wk1", "read only");
         chmod((dir / "ro.wk1").c_str(), 0444);
         fs::create_symlink("ro.wk1", dir / "link.wk1");
       },
       {"tmpreg.txt", "link.wk1"}, RLIM_INFINITY, kOpenFailure + "link.wk1", worksheet_is("ro.wk1", Text_Bytes("read only"))},
      {"existing larger file", [](const Temp_Dir& dir) { Write_File(dir / "out.wk1", std::string(5000, 'z')); },
       {"tmpreg.txt", "out.wk1"}, RLIM_INFINITY, "", worksheet_is("out.wk1", Empty_Worksheet())},
      {"worksheet named as the register file",
       [](const Temp_Dir& dir) { Write_File(dir / "tmpreg.txt", "precious\r\n"); },
       {"tmpreg.txt", "./tmpreg.txt"}, RLIM_INFINITY, kOpenFailure + "./tmpreg.txt",
       worksheet_is("tmpreg.txt", Text_Bytes("precious\r\n"))},
      {"missing register file", old_worksheet, {"missing.txt", "out.wk1"}, RLIM_INFINITY,
       kRegisterOpen + "missing.txt", old_worksheet_kept},
      {"missing register file, no worksheet made", none, {"missing.txt", "out.wk1"}, RLIM_INFINITY,
       kRegisterOpen + "missing.txt", nothing_created},
      {"read-only register file",
       [&](const Temp_Dir& dir) {
         // The old worksheet has to exist before the run, or old_worksheet_kept would have nothing
         // to compare.
         old_worksheet(dir);
         chmod((dir / "tmpreg.txt").c_str(), 0444);
       },
       {"tmpreg.txt", "out.wk1"}, RLIM_INFINITY, kRegisterOpen + "tmpreg.txt", old_worksheet_kept},
      {"directory as register file", [](const Temp_Dir& dir) { fs::create_directory(dir / "folder"); },
       {"folder", "out.wk1"}, RLIM_INFINITY, kRegisterOpen + "folder",
       [](const Temp_Dir& dir) { EXPECT_FALSE(fs::exists(dir / "out.wk1")); }},
      {"no arguments", none, {}, RLIM_INFINITY, kUsage, nothing_created},
      {"register file only", none, {"tmpreg.txt"}, RLIM_INFINITY, kUsage, nothing_created},
      {"long worksheet name", none, {"tmpreg.txt", long_name}, RLIM_INFINITY, "",
       worksheet_is(long_name.c_str(), Empty_Worksheet())},
      {"long worksheet name in a missing directory", none, {"tmpreg.txt", "nodir/" + long_name}, RLIM_INFINITY,
       kOpenFailure + "nodir/" + long_name, nothing_created},
      // Reading a process's own memory at address 0 fails in the kernel.
      {"register file that fails when read", none, {"/proc/self/mem", "out.wk1"}, RLIM_INFINITY,
       kReadFailure + "/proc/self/mem", worksheet_is("out.wk1", Empty_Worksheet())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    // Comes before setup, which in some cases replaces this file's contents or makes it read-only.
    Write_File(dir / "tmpreg.txt", "");
    c.setup(dir);
    // Taken between setup and the run, so it is 0 unless the case itself put an out.wk1 there.
    const ino_t inode = Inode(dir / "out.wk1");
    const Run_Result result = Run_Brelvic(c.args, dir.path(), c.file_size_limit);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    c.check(dir);
    // An existing worksheet must be rewritten in place. A tool that wrote a new file and renamed
    // it over the old one would pass the byte checks but change the inode, and would break hard
    // links to the file.
    if (inode != 0 && fs::exists(dir / "out.wk1")) {
      EXPECT_EQ(Inode(dir / "out.wk1"), inode);
    }
  }
}

TEST(ExportRun, AWorksheetWhoseCloseFailsIsAFailedWrite) {
  // The close of one file releases it and then fails with EIO, as on a
  // network file system whose write error shows only at the close.
  const struct {
    const char* name;
    const char* reg;
    const char* fails;  // the file whose close fails
    rlim_t file_size_limit;
    std::string out;
    // For the limit of 1000: the BOF record and titles take 481 bytes and row 1 takes 494, which
    // makes 975. The other 25 are the 22-byte first label of row 2 and 3 bytes of the next label's
    // header.
    std::size_t kept;  // worksheet bytes on disk
  } cases[] = {
      {"an otherwise complete run", "tmpreg.txt", "out.wk1", RLIM_INFINITY, kWriteFailure + "out.wk1",
       Worksheet_Of(3).size()},
      {"the register file's close, which is not looked at", "tmpreg.txt", "tmpreg.txt", RLIM_INFINITY, "",
       Worksheet_Of(3).size()},
      {"after a failed write: its one message", "tmpreg.txt", "out.wk1", 1000, kWriteFailure + "out.wk1", 1000},
      {"after a read error: its one message", "/proc/self/mem", "out.wk1", RLIM_INFINITY,
       kReadFailure + "/proc/self/mem", 485},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    Write_File(dir / "tmpreg.txt", Register_Of(3));
    // The preloaded close compares against the path that /proc/self/fd gives, which has no
    // symbolic links in it, so a temporary directory reached through a link must be resolved
    // first. Only the directory is made canonical, since out.wk1 does not exist yet and canonical
    // throws on a missing file.
    const std::string failing = (fs::canonical(dir.path()) / c.fails).string();
    const Run_Result result = Run_Brelvic({c.reg, "out.wk1"}, dir.path(), c.file_size_limit, [&] {
      setenv("LD_PRELOAD", BRELVIC_FAIL_CLOSE_LIBRARY, 1);
      setenv("BRELVIC_FAIL_CLOSE", failing.c_str(), 1);
      // A sanitizer build's runtime must otherwise come first.
      setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    });
    // Checked apart from the status, so that a run killed by a signal is not mistaken for one that
    // ended by itself.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    // The read of /proc/self/mem fails before any line arrives, so the expected worksheet has
    // titles and the EOF record only, and its 485 kept bytes are all of it.
    const Bytes whole = std::string(c.reg) == "tmpreg.txt" ? Worksheet_Of(3) : Empty_Worksheet();
    EXPECT_EQ(Hex_Dump(Read_File(dir / "out.wk1")), Hex_Dump(First_Bytes(whole, c.kept)));
  }
}

// Row 0 holds the titles, so data rows run from 1 to 65535, the largest 16-bit number. One line
// more must give the message and leave the same full worksheet, ended by its EOF record, as 65535
// lines do.
TEST(ExportRun, StopsAtTheLastRowTheWorksheetHolds) {
  const struct {
    std::size_t lines;
    std::string out;
  } cases[] = {
      {65535, ""},
      {65536, "\r\n La hoja de calculo admite 65535 renglones : out.wk1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    Temp_Dir dir;
    std::string lines;
    // An empty line still counts as a row, which makes it the shortest way to reach the limit.
    for (std::size_t i = 0; i < c.lines; ++i) lines += "\r\n";
    Write_File(dir / "tmpreg.txt", lines);
    const Run_Result result = Run_Brelvic({"tmpreg.txt", "out.wk1"}, dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, c.out);
    // Every row holds blank labels and zeros: 5 labels of 11 bytes and their
    // 99 blanks, 20 numbers of 17 bytes.
    const Bytes worksheet = Read_File(dir / "out.wk1");
    const std::size_t row_size = 5 * 11 + 99 + 20 * 17;
    // A row is 55 + 99 + 340 = 494 bytes, so the file has 32374775. The assertion stops the test
    // on a wrong size, because the iterator arithmetic below needs at least 21 bytes.
    ASSERT_EQ(worksheet.size(), 485 + 65535 * row_size);
    const Bytes last_cell(worksheet.end() - 4 - 17, worksheet.end() - 4);
    EXPECT_EQ(Hex_Dump(last_cell), Hex_Dump(Number_Record(24, 65535, 0)));
    EXPECT_EQ(Bytes(worksheet.end() - 4, worksheet.end()), Eof_Bytes());
  }
}

TEST(ExportRun, ReportsAWorksheetThatLooksWholeButIsNot) {
  struct Case {
    const char* name;
    int short_at;  // which write request falls short (0: none)
    // How many bytes of the short write are kept; a negative number makes the write fail outright.
    int keep;
    const char* source;
    // Whether the source ends in a read error after its text instead of a plain end.
    bool fails;
    Worksheet_End end;
  };
  // Write requests are counted from 1. The BOF record takes 2, each title label 4 (header,
  // address, prefix byte, text), so the titles are 3 to 102 and EOF is 103 when there are no rows.
  // Request 10 is thus the second title's text. With a row, 103 starts row 1, and 103 + 5 is its
  // second label's address.
  const Case cases[] = {
      {"complete", 0, 0, "", false, Worksheet_End::Complete},
      {"BOF fails", 1, 2, "", false, Worksheet_End::Bof_Failed},
      {"title cell short", 10, 1, "", false, Worksheet_End::Cell_Fell_Short},
      {"data cell fails", 103 + 5, -1, "\r\n", false, Worksheet_End::Cell_Fell_Short},
      {"EOF short", 103, 3, "", false, Worksheet_End::Eof_Failed},
      {"read error", 0, 0, "\r\nhalf a line", true, Worksheet_End::Read_Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recording_Output out;
    out.short_at = c.short_at;
    out.keep = c.keep;
    Register_Stream stream(std::make_unique<Memory_Source>(c.source, 4096, c.fails));
    EXPECT_EQ(Write_Worksheet(out, stream), c.end);
    // After a read error the EOF record is still written, so the file looks finished and only the
    // returned value tells that rows may be lacking.
    if (c.short_at == 0) {
      EXPECT_EQ(Hex_Dump(out.requests.back()), Hex_Dump(Eof_Bytes()));
    } else {
      // Nothing is asked of the file after the write that fell short.
      EXPECT_EQ(out.requests.size(), static_cast<std::size_t>(c.short_at));
    }
  }
}

// The size test must come first: std::equal reads as many elements of bytes as prefix has, and
// would run past the end of a shorter bytes. An empty prefix always matches.
bool Starts_With(const Bytes& bytes, const Bytes& prefix) {
  return prefix.size() <= bytes.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// A fault that passes: the write numbered short_at keeps `keep` bytes (or
// fails when keep is negative) and every write after it would succeed.
TEST(ExportRun, KeepsTheWorksheetAnExactPrefixWhenAWriteFailsOnce) {
  const Bytes whole = Worksheet_Of(2);
  // 2 requests for the BOF record, 100 for the titles and 1 for EOF make 103. Each row adds 80: 5
  // labels of 4 requests and 20 numbers of 3 (header, address, value).
  const int requests = 103 + 2 * 80;
  for (int short_at = 1; short_at <= requests; ++short_at) {
    // The three ways to lose data: the write fails, takes nothing, or takes one byte.
    for (const int keep : {-1, 0, 1}) {
      SCOPED_TRACE("write " + std::to_string(short_at) + " keeps " + std::to_string(keep));
      Recording_Output out;
      out.short_at = short_at;
      out.keep = keep;
      Register_Stream stream(std::make_unique<Memory_Source>(Register_Of(2)));
      const Worksheet_End end = Write_Worksheet(out, stream);
      // Must stop the test when it fails, since the next line indexes the request numbered
      // short_at.
      ASSERT_GE(out.requests.size(), static_cast<std::size_t>(short_at));
      // A label's prefix is a request of one byte, so keeping 1 loses nothing there. The cast
      // keeps the comparison signed: converted to size_t, -1 would be the largest value and the
      // failing writes would all be skipped.
      if (keep >= static_cast<int>(out.requests[short_at - 1].size())) continue;  // a whole write
      // Requests 1 and 2 are the two parts of the BOF record and 263, the last, is EOF; those
      // between belong to cells.
      EXPECT_EQ(end, short_at <= 2          ? Worksheet_End::Bof_Failed
                     : short_at == requests ? Worksheet_End::Eof_Failed
                                            : Worksheet_End::Cell_Fell_Short);
      ASSERT_EQ(out.requests.size(), static_cast<std::size_t>(short_at));
      // Joins what was asked for, including the failed request in full. Being a prefix of the
      // whole worksheet, it shows that no record was skipped or reordered up to the fault.
      Bytes asked;
      for (const Bytes& request : out.requests) Append(asked, request);
      EXPECT_TRUE(Starts_With(whole, asked));
      // The file: every request before the failed one, then what of it went out.
      const std::size_t kept = keep > 0 ? std::min<std::size_t>(1, out.requests.back().size()) : 0;
      // For example, short_at 2 with keep 1: the requests are 4 and 2 bytes long, so the file must
      // hold 6 - 2 + 1 = 5 bytes.
      EXPECT_EQ(Hex_Dump(out.file),
                Hex_Dump(First_Bytes(whole, asked.size() - out.requests.back().size() + kept)));
    }
  }
}

// The same on disk: the real file channel, with one write of chosen number
// failing on the way to it.
class Fails_Once_Output : public Worksheet_Output {
 public:
  // Keeps a reference, so file must outlive this object. fail_at counts writes from 1.
  Fails_Once_Output(Worksheet_Output& file, int fail_at) : file_(file), fail_at_(fail_at) {}
  std::int16_t Write_Bytes(const void* lpBytes, WORD wCount) override {
    // The failing write never reaches the file. Since the count moves on with each call, later
    // writes would go through, and a caller that carried on after the fault would leave a gap in
    // the file.
    return ++count_ == fail_at_ ? -1 : file_.Write_Bytes(lpBytes, wCount);
  }

 private:
  Worksheet_Output& file_;
  int fail_at_;
  int count_ = 0;
};

TEST(ExportRun, LeavesAnExactPrefixOnDiskWhenAWriteFailsOnce) {
  const Bytes whole = Worksheet_Of(2);
  const struct {
    int fail_at;
    std::size_t bytes_on_disk;
  } cases[] = {
      // Title row: 25 labels of 19 bytes behind the 6 of the BOF record. Row
      // 1: labels of 22, 28, 22 and 61 bytes, then numbers of 17.
      {1, 0},                                   // the BOF header
      {3, 6},                                   // the first title label's header
      {5, 6 + 4 + 5},                           // its prefix byte
      {103 + 5, 481 + 22 + 4},                  // row 1, the second label's address
      {103 + 18, 481 + 133 + 4 + 5},            // row 1, the first number's value
      {103 + 80 + 5, 481 + 494 + 22 + 4},       // row 2, the second label's address
      {103 + 160, 481 + 2 * 494},               // the EOF record
  };
  // Here the failed write leaves nothing behind, so the size on disk is the sum of the requests
  // before it. For write 121 in row 1 that is 481, the four labels' 133, and the number's header
  // and address, 4 + 5: 623 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail_at);
    Temp_Dir dir;
    const std::int16_t iHndFile = Create_Worksheet_File((dir / "out.wk1").c_str());
    ASSERT_GE(iHndFile, 0);
    Worksheet_File_Output file(iHndFile);
    Fails_Once_Output out(file, c.fail_at);
    Register_Stream stream(std::make_unique<Memory_Source>(Register_Of(2)));
    EXPECT_NE(Write_Worksheet(out, stream), Worksheet_End::Complete);
    // The handle stays with the test, which closes it before reading the file back.
    Close_Worksheet_File(iHndFile);
    EXPECT_EQ(Hex_Dump(Read_File(dir / "out.wk1")), Hex_Dump(First_Bytes(whole, c.bytes_on_disk)));
  }
}

// The four write and close failures share one message that names the worksheet; a read failure
// names the register file instead.
TEST(ExportRun, PrintsEachEndAsItsMessage) {
  const struct {
    Worksheet_End end;
    std::string out;
  } cases[] = {
      {Worksheet_End::Complete, ""},
      {Worksheet_End::Bof_Failed, kWriteFailure + "hoja.wk1"},
      {Worksheet_End::Eof_Failed, kWriteFailure + "hoja.wk1"},
      {Worksheet_End::Cell_Fell_Short, kWriteFailure + "hoja.wk1"},
      {Worksheet_End::Close_Failed, kWriteFailure + "hoja.wk1"},
      {Worksheet_End::Read_Failed, kReadFailure + "tmpreg.txt"},
      {Worksheet_End::Too_Many_Rows, "\r\n La hoja de calculo admite 65535 renglones : hoja.wk1"},
  };
  for (const auto& c : cases) {
    // Run in a child so that its standard output can be captured; the returned value becomes the
    // child's exit status, 1 even for Complete.
    const Run_Result result = Run_In_Child([&] { return Report_Worksheet_End(c.end, "tmpreg.txt", "hoja.wk1"); });
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 1);
  }
}

}  // namespace
