// COPY: one file of the PC to another, byte for byte, in blocks of 1 MiB: a
// block that size costs about what the host's own cp does, where small blocks
// spend the copy in system calls.
#include "shell/copy.h"

#include "core/command_text.h"
#include "core/event_log.h"
#include "link/link.h"

namespace quaylink {

namespace {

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

CopyOutcome CopyNamedFile(ServerState& state, const std::string& from, const std::string& to) {
  const std::string named = "COPY " + (from.empty() ? to : from + " " + to);
  if (!from.empty()) state.SourceFile = state.platform.OpenForReading(from);
  if (!state.SourceFile) {
    LogEvent(state, named + ": no input file");
    return CopyOutcome::kSourceMissing;
  }
  // Creating the source itself under any of its names would empty it before
  // it is read: such a copy is refused, and the source stays as it was.
  if (!state.platform.IsSameFile(*state.SourceFile, to)) {
    state.TargetFile = state.platform.CreateForWriting(to);
  }
  if (!state.TargetFile) {
    state.SourceFile.reset();
    LogEvent(state, named + ": failed");
    return CopyOutcome::kFailed;
  }

  // A write error that the file system reports only at the close (NFS,
  // CIFS) fails the copy too.
  bool complete = CopyBlocks(state);
  complete = state.TargetFile->Close() && complete;
  state.SourceFile.reset();
  state.TargetFile.reset();
  LogEvent(state, named + (complete ? ": copied" : ": failed"));
  return complete ? CopyOutcome::kCopied : CopyOutcome::kFailed;
}

void CopyOneFile(ServerState& state) {
  state.CommandLine = CommandArgument(state.CommandLine, kCopyWord.size());
  state.LineLength = state.CommandLine.size();
  SplitTwoNames(state.CommandLine, &state.FirstName, &state.SecondName);
  switch (CopyNamedFile(state, state.FirstName, state.SecondName)) {
    case CopyOutcome::kCopied:
      break;
    case CopyOutcome::kSourceMissing:
      SendText(state, std::string(kNoInputFile) + "\r\n");
      break;
    case CopyOutcome::kFailed:
      SendText(state, std::string(kCopyFailed) + "\r\n");
      break;
  }
  state.CommandLine.clear();
}

}  // namespace quaylink
