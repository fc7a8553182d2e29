#include "shell/file_commands.h"

#include "core/command_text.h"
#include "core/event_log.h"
#include "link/link.h"

namespace quaylink {

namespace {

// The command's message line: its failure text and CR LF, in one write.
void SendFailure(ServerState& state, std::string_view text) {
  SendText(state, std::string(text) + "\r\n");
}

}  // namespace

bool ChangeDirectoryTo(ServerState& state, const std::string& path) {
  bool changed = state.platform.SetCurrentDirectory(path);
  LogEvent(state, "CHDIR " + path + (changed ? ": changed" : ": not found"));
  return changed;
}

bool ChangeDeviceTo(ServerState& state, const std::string& device) {
  std::string path = device;
  // A single drive letter names that drive's current directory.
  if (path.size() == 1 && path[0] >= 'a' && path[0] <= 'z') path += ":";
  bool changed = state.platform.SetCurrentDirectory(path);
  // "CHDEV d: changed", not "d:: changed": the drive's own colon is the one
  // before the outcome.
  if (!path.empty() && path.back() == ':') path.pop_back();
  LogEvent(state, "CHDEV " + path + (changed ? ": changed" : ": not found"));
  return changed;
}

bool EraseNamedFile(ServerState& state, const std::string& name, std::string_view word) {
  bool erased = state.platform.DeleteFile(name);
  LogEvent(state, std::string(word) + " " + name + (erased ? ": erased" : ": failed"));
  return erased;
}

bool RenameNamedFile(ServerState& state, const std::string& old_name, const std::string& new_name) {
  // The empty name never reaches the platform, where it could stand for the
  // current directory.
  bool renamed = !old_name.empty() && state.platform.MoveFile(old_name, new_name);
  std::string named = old_name.empty() ? new_name : old_name + " " + new_name;
  LogEvent(state, "RENAME " + named + (renamed ? ": renamed" : ": failed"));
  return renamed;
}

void ChangeDirectory(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kChdirWord.size());
  if (!ChangeDirectoryTo(state, state.CommandLine)) SendFailure(state, kDirectoryNotFound);
  state.CommandLine.clear();
}

void ChangeDevice(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kChdevWord.size());
  if (!ChangeDeviceTo(state, state.CommandLine)) SendFailure(state, kDeviceNotFound);
  state.CommandLine.clear();
}

void EraseFile(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kEraseWord.size());
  if (!EraseNamedFile(state, state.CommandLine)) SendFailure(state, kEraseFailed);
  state.CommandLine.clear();
}

void DeleteFileCommand(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kDeleteWord.size());
  if (!EraseNamedFile(state, state.CommandLine, "DELETE")) SendFailure(state, "Delete failed.");
  state.CommandLine.clear();
}

void RenameFile(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kRenameWord.size());
  // An argument without a blank has no old name: nothing to rename.
  SplitTwoNames(state.CommandLine, &state.FirstName, &state.SecondName);
  if (!RenameNamedFile(state, state.FirstName, state.SecondName)) {
    SendFailure(state, kRenameFailed);
  }
  state.CommandLine.clear();
}

}  // namespace quaylink
