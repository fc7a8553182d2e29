// Unit-test fixture: a real platform over a temporary drive, a TestPlatform
// around it, and a ServerState talking to a scripted port.
#ifndef QUAYLINK_TESTS_SUPPORT_SERVER_FIXTURE_H_
#define QUAYLINK_TESTS_SUPPORT_SERVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/server_state.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_platform.h"

namespace quaylink::testing {

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Host path of the directory (no trailing separator).
  const std::string& path() const { return path_; }
  // Host path of `relative` ("/" separated) inside the directory.
  std::string Path(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& content) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeDirectory(const std::string& relative) const;
  // Every path below the directory, relative, with its content (a directory
  // as "<dir>"): two of them compare equal when nothing changed.
  std::map<std::string, std::string> Contents() const;

 private:
  std::string path_;
};

// The names a directory search delivers, in its order.
std::vector<std::string> SearchNames(Platform& platform, const std::string& pattern,
                                     uint32_t attribute_mask);

#ifndef _WIN32
// Sets the last-write time of a host file to a local time.
void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute,
                  int second);
#endif

// A real platform whose drive C: (POSIX: [Drives] C=...; Windows: the current
// directory) is a fresh temporary directory, current at its root.
class TempDrive {
 public:
  // `extra_settings` is appended to the settings file (POSIX).
  explicit TempDrive(const std::string& extra_settings = "");

  TempDir& dir() { return dir_; }
  Platform& platform() { return *platform_; }
  // What GetCurrentDirectory answers at the drive's root ("C:\" on POSIX).
  std::string DosRoot() const { return dos_root_; }

 private:
  TempDir settings_dir_;
  TempDir dir_;
  std::unique_ptr<Platform> platform_;
  std::string dos_root_;
};

// Base fixture for tests of commands: `port` is the scripted port the state
// talks to; `Run()` plays the script through the command loop until the
// script is used up (the read then fails and the loop ends via ProcessExit).
class ServerTest : public ::testing::Test {
 protected:
  ServerTest();

  // Feeds `input` through RunCommandLoop; returns the exit status.
  int Run(const std::string& input);
  // A fresh scripted port, for a table of cases in one test.
  void ResetPort();
  // Output after the start-up texts (greeting, banner, first prompt).
  std::string OutputAfterStart() const;
  // The same with the drive's root spelled "C:\" (as the POSIX drive shows
  // it), so that expected prompts hold wherever the temporary drive lies.
  std::string OutputAsDriveC() const;

  TempDrive drive;
  TestPlatform os;
  ServerState state;
  ScriptedPort* port;
};

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_SERVER_FIXTURE_H_
