// The register file reader: the DOS text convention on raw bytes, the
// 999-character pieces, the buffer contract, read errors and the open.
#include "register_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Reads until a call gives 0 and returns the pieces as delivered, LF included. The 1000-byte
// buffer holds up to 999 characters and the NUL, so a longer line comes back as several entries.
std::vector<std::string> Lines_Of(Register_Stream& stream) {
  std::vector<std::string> lines;
  char szBuff[1000];
  int n;
  while ((n = Read_Register_Line(szBuff, 1000, stream)) > 0) {
    EXPECT_EQ(szBuff[n], '\0');
    // The length n, not the NUL, bounds the copy, so a NUL inside the data stays in the entry.
    lines.emplace_back(szBuff, static_cast<std::size_t>(n));
  }
  // No line now means no line for good.
  EXPECT_EQ(Read_Register_Line(szBuff, 1000, stream), 0);
  return lines;
}

std::string Chars(std::size_t n, char c = 'a') { return std::string(n, c); }

struct Reader_Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

// A piece counts its LF among the 999 characters. With 998 characters the LF still fits; with 999
// the piece is full first, and the LF arrives alone as the next piece. Dropped CRs take no room:
// 500 characters, 600 CRs and 499 characters still make one piece of 999.
TEST(RegisterReader, DeliversTheLinesOfTheDosTextConvention) {
  using namespace std::string_literals;
  const std::string full(292, 'R');
  const std::vector<Reader_Case> cases = {
      {"CR LF lines and a final Ctrl-Z", full + "\r\n" + full + "\r\n\x1A", {full + "\n", full + "\n"}},
      {"CR LF lines without the Ctrl-Z", full + "\r\n" + full + "\r\n", {full + "\n", full + "\n"}},
      {"LF alone ends a line", "ab\ncd\r\n", {"ab\n", "cd\n"}},
      {"last line without LF", "ab\r\ncd", {"ab\n", "cd"}},
      {"lone CRs inside a line vanish", "AB\rCD\r\r\n", {"ABCD\n"}},
      {"CR as the last byte", "ab\r\ncd\r", {"ab\n", "cd"}},
      {"CR LF alone is a line", "\r\n\r\nx\r\n", {"\n", "\n", "x\n"}},
      {"Ctrl-Z inside a line ends everything", "ab\r\ncd\x1A" "ef\r\ngh\r\n", {"ab\n", "cd"}},
      {"empty file", "", {}},
      {"file starting with Ctrl-Z", "\x1A" "ab\r\n", {}},
      {"only CRs", "\r\r\r", {}},
      {"NUL and 0xFF are data", "a\0b\xFF" "c\r\n"s, {"a\0b\xFF" "c\n"s}},
      {"998 characters", Chars(998) + "\r\n", {Chars(998) + "\n"}},
      {"999 characters", Chars(999) + "\r\n", {Chars(999), "\n"}},
      {"1000 characters", Chars(999) + "b\r\n", {Chars(999), "b\n"}},
      {"2000 characters", Chars(999) + Chars(999, 'b') + "cd\r\n", {Chars(999), Chars(999, 'b'), "cd\n"}},
      {"CRs do not count toward the 999", Chars(500) + std::string(600, '\r') + Chars(499) + "\n",
       {Chars(999), "\n"}},
  };
  // Reading in pieces of every size gives the same lines.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{293}, std::size_t{1} << 20}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      // Each run needs a new stream, since Lines_Of uses it up. Pieces of 1 byte separate each CR
      // from its LF, and a piece of 293 ends right after the CR of a first line of 292 characters.
      Register_Stream stream(std::make_unique<Memory_Source>(c.bytes, piece));
      EXPECT_EQ(Lines_Of(stream), c.lines);
      EXPECT_FALSE(stream.Read_Failed());
    }
  }
}

TEST(RegisterReader, LeavesTheBufferBehindTheNulUntouched) {
  Register_Stream stream(std::make_unique<Memory_Source>("0123456789\r\n", 4096));
  char szBuff[1000];
  std::memset(szBuff, 'x', sizeof szBuff);
  // Ten digits and the LF make 11, the CR being dropped; the NUL goes to index 11, and from index
  // 12 on the fill must survive.
  ASSERT_EQ(Read_Register_Line(szBuff, 1000, stream), 11);
  EXPECT_EQ(std::string(szBuff, 12), std::string("0123456789\n\0", 12));
  EXPECT_EQ(std::string(szBuff + 12, 988), std::string(988, 'x'));
  // No line: the buffer is not written at all.
  EXPECT_EQ(Read_Register_Line(szBuff, 1000, stream), 0);
  EXPECT_EQ(szBuff[0], '0');
}

// An error inside a line loses the characters read so far: "half" is not delivered, while an
// unfinished line at a clean end is. Both endings return 0, so Read_Failed is what tells them
// apart.
TEST(RegisterReader, AReadErrorIsNoLineAndIsKnownAsSuch) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"at the start", "", {}},
      {"inside a line", "whole\r\nhalf", {"whole\n"}},
      {"after a whole line", "whole\r\n", {"whole\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Register_Stream stream(std::make_unique<Memory_Source>(c.bytes, 4096, true));
    EXPECT_EQ(Lines_Of(stream), c.lines);
    EXPECT_TRUE(stream.Read_Failed());
  }
}

TEST(RegisterReader, ReadsAheadInLargeBlocks) {
  std::vector<std::size_t> asked;
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += std::string(292, 'R') + "\r\n";
  Register_Stream stream(std::make_unique<Memory_Source>(lines, std::size_t{1} << 20, false, &asked));
  EXPECT_EQ(Lines_Of(stream).size(), 1000u);
  ASSERT_FALSE(asked.empty());
  for (const std::size_t n : asked) EXPECT_GE(n, 65536u);
  // The 1000 lines of 294 bytes make 294000 bytes, so the limit is 4 + 2 = 6: five requests of
  // 65536 bytes cover the data, and one more may find the end.
  EXPECT_LE(asked.size(), lines.size() / 65536 + 2);
}

TEST(RegisterReader, OpensOnlyAnExistingWritableFileAndNeverChangesIt) {
  Temp_Dir dir;
  // The literal is split after \x1A because the first letter of "after" would otherwise be read as
  // another hex digit.
  const Bytes bytes = Text_Bytes(std::string(292, 'R') + "\r\n\x1A" "after");
  Write_File(dir / "tmpreg.txt", bytes);
  Write_File(dir / "readonly.txt", "x\r\n");
  chmod((dir / "readonly.txt").c_str(), 0444);

  Register_File lpFile = Open_Register_File((dir / "tmpreg.txt").c_str());
  ASSERT_TRUE(lpFile);
  EXPECT_EQ(Lines_Of(*lpFile), std::vector<std::string>{std::string(292, 'R') + "\n"});
  // Closing takes over the stream, so lpFile is not used after the move.
  EXPECT_EQ(Close_Register_File(std::move(lpFile)), 0);
  EXPECT_EQ(Read_File(dir / "tmpreg.txt"), bytes);

  EXPECT_FALSE(Open_Register_File((dir / "readonly.txt").c_str()));
  EXPECT_FALSE(Open_Register_File((dir / "missing.txt").c_str()));
  EXPECT_FALSE(Open_Register_File(dir.path().c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.txt"));
}

}  // namespace
