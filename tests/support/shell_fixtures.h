// Fixtures of the shell command tests: the commands typed through the
// command loop on a temporary drive, and COPY run directly over a platform
// that injects faults.
#ifndef QUAYLINK_TESTS_SUPPORT_SHELL_FIXTURES_H_
#define QUAYLINK_TESTS_SUPPORT_SHELL_FIXTURES_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/command_loop.h"
#include "shell/copy.h"
#include "tests/support/server_fixture.h"

namespace quaylink {

using testing::ServerTest;

class FileCommandsTest : public ServerTest {
 protected:
  // Types one line after the start; returns the answer without the echo.
  std::string Typed(const std::string& line) {
    ResetPort();
    Run(line + "\r");
    std::string out = OutputAsDriveC();
    return out.substr(std::min(out.size(), line.size()));
  }
  // Types `before` (lines that set the place), then `line`; returns the
  // answer to `line` without its echo.
  std::string TypedAfter(const std::string& before, const std::string& line) {
    ResetPort();
    Run(before + line + "\r");
    // Skip what the set-up lines produced: up to the prompt before the line.
    std::string out = OutputAsDriveC();
    size_t from = 0;
    if (!before.empty()) from = out.find('>') + 1;
    return out.substr(from + line.size());
  }
  testing::TempDir& dir() { return drive.dir(); }
};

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

}  // namespace quaylink

#endif  // QUAYLINK_TESTS_SUPPORT_SHELL_FIXTURES_H_
