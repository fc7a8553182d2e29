// Placeholder until this command is built.
#include "shell/commands.h"

namespace quaylink {
void DownloadFiles(ServerState& state) {
  state.CommandLine.clear();
}
}  // namespace quaylink
