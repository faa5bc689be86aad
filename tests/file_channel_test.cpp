// The worksheet file channel and the register file open, on real files,
// devices and kernel-made faults.
#include "file_channel.h"
#include "process_setup.h"

#include <csignal>
#include <string>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Makes a single call and hands back its count, so a short write shows in the result. The length
// is cut to 16 bits, and 65536 bytes would be asked for as 0; the tests pass 16 at most.
std::int16_t Write_All(std::int16_t handle, const Bytes& bytes) {
  return Write_Worksheet_Bytes(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
}

TEST(FileChannel, CreatesAMissingFileWritableAndEmpty) {
  Temp_Dir dir;
  // Fixes the mask so that the expected mode does not depend on the environment: 0666 without 022
  // is 0644.
  const mode_t old_mask = umask(022);
  const std::int16_t handle = Create_Worksheet_File((dir / "NOEXT").c_str());
  // Put back before the first assertion, because a failed ASSERT leaves the test at once and the
  // mask belongs to the whole process.
  umask(old_mask);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Close_Worksheet_File(handle), 0);
  struct stat info;
  ASSERT_EQ(stat((dir / "NOEXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(info.st_size, 0);
  // Writable, so the next run can replace it.
  const std::int16_t again = Create_Worksheet_File((dir / "NOEXT").c_str());
  EXPECT_GE(again, 0);
  Close_Worksheet_File(again);
}

// Writing 4 bytes over 5000 shows the cut: without it the file would keep its old length and 4996
// bytes of z.
TEST(FileChannel, EmptiesAnExistingFileKeepingInodeAndMode) {
  Temp_Dir dir;
  const fs::path path = dir / "old.wk1";
  Write_File(path, std::string(5000, 'z'));
  // A mode that a newly made file would not get under the usual masks, so replacing the file
  // instead of emptying it would show here as well as in the inode.
  chmod(path.c_str(), 0640);
  struct stat before;
  stat(path.c_str(), &before);

  const std::int16_t handle = Create_Worksheet_File(path.c_str());
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Write_All(handle, Hex({0x01, 0x00, 0x00, 0x00})), 4);
  Close_Worksheet_File(handle);

  struct stat after;
  stat(path.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Read_File(path), Hex({0x01, 0x00, 0x00, 0x00}));
}

TEST(FileChannel, RefusesWhatCannotBeCreatedAndLeavesItAlone) {
  Temp_Dir dir;
  Write_File(dir / "readonly.wk1", "keep me");
  chmod((dir / "readonly.wk1").c_str(), 0444);
  fs::create_directory(dir / "folder");
  const struct {
    const char* name;
    fs::path path;
  } cases[] = {
      {"read-only file, root included", dir / "readonly.wk1"},
      {"directory", dir / "folder"},
      {"missing directory", dir / "missing" / "x.wk1"},
      {"empty name", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Create_Worksheet_File(c.path.c_str()), -1) << c.name;
  }
  // A refusal must leave no trace: the file keeps its text, the missing directory is not made and
  // nothing appears inside the folder.
  EXPECT_EQ(Read_File(dir / "readonly.wk1"), Text_Bytes("keep me"));
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// The three names lead to one inode. A hard link is a full name of its own that no path resolution
// leads back to tmpreg.txt, so comparing paths would miss it; the open descriptor has to be
// compared by file identity.
TEST(FileChannel, RefusesTheFileKeptOpenThroughAnyName) {
  Temp_Dir dir;
  const fs::path reg = dir / "tmpreg.txt";
  Write_File(reg, "line\r\n");
  fs::create_symlink(reg, dir / "symlink.wk1");
  fs::create_hard_link(reg, dir / "hardlink.wk1");
  const int keep = Open_Register_Handle(reg.c_str());
  ASSERT_GE(keep, 0);
  for (const char* name : {"tmpreg.txt", "symlink.wk1", "hardlink.wk1"}) {
    EXPECT_EQ(Create_Worksheet_File((dir / name).c_str(), keep), -1) << name;
  }
  Close_Handle(keep);
  // An open that cut the file before comparing would still return -1, but the line would be gone.
  EXPECT_EQ(Read_File(reg), Text_Bytes("line\r\n"));
}

TEST(FileChannel, PassesEveryByteUnchangedAndAddsNothingAtClose) {
  Temp_Dir dir;
  const fs::path path = dir / "bytes.wk1";
  const std::int16_t handle = Create_Worksheet_File(path.c_str());
  ASSERT_GE(handle, 0);
  // Line feeds with and without a carriage return, 0x1A, zero and 0xFF: bytes that a text mode or
  // a string function might translate, stop at or drop.
  const Bytes first = Hex({0x0A, 0x0D, 0x1A, 0x00, 0xFF, 0x0D, 0x0A});
  const Bytes second = Hex({0x1A});
  EXPECT_EQ(Write_All(handle, first), 7);
  // A request for 0 bytes gives 0 and changes nothing; the size stays at 7 and the next write goes
  // on from there.
  EXPECT_EQ(Write_Worksheet_Bytes(handle, second.data(), 0), 0);
  EXPECT_EQ(fs::file_size(path), 7u);
  EXPECT_EQ(Write_All(handle, second), 1);
  EXPECT_EQ(Close_Worksheet_File(handle), 0);
  EXPECT_EQ(Read_File(path), first + second);
  // A second close reports -1, as the first one already gave the handle up.
  EXPECT_EQ(Close_Worksheet_File(handle), -1);
}

TEST(FileChannel, OpensCharacterDevicesWithoutCutting) {
  const std::int16_t null_handle = Create_Worksheet_File("/dev/null");
  ASSERT_GE(null_handle, 0);
  EXPECT_EQ(Write_All(null_handle, Hex({1, 2, 3})), 3);
  Close_Worksheet_File(null_handle);

  // A full disk: the write goes nowhere and says so with a count of 0.
  const std::int16_t full_handle = Create_Worksheet_File("/dev/full");
  ASSERT_GE(full_handle, 0);
  // The system's own write returns -1 with ENOSPC here; the channel turns that into 0.
  EXPECT_EQ(Write_All(full_handle, Hex({1, 2, 3, 4})), 0);
  Close_Worksheet_File(full_handle);
}

TEST(FileChannel, SwitchesATerminalToRawOutputUntilTheClose) {
  int master = -1;
  int slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios settings;
  tcgetattr(slave, &settings);
  // Forces the translation on, so that the test proves something: left in place, it would turn the
  // three bytes below into five, 0D 0A 41 0D 0A.
  settings.c_oflag |= OPOST | ONLCR;
  tcsetattr(slave, TCSANOW, &settings);

  const std::int16_t handle = Create_Worksheet_File(name);
  ASSERT_GE(handle, 0);
  const Bytes bytes = Hex({0x0A, 0x41, 0x0A});
  EXPECT_EQ(Write_All(handle, bytes), 3);
  // What has arrived within 10 s, never waiting longer for a byte that the
  // terminal never passes on.
  Bytes got;
  pollfd ready{master, POLLIN, 0};
  // Stops at the expected count, at a timeout or at a poll error, so a terminal that passes on too
  // little fails the comparison and does not hang the test.
  while (got.size() < bytes.size() && poll(&ready, 1, 10000) == 1) {
    char chunk[16];
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  EXPECT_EQ(got, bytes);
  Close_Worksheet_File(handle);

  // The test's own slave descriptor keeps the terminal open past the channel's close, so the
  // restored settings can still be read.
  tcgetattr(slave, &settings);
  EXPECT_TRUE(settings.c_oflag & OPOST);
  close(slave);
  close(master);
}

TEST(FileChannel, AFileSizeLimitIsAFullDisk) {
  Temp_Dir dir;
  const fs::path path = dir / "limited.wk1";
  // The limit and the signal settings last as long as the process, so they are confined to a
  // child.
  const pid_t pid = fork();
  if (pid == 0) {
    // Default SIGXFSZ disposition: the channel must make the limit harmless.
    signal(SIGXFSZ, SIG_DFL);
    // Must come after the default disposition is set and before the writes. With the default one,
    // a write that starts at the limit kills the process with SIGXFSZ.
    Ignore_Write_Signals();
    const rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    const std::int16_t handle = Create_Worksheet_File(path.c_str());
    const Bytes sixteen(16, 0x5A);
    // The first write is cut to the 10 bytes below the limit; the second starts at the limit and
    // has room for none, which must give 0 and not an error.
    const int first = Write_All(handle, sixteen);   // 10 fit
    const int second = Write_All(handle, sixteen);  // none fit
    Close_Worksheet_File(handle);
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, which
    // could print test output twice.
    _exit(first == 10 && second == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal has to stop
  // the test here.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read_File(path), Bytes(10, 0x5A));
}

TEST(FileChannel, OpensOnlyExistingWritableRegisterFiles) {
  Temp_Dir dir;
  Write_File(dir / "ok.txt", "x");
  Write_File(dir / "readonly.txt", "x");
  chmod((dir / "readonly.txt").c_str(), 0444);
  fs::create_directory(dir / "folder");
  const int ok = Open_Register_Handle((dir / "ok.txt").c_str());
  EXPECT_GE(ok, 0);
  Close_Handle(ok);
  // A file without write permission is refused although the register is only an input.
  for (const char* name : {"readonly.txt", "folder", "missing.txt"}) {
    EXPECT_EQ(Open_Register_Handle((dir / name).c_str()), -1) << name;
  }
  // The failed open must not have created the file.
  EXPECT_FALSE(fs::exists(dir / "missing.txt"));
}

TEST(FileChannel, OpensARegisterFifoForReadingOnly) {
  Temp_Dir dir;
  const fs::path fifo = dir / "tmpreg.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A writer of the test's own, so that the open does not wait for one.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const int reader = Open_Register_Handle(fifo.c_str());
  ASSERT_GE(reader, 0);
  // The access mode is a field and not a single flag, so it is masked out with O_ACCMODE. A reader
  // that held the FIFO open for writing too would be its own writer and never see the end of the
  // data.
  EXPECT_EQ(fcntl(reader, F_GETFL) & O_ACCMODE, O_RDONLY);
  Close_Handle(reader);
  close(writer);
}

}  // namespace
