// The files the POSIX platform opens: what their close reports, the holes of
// a sparse file skipped unread, a write cut short by the file-size limit.
#include "platform/posix/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/posix/posix_platform.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using ::quaylink::testing::TempDir;

constexpr off_t kGiB = off_t{1} << 30;

class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() {
    settings.WriteFile("QUAYLINK.INI", "[Drives]\nC=" + drive.path() + "\n");
    platform = CreatePosixPlatform(settings.Path("QUAYLINK.INI"));
  }

  // Reads one byte; '\0' at the end of the file, '?' on a read error.
  static char ReadByte(File& file) {
    char byte = 0;
    size_t got = 0;
    if (!file.Read(&byte, 1, &got)) return '?';
    return got == 1 ? byte : '\0';
  }

  TempDir drive;
  TempDir settings;
  std::unique_ptr<Platform> platform;
};

TEST_F(DosFilesTest, CloseTellsHowItWentAndEndsTheFile) {
  auto file = platform->CreateForWriting("new.txt");
  ASSERT_NE(file, nullptr);
  size_t taken = 0;
  ASSERT_TRUE(file->Write("text", 4, &taken));
  EXPECT_TRUE(file->Close());
  EXPECT_TRUE(file->Close()) << "a second close tells the same";
  EXPECT_FALSE(file->Write("more", 4, &taken));
  EXPECT_EQ(drive.ReadFile("new.txt"), "text");

  auto reading = platform->OpenForReading("new.txt");
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(ReadByte(*reading), 't');
  EXPECT_TRUE(reading->Close());
  EXPECT_EQ(ReadByte(*reading), '?') << "nothing is read after the close";
}

// A sparse file: "A", a hole of 1 GiB, "B", and a hole up to 2 GiB.
TEST_F(DosFilesTest, SkipHoleGoesToTheNextDataOrTheEndAndNowhereElse) {
  {
    int fd = open(drive.Path("sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "A", 1, 0), 1);
    ASSERT_EQ(pwrite(fd, "B", 1, kGiB), 1);
    ASSERT_EQ(ftruncate(fd, 2 * kGiB), 0);
    off_t data = lseek(fd, 1 << 20, SEEK_DATA);
    close(fd);
    if (data < kGiB - (1 << 20) || data > kGiB) {
      GTEST_SKIP() << "the temporary directory's file system does not report holes";
    }
  }
  auto file = platform->OpenForReading("sparse.bin");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->SkipHole()) << "at data: nothing changes";
  EXPECT_EQ(ReadByte(*file), 'A');
  // As a reader that skips zero bytes does it: a hole skipped before each
  // block. The file system keeps data in whole blocks, so zeros around "A"
  // and "B" are read, but never the holes.
  auto read_to_next_byte = [&file](size_t* read) {
    char block[4096];
    for (;;) {
      EXPECT_TRUE(file->SkipHole());
      size_t got = 0;
      if (!file->Read(block, sizeof block, &got) || got == 0) return '\0';
      for (size_t i = 0; i < got; ++i) {
        ++*read;
        if (block[i] != '\0') return block[i];
      }
      if (*read > (1u << 22)) return '?';
    }
  };
  size_t read = 0;
  EXPECT_EQ(read_to_next_byte(&read), 'B');
  EXPECT_LT(read, 1u << 20);
  read = 0;
  EXPECT_EQ(read_to_next_byte(&read), '\0') << "the end of the file";
  EXPECT_LT(read, 1u << 20);
}

// Beyond the file-size limit a write fails (SIGXFSZ ignored, as the server
// has it); the bytes that went before it are reported as taken, so that what
// the caller counts is what the file holds.
TEST_F(DosFilesTest, AWriteCutShortByTheFileSizeLimitReportsTheBytesThatWent) {
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    auto file = platform->CreateForWriting("big.bin");
    if (!file) _exit(4);
    std::string block(600, 'x');
    size_t first = 0, second = 0, third = 0;
    if (!file->Write(block.data(), block.size(), &first) || first != 600) _exit(5);
    if (!file->Write(block.data(), block.size(), &second) || second != 400) _exit(6);
    if (file->Write(block.data(), block.size(), &third)) _exit(7);
    _exit(file->Close() ? 0 : 8);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "5: first, 6: second write, 7: third did not fail";
  EXPECT_EQ(drive.ReadFile("big.bin").size(), 1000u);
}

}  // namespace
}  // namespace quaylink
