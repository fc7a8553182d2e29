#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/shell_fixtures.h"

namespace quaylink {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
// The system copies in chunks of this many bytes.
constexpr uint64_t kChunk = 8 * kMiB;

struct Extent {
  uint64_t offset;
  uint64_t length;
};

// A file of `size` bytes holding data only in `extents` (bytes that differ
// from offset to offset), holes everywhere else.
std::string MakeSparse(const std::string& path, uint64_t size, const std::vector<Extent>& extents) {
  std::string content(size, '\0');
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  for (const Extent& e : extents) {
    for (uint64_t i = e.offset; i < e.offset + e.length; ++i) {
      content[i] = static_cast<char>(1 + (i * 7 + (i >> 16)) % 251);
    }
    EXPECT_EQ(pwrite(fd, content.data() + e.offset, e.length, static_cast<off_t>(e.offset)),
              static_cast<ssize_t>(e.length));
  }
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  close(fd);
  return content;
}

uint64_t AllocatedBytes(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return static_cast<uint64_t>(info.st_blocks) * 512;
}

// Where the system copies by itself, every byte arrives without passing
// through the program (no block buffer is ever taken), and the holes of a
// sparse source stay holes in the target.
TEST_F(CopyTest, CopiesInTheSystemKeepingHoles) {
  struct Case {
    const char* what;
    uint64_t size;
    std::vector<Extent> extents;
  } cases[] = {
      {"no holes, over one chunk", kChunk + 5, {{0, kChunk + 5}}},
      {"a hole first", 3 * kMiB, {{2 * kMiB, kMiB}}},
      {"data, hole, data", 20 * kMiB, {{0, 4096}, {kChunk + kMiB, 2 * kMiB + 3}}},
      {"a hole last", 6 * kMiB + 1, {{kMiB, 8192}}},
      {"nothing but a hole", 5 * kMiB, {}},
  };
  for (const Case& c : cases) {
    const std::string content = MakeSparse(dir().Path("src"), c.size, c.extents);
    EXPECT_EQ(Typed("copy src dst"), std::string("\r\n\rC:\\>")) << c.what;
    {
      std::string got = dir().ReadFile("dst");
      size_t i = 0;
      while (i < got.size() && i < content.size() && got[i] == content[i]) ++i;
      EXPECT_TRUE(got == content) << c.what << " size " << got.size() << " differs at " << i;
    }
    EXPECT_TRUE(state.CopyBuffer.empty()) << c.what;
    uint64_t source_blocks = AllocatedBytes(dir().Path("src"));
    // Only where the file system keeps holes at all; the end of a hole
    // last takes one block of the target.
    if (source_blocks < c.size) {
      EXPECT_LE(AllocatedBytes(dir().Path("dst")), source_blocks + 64 * 1024) << c.what;
    }
    ResetPort();
  }
}

// A file whose system copy refuses or fails after `works` chunks, as
// another file system or a full disk would; its reads, writes and
// positions are the real file's.
class ChunkFaultPlatform final : public testing::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  int works = 0;
  SystemCopy then = SystemCopy::kRefused;
  int copies = 0;  // system copies that moved bytes

  std::unique_ptr<File> OpenForReading(const std::string& name) override {
    return Wrap(target_.OpenForReading(name));
  }
  std::unique_ptr<File> CreateForWriting(const std::string& name) override {
    return Wrap(target_.CreateForWriting(name));
  }

 private:
  class ChunkFaultFile final : public File {
   public:
    ChunkFaultFile(ChunkFaultPlatform& owner, std::unique_ptr<File> file)
        : owner_(owner), inner_(std::move(file)) {}
    bool Close() override { return inner_->Close(); }
    bool Read(void* buffer, size_t count, size_t* delivered) override {
      return inner_->Read(buffer, count, delivered);
    }
    bool Write(const void* buffer, size_t count, size_t* taken) override {
      return inner_->Write(buffer, count, taken);
    }
    bool FindData(uint64_t offset, uint64_t* start, uint64_t* end) override {
      return inner_->FindData(offset, start, end);
    }
    SystemCopy CopyInSystem(File& target, size_t count, size_t* copied) override {
      if (owner_.copies == owner_.works) return owner_.then;
      SystemCopy outcome =
          inner_->CopyInSystem(*static_cast<ChunkFaultFile&>(target).inner_, count, copied);
      if (outcome == SystemCopy::kCopied && *copied > 0) ++owner_.copies;
      return outcome;
    }
    bool Size(uint64_t* size) override { return inner_->Size(size); }
    FileIdentity Identity() override { return inner_->Identity(); }
    bool Seek(uint64_t offset) override { return inner_->Seek(offset); }

   private:
    ChunkFaultPlatform& owner_;
    std::unique_ptr<File> inner_;
  };

  std::unique_ptr<File> Wrap(std::unique_ptr<File> file) {
    if (!file) return nullptr;
    return std::make_unique<ChunkFaultFile>(*this, std::move(file));
  }
};

// A copy that the system stops copying by itself goes on by reading and
// writing from where it stood, holes still kept; one that fails there is
// reported and keeps what was copied.
TEST_F(CopyTest, SystemCopyRefusedOrFailingPartWay) {
  const uint64_t size = 3 * kChunk;
  const std::vector<Extent> extents = {{0, kChunk + kMiB}, {2 * kChunk, kMiB}};
  struct Case {
    const char* what;
    int works;
    SystemCopy then;
    std::string answer;
    uint64_t kept;  // bytes of the source the target holds, from its start
  } cases[] = {
      {"refused at once", 0, SystemCopy::kRefused, "", size},
      {"refused after a chunk", 1, SystemCopy::kRefused, "", size},
      {"refused at the data after the hole", 2, SystemCopy::kRefused, "", size},
      {"failing after a chunk", 1, SystemCopy::kFailed, "Copy failed.\r\n", kChunk},
  };
  for (const Case& c : cases) {
    const std::string content = MakeSparse(dir().Path("src"), size, extents);
    ChunkFaultPlatform faults(drive.platform());
    faults.works = c.works;
    faults.then = c.then;
    ServerState faulty(faults);
    faulty.PortHandle = std::make_unique<testing::ScriptedPort>();
    faulty.platform.SetCurrentDirectory(drive.DosRoot());
    faulty.CommandLine = "copy src dst";
    NormaliseLine(faulty);
    CopyOneFile(faulty);
    auto* out = static_cast<testing::ScriptedPort*>(faulty.PortHandle.get());
    EXPECT_EQ(out->Output(), c.answer) << c.what;
    EXPECT_TRUE(dir().ReadFile("dst") == content.substr(0, c.kept)) << c.what;
  }
}

TEST_F(CopyTest, CopyOntoAHardLinkOfItselfIsRefused) {
  dir().WriteFile("a.txt", "precious");
  ASSERT_EQ(link(dir().Path("a.txt").c_str(), dir().Path("hard.txt").c_str()), 0);
  // The two names differ as text but share one file, so comparing names would not stop the copy;
  // both directions are tried.
  for (const char* line : {"copy a.txt hard.txt", "copy hard.txt a.txt"}) {
    EXPECT_EQ(CopyThroughFaults(line), "Copy failed.\r\n") << line;
    EXPECT_EQ(dir().ReadFile("a.txt"), "precious") << line;
    EXPECT_TRUE(fault.writes.empty()) << line;
  }
}

TEST_F(CopyTest, ReadOnlyFiles) {
  dir().WriteFile("ro-source", "read me");
  // Mode 0444 takes the write permission from everyone but leaves reading allowed.
  chmod(dir().Path("ro-source").c_str(), 0444);
  dir().WriteFile("ro-target", "keep me");
  chmod(dir().Path("ro-target").c_str(), 0444);
  // A read-only source copies; a read-only target is not replaced.
  EXPECT_EQ(CopyThroughFaults("copy ro-source copied"), "");
  EXPECT_EQ(dir().ReadFile("copied"), "read me");
  EXPECT_EQ(CopyThroughFaults("copy ro-source ro-target"), "Copy failed.\r\n");
  EXPECT_EQ(dir().ReadFile("ro-target"), "keep me");
  EXPECT_EQ(dir().ReadFile("ro-source"), "read me");
}

}  // namespace
}  // namespace quaylink
