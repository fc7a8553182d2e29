// COPY: one file of the PC to another, byte for byte, in blocks of 1 MiB: a
// block that size costs about what the host's own cp does, where small blocks
// spend the copy in system calls.
#include "shell/copy.h"

#include "core/command_text.h"
#include "core/event_log.h"
#include "link/link.h"

namespace quaylink {

namespace {

constexpr char kNoInputFile[] = "No input file.\r\n";
constexpr char kCopyFailed[] = "Copy failed.\r\n";

// The block loop: true when every byte read was taken by the target. A stop
// request ends it between blocks, the target keeping what was copied.
bool CopyBlocks(ServerState& state) {
  // Allocated at the first copy and kept; a server that never copies holds none of it.
  state.CopyBuffer.resize(ServerState::kCopyBlockSize);
  for (;;) {
    StopIfAsked(state);
    if (!state.SourceFile->Read(state.CopyBuffer.data(), state.CopyBuffer.size(),
                                &state.BytesRead)) {
      return false;
    }
    if (!state.TargetFile->Write(state.CopyBuffer.data(), state.BytesRead, &state.BytesWritten)) {
      return false;
    }
    if (state.BytesWritten != state.BytesRead) return false;
    if (state.BytesRead == 0) return true;
  }
}

}  // namespace

void CopyOneFile(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kCopyWord.size());
  state.LineLength = state.CommandLine.size();
  SplitTwoNames(state.CommandLine, &state.FirstName, &state.SecondName);

  if (!state.FirstName.empty()) state.SourceFile = state.platform.OpenForReading(state.FirstName);
  if (!state.SourceFile) {
    LogEvent(state, "COPY " + state.CommandLine + ": no input file");
    SendText(state, kNoInputFile);
    state.CommandLine.clear();
    return;
  }
  // Creating the source itself under any of its names would empty it before
  // it is read: such a copy is refused, and the source stays as it was.
  if (!state.platform.IsSameFile(*state.SourceFile, state.SecondName)) {
    state.TargetFile = state.platform.CreateForWriting(state.SecondName);
  }
  if (!state.TargetFile) {
    state.SourceFile.reset();
    LogEvent(state, "COPY " + state.CommandLine + ": failed");
    SendText(state, kCopyFailed);
    state.CommandLine.clear();
    return;
  }

  // A write error that the file system reports only at the close (NFS,
  // CIFS) fails the copy too.
  bool complete = CopyBlocks(state);
  complete = state.TargetFile->Close() && complete;
  state.SourceFile.reset();
  state.TargetFile.reset();
  LogEvent(state, "COPY " + state.CommandLine + (complete ? ": copied" : ": failed"));
  if (!complete) SendText(state, kCopyFailed);
  state.CommandLine.clear();
}

}  // namespace quaylink
