// The console messages when the caller has pointed standard output (and
// standard error) at the register file or the worksheet: the message must
// never land inside either. The redirections are made for real, on the
// child's descriptors, as a shell would make them.
#include <string>

#include <fcntl.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Opens name with the flags onto the descriptor, as `n<>name`, `n>>name` or
// `n>name` would; the child ends at once if that cannot be done.
void Redirect(int fd, const char* name, int flags) {
  const int opened = open(name, flags, 0644);
  if (opened < 0 || dup2(opened, fd) != fd) _exit(123);
  if (opened != fd) close(opened);
}

TEST(Console, AMessageNeverLandsInTheRegisterFileOrTheWorksheet) {
  constexpr int kUpdate = O_RDWR;
  constexpr int kAppend = O_WRONLY | O_APPEND;
  constexpr int kTruncate = O_WRONLY | O_CREAT | O_TRUNC;
  const struct {
    const char* name;
    const char* worksheet;
    const char* out_file;  // what standard output is opened on
    int out_flags;
    bool err_too;       // standard error is that same file
    rlim_t size_limit;  // makes the worksheet's writes fail
    std::size_t kept;   // worksheet bytes that fit under the limit
    std::string message;
  } cases[] = {
      {"1<>tmpreg.txt, no directory for the worksheet", "nodir/x.wk1", "tmpreg.txt", kUpdate, false,
       RLIM_INFINITY, 0, kOpenFailure + "nodir/x.wk1"},
      {">>tmpreg.txt, no directory for the worksheet", "nodir/x.wk1", "tmpreg.txt", kAppend, false,
       RLIM_INFINITY, 0, kOpenFailure + "nodir/x.wk1"},
      {">hoja.wk1, the worksheet's writes fail", "hoja.wk1", "hoja.wk1", kTruncate, false, 1000, 1000,
       kWriteFailure + "hoja.wk1"},
      {">hoja.wk1 2>&1, the worksheet's writes fail", "hoja.wk1", "hoja.wk1", kTruncate, true, 1000, 1000,
       ""},
      {"1<>tmpreg.txt 2>&1, no directory for the worksheet", "nodir/x.wk1", "tmpreg.txt", kUpdate, true,
       RLIM_INFINITY, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_Dir dir;
    // No Ctrl-Z at the end, so anything appended would be read as rows.
    const std::string reg = Register_Of(3);
    Write_File(dir / "tmpreg.txt", reg);
    const Run_Result result = Run_Brelvic({"tmpreg.txt", c.worksheet}, dir.path(), c.size_limit, [&] {
      Redirect(STDOUT_FILENO, c.out_file, c.out_flags);
      if (c.err_too) {
        dup2(STDOUT_FILENO, STDERR_FILENO);
      } else {
        Redirect(STDERR_FILENO, "err.txt", kTruncate);
      }
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Read_Text_File(dir / "tmpreg.txt") == reg) << "the register file was written";
    if (c.kept > 0) {
      EXPECT_EQ(Hex_Dump(Read_File(dir / c.worksheet)), Hex_Dump(First_Bytes(Worksheet_Of(3), c.kept)));
    } else {
      EXPECT_FALSE(fs::exists(dir / c.worksheet));
    }
    EXPECT_EQ(Read_Text_File(dir / "err.txt"), c.message);
  }
}

}  // namespace
