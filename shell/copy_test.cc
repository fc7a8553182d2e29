/*
 * Runs COPY and checks both the answer and what the disk holds afterwards. The message and naming
 * tests go through Typed, whose result includes the leading line end and the prompt. The block,
 * fault and self-copy tests go through CopyThroughFaults, which yields COPY's message alone, and
 * use a fault object that records read and write sizes and can make them fail. Its records outlast
 * one copy, so tests that compare them case by case clear them first.
 */
#include "shell/copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/command_loop.h"
#include "tests/support/server_fixture.h"
#include "tests/support/shell_fixtures.h"

namespace quaylink {
namespace {

constexpr char kPrompt[] = "\rC:\\>";

TEST_F(CopyTest, MessagesAndFilesLeftAlone) {
  dir().WriteFile("a.txt", "source");
  dir().WriteFile("b.txt", "old target");
  dir().MakeDirectory("sub");
  // Five bytes still count as a missing argument (kCopyMissingAt is 4 + 1), so "copy." gets the
  // same reply as "copy".
  struct Case {
    const char* line;
    std::string answer;
  } cases[] = {
      {"copy", "No filenames given.\r\n"},
      {"copy.", "No filenames given.\r\n"},
      {"copy b.txt", "No input file.\r\n"},           // one name: an empty source
      {"copy none.txt b.txt", "No input file.\r\n"},  // b.txt untouched
      {"copy sub b.txt", "No input file.\r\n"},       // a directory as source
      {"copy *.txt b.txt", "No input file.\r\n"},
      {"copy a.txt sub", "Copy failed.\r\n"},  // a directory as target
  };
  for (const Case& c : cases) {
    ResetPort();
    EXPECT_EQ(Typed(c.line), "\r\n" + c.answer + kPrompt) << c.line;
    EXPECT_EQ(dir().ReadFile("a.txt"), "source") << c.line;
    EXPECT_EQ(dir().ReadFile("b.txt"), "old target") << c.line;
    EXPECT_FALSE(dir().Exists("none.txt")) << c.line;
  }
}

TEST_F(CopyTest, CopiesAndNamesTheTarget) {
  dir().WriteFile("a.txt", "source bytes");
  dir().WriteFile("old.txt", "replace me, I am longer than the source");
  // Only the first blank after the source separates the names. In "copy a.txt  blank.txt" the
  // second blank belongs to the target, and in "copy a.txt two words" the target is "two words".
  struct Case {
    const char* line;
    const char* target;
  } cases[] = {
      {"copy a.txt new.txt", "new.txt"},
      {"COPY A.TXT UPPER.TXT", "upper.txt"},  // lower-cased name
      {"copy a.txt old.txt", "old.txt"},      // replaced silently
      {"copy a.txt  blank.txt", " blank.txt"},
      {"copy a.txt two words", "two words"},
  };
  for (const Case& c : cases) {
    ResetPort();
    EXPECT_EQ(Typed(c.line), std::string("\r\n") + kPrompt) << c.line;
    EXPECT_EQ(dir().ReadFile(c.target), "source bytes") << c.line;
  }
}

constexpr size_t kBlock = ServerState::kCopyBlockSize;

// Bytes that differ from block to block, so that a block written twice or
// out of place shows.
std::string Pattern(size_t size) {
  std::string content(size, '\0');
  // The low byte of i * 7 repeats every 256 bytes, so i >> 20 is mixed in to change the pattern
  // each MiB: offset 0 gives 0, offset 1048576 gives 0 ^ 1 = 1.
  for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7) ^ (i >> 20));
  return content;
}

TEST_F(CopyTest, CopiesInWholeBlocks) {
  struct Case {
    size_t size;
    // Sizes the reads deliver, with the 0 that marks the end. A full block does not tell that the
    // file is over, so a source of exactly kBlock bytes takes a second read.
    std::vector<size_t> reads;
  } cases[] = {
      {0, {0}},
      {80, {80, 0}},
      {kBlock, {kBlock, 0}},
      {kBlock + 1, {kBlock, 1, 0}},
      {2 * kBlock + kBlock / 2, {kBlock, kBlock, kBlock / 2, 0}},
  };
  for (const Case& c : cases) {
    std::string content = Pattern(c.size);
    dir().WriteFile("src", content);
    fault.reads.clear();
    fault.writes.clear();
    EXPECT_EQ(CopyThroughFaults("copy src dst"), "") << c.size;
    EXPECT_EQ(fault.reads, c.reads) << c.size;
    EXPECT_EQ(fault.writes, c.reads) << c.size;  // one write per read, 0 at the end
    EXPECT_TRUE(dir().ReadFile("dst") == content) << c.size;
  }
}

// A failed copy answers "Copy failed." and leaves the target holding exactly
// the bytes the disk took before the fault.
TEST_F(CopyTest, FaultsLeaveWhatWasWritten) {
  const std::string content = Pattern(3 * kBlock + 100);
  struct Case {
    const char* what;
    // SIZE_MAX here and -1 below switch a fault off. The call numbers count from 0: read number 2
    // is the third, so two blocks are already written when it fails.
    size_t disk_space;
    int fail_read_number;
    int fail_write_number;
    size_t kept;
  } cases[] = {
      {"disk full in the middle of the second block", kBlock + kBlock / 2, -1, -1,
       kBlock + kBlock / 2},
      {"disk full at a block's end", 2 * kBlock, -1, -1, 2 * kBlock},
      {"disk full in the short last block", 3 * kBlock + 10, -1, -1, 3 * kBlock + 10},
      {"read error after two blocks", SIZE_MAX, 2, -1, 2 * kBlock},
      {"read error at once", SIZE_MAX, 0, -1, 0},
      {"write error on the third block", SIZE_MAX, -1, 2, 2 * kBlock},
  };
  for (const Case& c : cases) {
    dir().WriteFile("src", content);
    fault.disk_space = c.disk_space;
    fault.fail_read_number = c.fail_read_number;
    fault.fail_write_number = c.fail_write_number;
    fault.reads.clear();
    fault.writes.clear();
    EXPECT_EQ(CopyThroughFaults("copy src dst"), "Copy failed.\r\n") << c.what;
    EXPECT_TRUE(dir().ReadFile("dst") == content.substr(0, c.kept)) << c.what;
    EXPECT_TRUE(dir().ReadFile("src") == content) << c.what;
  }
}

TEST_F(CopyTest, CopyOntoItselfIsRefused) {
  dir().MakeDirectory("sub");
  dir().WriteFile("a.txt", "precious");
  // Each spelling reaches a.txt by another route: the same name, other case, the current
  // directory, and down into sub and back up.
  for (const char* line : {
           "copy a.txt a.txt",
           "copy a.txt A.TXT",
           "copy a.txt .\\a.txt",
           "copy a.txt sub\\..\\a.txt",
       }) {
    EXPECT_EQ(CopyThroughFaults(line), "Copy failed.\r\n") << line;
    EXPECT_EQ(dir().ReadFile("a.txt"), "precious") << line;
    EXPECT_TRUE(fault.writes.empty()) << line;
  }
}

}  // namespace
}  // namespace quaylink
