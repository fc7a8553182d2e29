// Fixture of the UPLOAD tests: frames as the wire carries them, what UPLOAD
// answers, and UPLOAD run on its own over the scripted port.
#ifndef QUAYLINK_TESTS_SUPPORT_UPLOAD_FIXTURE_H_
#define QUAYLINK_TESTS_SUPPORT_UPLOAD_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/server_fixture.h"
#include "transfer/format.h"
#include "transfer/upload.h"

namespace quaylink {

using testing::ScriptedPort;
using testing::ServerTest;

using Writes = std::vector<std::string>;

const std::string kE(1, '\x1b');
const std::string kWaiting = "Waiting for upload\r\n";
const std::string kXoff = "\x13";
const std::string kXon = "\x11";
const Writes kStored{kWaiting, kXoff, kXon, kXoff, kXon};
const Writes kFailed{kWaiting, kXoff, kXon, kXoff, kXon, "Upload failed.\r\n"};

// A whole frame: name, then `data` as the wire carries it, then file end.
inline std::string Frame(const std::string& name, const std::string& data) {
  return transfer::Header(name) + data + transfer::FileEnd();
}

// Every regular file below `root`, relative, "/" separated.
inline std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files.push_back(std::filesystem::relative(entry.path(), root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Runs UPLOAD on `wire` on its own; returns the writes it made.
inline Writes RunUpload(ServerState& state, ScriptedPort& port, const std::string& wire) {
  size_t before = port.writes().size();
  port.Input(wire);
  state.CommandLine = "upload";
  transfer::ReceiveUpload(state);
  EXPECT_EQ(state.CommandLine, "");
  return Writes(port.writes().begin() + static_cast<long>(before), port.writes().end());
}

class UploadTest : public ServerTest {
 protected:
  Writes Upload(const std::string& wire) { return RunUpload(state, *port, wire); }
};

}  // namespace quaylink

#endif  // QUAYLINK_TESTS_SUPPORT_UPLOAD_FIXTURE_H_
