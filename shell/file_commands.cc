// Placeholder until this command is built.
#include "shell/commands.h"

namespace quaylink {
void ChangeDirectory(ServerState& state) {
  state.CommandLine.clear();
}
void ChangeDevice(ServerState& state) {
  state.CommandLine.clear();
}
void EraseFile(ServerState& state) {
  state.CommandLine.clear();
}
void DeleteFileCommand(ServerState& state) {
  state.CommandLine.clear();
}
void RenameFile(ServerState& state) {
  state.CommandLine.clear();
}
}  // namespace quaylink
