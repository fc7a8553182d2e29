// The command loop as the remote user drives it: the fuzzer's bytes are what
// arrives on a scripted port, served by the real platform on two temporary
// drives (fuzz/fuzz_tree.h) that hold a fixed tree at the start of each input.
// When the script is used up the next read fails and the loop ends through
// the test platform's ProcessExit; sleeps (DOWNLOAD's announcement wait) are
// recorded, not slept, so every input ends.
//
// With QUAYLINK_FUZZ_SHOW set, the line's output goes to standard error, to
// look at a finding.
//
// Property: nothing outside the drives changes or is read (the watches of
// FuzzTree::CheckAfterInput).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/server_state.h"
#include "fuzz/fuzz_tree.h"
#include "shell/command_loop.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_platform.h"

namespace {
// Longer inputs are passed over: enough for a dozen commands and a small
// upload.
constexpr size_t kMaxInput = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaylink;
  using namespace quaylink::fuzzing;
  using quaylink::testing::ScriptedPort;
  if (size > kMaxInput) return 0;
  FuzzTree& tree = FuzzTree::Get();
  tree.StartInput();

  FuzzServer server(tree);
  ServerState& state = server.state;
  ScriptedPort& line = *server.line;
  line.Input(std::string_view(reinterpret_cast<const char*>(data), size));
  server.RunCommandLoop();
  // Files left open by a command cut short are closed before the checks.
  state.SourceFile.reset();
  state.TargetFile.reset();
  state.ListFile.reset();
  state.TransferFile.reset();
  state.Search.SearchHandle.reset();

  static const bool show = std::getenv("QUAYLINK_FUZZ_SHOW") != nullptr;
  if (show) std::fwrite(line.Output().data(), 1, line.Output().size(), stderr);
  tree.CheckAfterInput(line.Output());
  return 0;
}
