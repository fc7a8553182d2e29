// The UPLOAD receiver fed a framed stream over a scripted port, on the
// temporary drives of fuzz/fuzz_tree.h. The first byte of the input picks the
// current directory (C:\, C:\sub, C:\sub\deeper or D:\); the rest is what
// arrives on the line after the command.
//
// Properties: nothing outside the drives changes; when UPLOAD ends with the
// file stored (no "Upload failed."), the file under the frame's name holds
// exactly the frame's decoded data; when the line ends first, the file being
// written holds every byte decoded so far.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/server_state.h"
#include "fuzz/fuzz_tree.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_platform.h"
#include "transfer/upload.h"

namespace quaylink::fuzzing {
namespace {

constexpr size_t kMaxInput = 8192;
constexpr char kEsc = 27;

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What the stream should leave behind, read from it a second way: passes
// that wait for ESC 'N', a name up to ESC, ESC 'F', data up to ESC 'E'.
struct Expected {
  bool file_end = false;  // a frame's data reached file end
  bool in_frame = false;  // the stream ended after a file could be created
  std::string name;       // the last frame's name, after its last "/"
  std::string data;       // its data, decoded
};

Expected ReadStream(std::string_view wire) {
  Expected expected;
  size_t at = 0;
  auto next = [&]() -> std::optional<char> {
    if (at == wire.size()) return std::nullopt;
    return wire[at++];
  };
  for (;;) {
    std::optional<char> c = next();
    if (!c) return expected;
    if (*c != kEsc) continue;
    if (!(c = next())) return expected;
    if (*c != 'N') continue;
    std::string name;
    while ((c = next()) && *c != kEsc) name.push_back(*c);
    if (!c) return expected;
    size_t slash = name.rfind('/');
    expected.name = slash == std::string::npos ? name : name.substr(slash + 1);
    expected.data.clear();
    expected.in_frame = true;
    if (!(c = next())) return expected;
    if (*c != 'F') {
      expected.in_frame = false;
      continue;
    }
    for (;;) {
      if (!(c = next())) return expected;
      if (*c != kEsc) {
        expected.data.push_back(*c);
        continue;
      }
      if (!(c = next())) return expected;
      if (*c == 'E') {
        expected.file_end = true;
        expected.in_frame = false;
        return expected;
      }
      if (*c != 'B') continue;
      std::optional<char> high = next();
      std::optional<char> low = high ? next() : std::nullopt;
      if (!low) return expected;
      int value = 16 * Digit(*high) + Digit(*low);
      expected.data.push_back(static_cast<char>(((value % 256) + 256) % 256));
    }
  }
}

std::optional<std::string> ReadThroughPlatform(Platform& platform, const std::string& name) {
  std::unique_ptr<File> file = platform.OpenForReading(name);
  if (!file) return std::nullopt;
  std::string content;
  char buffer[4096];
  size_t got = 0;
  while (file->Read(buffer, sizeof buffer, &got) && got > 0) content.append(buffer, got);
  return content;
}

}  // namespace
}  // namespace quaylink::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaylink;
  using namespace quaylink::fuzzing;
  using quaylink::testing::ProcessExit;
  using quaylink::testing::ScriptedPort;
  using quaylink::testing::TestPlatform;
  if (size == 0 || size > kMaxInput) return 0;
  FuzzTree& tree = FuzzTree::Get();
  tree.StartInput();

  Platform& real = tree.KeptPlatform();
  static const char* const kDirectories[] = {"C:\\", "C:\\sub", "C:\\sub\\deeper", "D:\\"};
  QUAYLINK_FUZZ_CHECK(real.SetCurrentDirectory(kDirectories[data[0] % 4]), "no directory");
  std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);

  TestPlatform os(real);
  ServerState state(os);
  auto port = std::make_unique<ScriptedPort>();
  ScriptedPort& line = *port;
  state.PortHandle = std::move(port);
  line.Input(wire);
  state.CommandLine = "upload";
  state.LineLength = state.CommandLine.size();
  bool ended = true;
  try {
    transfer::ReceiveUpload(state);
  } catch (const ProcessExit&) {
    ended = false;
  }
  bool created = state.TransferFile != nullptr;
  state.TransferFile.reset();

  Expected expected = ReadStream(wire);
  QUAYLINK_FUZZ_CHECK(ended == expected.file_end, "UPLOAD ended unlike the stream");
  if (ended) {
    QUAYLINK_FUZZ_CHECK(state.CommandLine.empty(), "UPLOAD left its line");
    bool failed = !line.writes().empty() && line.writes().back() == "Upload failed.\r\n";
    if (!failed) {
      QUAYLINK_FUZZ_CHECK(ReadThroughPlatform(real, expected.name) == expected.data,
                          "the stored file differs from the frame's data");
    }
  } else if (created) {
    QUAYLINK_FUZZ_CHECK(expected.in_frame, "a file open outside a frame");
    QUAYLINK_FUZZ_CHECK(ReadThroughPlatform(real, expected.name) == expected.data,
                        "bytes received before the line ended are missing from the file");
  }
  tree.CheckAfterInput(line.Output());
  return 0;
}
