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
#include "fuzz/receiver_oracle.h"
#include "kermit/kermit_commands.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_platform.h"

namespace quaylink::fuzzing {
namespace {

constexpr size_t kMaxInput = 16384;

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

  const ReceiverPlace& place = ReceiverPlaceFor(static_cast<uint8_t>(data[0]));
  Platform& real = tree.KeptPlatform();
  QUAYLINK_FUZZ_CHECK(real.SetCurrentDirectory(place.dos), "no directory");
  std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);

  Snapshot before = BothDrives(tree);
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
  Snapshot after = BothDrives(tree);

  CheckOnlyReceivedFilesChanged(before, after, place, "the receiver");
  tree.CheckAfterInput(line.Output());
  return 0;
}
