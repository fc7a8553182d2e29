#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shell/command_loop.h"
#include "shell/copy.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using testing::ServerTest;

// Wraps every opened file: counts the files open, records the size of each
// read and write, and can make the disk full after `disk_space` bytes or make
// a read or a write fail.
class FaultPlatform final : public testing::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  size_t disk_space = SIZE_MAX;
  int fail_read_number = -1;   // 0-based read call that fails; -1 none
  int fail_write_number = -1;  // 0-based write call that fails; -1 none
  int open_files = 0;
  std::vector<size_t> reads;   // bytes delivered by each read
  std::vector<size_t> writes;  // bytes asked for by each write

  std::unique_ptr<File> OpenForReading(const std::string& name) override {
    return Wrap(target_.OpenForReading(name));
  }
  std::unique_ptr<File> CreateForWriting(const std::string& name) override {
    return Wrap(target_.CreateForWriting(name));
  }

 private:
  class WrappedFile final : public File {
   public:
    WrappedFile(FaultPlatform& owner, std::unique_ptr<File> file)
        : owner_(owner), inner_(std::move(file)) {
      ++owner_.open_files;
    }
    ~WrappedFile() override { --owner_.open_files; }
    bool Read(void* buffer, size_t count, size_t* delivered) override {
      if (static_cast<int>(owner_.reads.size()) == owner_.fail_read_number) {
        owner_.reads.push_back(0);
        return false;
      }
      bool ok = inner_->Read(buffer, count, delivered);
      owner_.reads.push_back(ok ? *delivered : 0);
      return ok;
    }
    bool Write(const void* buffer, size_t count, size_t* taken) override {
      if (static_cast<int>(owner_.writes.size()) == owner_.fail_write_number) {
        owner_.writes.push_back(count);
        return false;
      }
      owner_.writes.push_back(count);
      size_t fits = std::min(count, owner_.disk_space);
      if (!inner_->Write(buffer, fits, taken)) return false;
      owner_.disk_space -= *taken;
      return true;
    }
    bool Size(uint64_t* size) override { return inner_->Size(size); }
    FileIdentity Identity() override { return inner_->Identity(); }

   private:
    FaultPlatform& owner_;
    std::unique_ptr<File> inner_;
  };

  std::unique_ptr<File> Wrap(std::unique_ptr<File> file) {
    if (!file) return nullptr;
    return std::make_unique<WrappedFile>(*this, std::move(file));
  }
};

class CopyTest : public ServerTest {
 protected:
  // Output after the start-up texts, without the echo of the typed line.
  std::string Typed(const std::string& line) {
    Run(line + "\r");
    std::string out = OutputAsDriveC();
    return out.substr(std::min(out.size(), line.size()));
  }
  // Runs COPY directly over the fault-injecting platform; returns what it sent.
  std::string CopyThroughFaults(const std::string& line) {
    ServerState faulty(fault);
    auto scripted = std::make_unique<testing::ScriptedPort>();
    testing::ScriptedPort* out = scripted.get();
    faulty.PortHandle = std::move(scripted);
    faulty.platform.SetCurrentDirectory(drive.DosRoot());
    faulty.CommandLine = line;
    NormaliseLine(faulty);
    CopyOneFile(faulty);
    EXPECT_TRUE(faulty.CommandLine.empty());
    EXPECT_FALSE(faulty.SourceFile);
    EXPECT_FALSE(faulty.TargetFile);
    EXPECT_EQ(fault.open_files, 0) << "a file was left open";
    EXPECT_LE(out->writes().size(), 1u);
    return out->Output();
  }
  testing::TempDir& dir() { return drive.dir(); }

  FaultPlatform fault{drive.platform()};
};

constexpr char kPrompt[] = "\rC:\\>";

TEST_F(CopyTest, MessagesAndFilesLeftAlone) {
  dir().WriteFile("a.txt", "source");
  dir().WriteFile("b.txt", "old target");
  dir().MakeDirectory("sub");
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
  for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7) ^ (i >> 20));
  return content;
}

TEST_F(CopyTest, CopiesInWholeBlocks) {
  struct Case {
    size_t size;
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
#ifndef _WIN32
  ASSERT_EQ(link(dir().Path("a.txt").c_str(), dir().Path("hard.txt").c_str()), 0);
#endif
  for (const char* line :
       {"copy a.txt a.txt", "copy a.txt A.TXT", "copy a.txt .\\a.txt", "copy a.txt sub\\..\\a.txt",
#ifndef _WIN32
        "copy a.txt hard.txt", "copy hard.txt a.txt"
#endif
       }) {
    EXPECT_EQ(CopyThroughFaults(line), "Copy failed.\r\n") << line;
    EXPECT_EQ(dir().ReadFile("a.txt"), "precious") << line;
    EXPECT_TRUE(fault.writes.empty()) << line;
  }
}

#ifndef _WIN32
TEST_F(CopyTest, ReadOnlyFiles) {
  dir().WriteFile("ro-source", "read me");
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
#endif

}  // namespace
}  // namespace quaylink
