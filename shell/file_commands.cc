#include "shell/file_commands.h"

#include "core/command_text.h"
#include "core/event_log.h"
#include "link/link.h"

namespace quaylink {

namespace {

// Shared by ERASE and DELETE, which differ only in their word and message.
void DeleteNamedFile(ServerState& state, const char* word, size_t word_length,
                     const char* failure) {
  state.CommandLine = CommandArgument(state.CommandLine, word_length);
  bool erased = state.platform.DeleteFile(state.CommandLine);
  LogEvent(state, word + (" " + state.CommandLine) + (erased ? ": erased" : ": failed"));
  if (!erased) SendText(state, failure);
  state.CommandLine.clear();
}

}  // namespace

void ChangeDirectory(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kChdirWord.size());
  bool changed = state.platform.SetCurrentDirectory(state.CommandLine);
  LogEvent(state, "CHDIR " + state.CommandLine + (changed ? ": changed" : ": not found"));
  if (!changed) SendText(state, "Directory not found.\r\n");
  state.CommandLine.clear();
}

void ChangeDevice(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kChdevWord.size());
  // A single drive letter names that drive's current directory.
  if (state.CommandLine.size() == 1 && state.CommandLine[0] >= 'a' && state.CommandLine[0] <= 'z') {
    state.CommandLine += ":";
  }
  bool changed = state.platform.SetCurrentDirectory(state.CommandLine);
  // "CHDEV d: changed", not "d:: changed": the drive's own colon is the one
  // before the outcome.
  std::string named = state.CommandLine;
  if (!named.empty() && named.back() == ':') named.pop_back();
  LogEvent(state, "CHDEV " + named + (changed ? ": changed" : ": not found"));
  if (!changed) SendText(state, "Device not found.\r\n");
  state.CommandLine.clear();
}

void EraseFile(ServerState& state) {
  DeleteNamedFile(state, "ERASE", kEraseWord.size(), "Erase failed.\r\n");
}

void DeleteFileCommand(ServerState& state) {
  DeleteNamedFile(state, "DELETE", kDeleteWord.size(), "Delete failed.\r\n");
}

void RenameFile(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kRenameWord.size());
  SplitTwoNames(state.CommandLine, &state.FirstName, &state.SecondName);
  // An argument without a blank has no old name: nothing to rename. The empty
  // name never reaches the platform, where it could stand for the current
  // directory.
  bool renamed =
      !state.FirstName.empty() && state.platform.MoveFile(state.FirstName, state.SecondName);
  LogEvent(state, "RENAME " + state.CommandLine + (renamed ? ": renamed" : ": failed"));
  if (!renamed) SendText(state, "Rename failed.\r\n");
  state.CommandLine.clear();
}

}  // namespace quaylink
