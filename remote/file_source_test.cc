/*
 * Checks, on paths in a temporary directory, that a regular file comes back byte for byte, that
 * other paths are refused with the exact message, and that a frame name starts after the last "/".
 */
#include "remote/file_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/server_fixture.h"

namespace quaylink::remote {
namespace {

TEST(FileSource, ReadsARegularFileToItsEnd) {
  testing::TempDir dir;
  // The explicit length 3 keeps the NUL in the middle; a string built from the bare literal would
  // end at "x".
  dir.WriteFile("a.bin", std::string("x\0y", 3));
  FileSource source;
  std::string error;
  ASSERT_TRUE(source.Open(dir.Path("a.bin"), &error)) << error;
  EXPECT_EQ(source.size(), 3u);
  std::string got;
  // Two bytes of buffer for a three-byte file make the reads deliver 2, 1 and then 0, which ends
  // the loop.
  char buffer[2];
  size_t delivered = 0;
  while (source.Read(buffer, sizeof buffer, &delivered) && delivered > 0) {
    got.append(buffer, delivered);
  }
  EXPECT_EQ(got, std::string("x\0y", 3));
}

TEST(FileSource, RefusesWhatIsNoRegularFileWithoutWaitingOnIt) {
  testing::TempDir dir;
  dir.MakeDirectory("sub");
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);  // no writer: an open could block
  // A directory does open read-only, so it is the file type check that refuses it, while the
  // missing path already fails in open.
  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.Path("sub"), dir.Path("sub") + " is not a regular file"},
      {dir.Path("fifo"), dir.Path("fifo") + " is not a regular file"},
      {dir.Path("none"), dir.Path("none") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    FileSource source;
    std::string error;
    EXPECT_FALSE(source.Open(c.path, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(FrameName, IsThePartAfterTheLastSlash) {
  EXPECT_EQ(FrameName("/home/ada/notes.txt"), "notes.txt");
  EXPECT_EQ(FrameName("notes.txt"), "notes.txt");
  EXPECT_EQ(FrameName("dir\\notes.txt"), "dir\\notes.txt");
}

}  // namespace
}  // namespace quaylink::remote
