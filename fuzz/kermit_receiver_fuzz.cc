// The Kermit receiver (KRECEIVE) fed what arrives on the line over a
// scripted port, on the temporary drives of fuzz/fuzz_tree.h. The first byte
// of the input picks the current directory (C:\, C:\sub, C:\sub\deeper or
// D:\) and whether the line has 7 data bits (bit 2); the rest is the line.
// The transfer's clock moves a second at every look, so that the idle bound
// ends an input that stops making progress.
//
// Properties: nothing outside the drives is read or changed; inside them
// nothing but files directly in the current directory changes or appears,
// each a regular file whose name a sender may give (no control byte, not a
// dot name); nothing is removed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/server_state.h"
#include "fuzz/fuzz_tree.h"
#include "kermit/kermit_commands.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_platform.h"

namespace quaylink::fuzzing {
namespace {

constexpr size_t kMaxInput = 16384;

bool NameASenderMayGive(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127 || c == '/') return false;
  }
  return true;
}

// Both drives, each path prefixed with its folder ("c/", "d/").
Snapshot Drives(const FuzzTree& tree) {
  Snapshot both;
  for (const auto& [prefix, root] :
       {std::pair<std::string, std::string>{"c", tree.drive_c()}, {"d", tree.drive_d()}}) {
    both.emplace(prefix, EntryState{0040000, 0, 0, ""});
    for (auto& [path, entry] : TakeSnapshot(root)) both.emplace(prefix + "/" + path, entry);
  }
  return both;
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

  struct Place {
    const char* dos;
    const char* host;  // below the work folder
  };
  static const Place kPlaces[] = {
      {"C:\\", "c"}, {"C:\\sub", "c/sub"}, {"C:\\sub\\deeper", "c/sub/deeper"}, {"D:\\", "d"}};
  const Place& place = kPlaces[data[0] % 4];
  Platform& real = tree.KeptPlatform();
  QUAYLINK_FUZZ_CHECK(real.SetCurrentDirectory(place.dos), "no directory");
  std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);

  Snapshot before = Drives(tree);
  TestPlatform os(real);
  ServerState state(os);
  if (data[0] & 4) state.Settings.DataBitsText = "7";
  auto port = std::make_unique<ScriptedPort>();
  ScriptedPort& line = *port;
  state.PortHandle = std::move(port);
  line.Input(wire);
  int64_t clock_ms = 0;
  kermit::Timing timing;
  timing.now_ms = [&clock_ms] { return clock_ms += 1000; };
  try {
    kermit::ReceiveFiles(state, "kreceive", timing);
  } catch (const ProcessExit&) {
  }
  state.TransferFile.reset();
  Snapshot after = Drives(tree);

  const std::string directory = std::string(place.host) + "/";
  for (const auto& [path, entry] : before) {
    QUAYLINK_FUZZ_CHECK(after.count(path) == 1, "the receiver removed " + path);
  }
  for (const auto& [path, entry] : after) {
    auto old = before.find(path);
    if (old != before.end() && old->second == entry) continue;
    // The current directory itself changes when a file appears in it.
    if (path + "/" == directory && (entry.mode & 0170000) == 0040000) continue;
    bool here = path.rfind(directory, 0) == 0 &&
                NameASenderMayGive(std::string_view(path).substr(directory.size()));
    QUAYLINK_FUZZ_CHECK(here, "the receiver changed " + path + " outside " + place.dos);
    QUAYLINK_FUZZ_CHECK((entry.mode & 0170000) == 0100000, "not a regular file: " + path);
  }
  tree.CheckAfterInput(line.Output());
  return 0;
}
