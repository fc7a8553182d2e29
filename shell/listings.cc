// Placeholder until this command is built.
#include "shell/commands.h"

namespace quaylink {
void ListTextFile(ServerState& state) {
  state.CommandLine.clear();
}
void ListDirectory(ServerState& state) {
  state.CommandLine.clear();
}
bool PagePause(ServerState&) {
  return true;
}
}  // namespace quaylink
