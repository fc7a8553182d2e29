// COPY: one file of the PC to another, byte for byte. Where the system can
// copy between the two files itself (Linux's copy_file_range on one file
// system), it does, in chunks of 8 MiB, the bytes never passing through the
// program; elsewhere, or where it refuses, in blocks of 1 MiB read and
// written: a block that size costs about what the host's own cp does, where
// small blocks spend the copy in system calls. The holes of a sparse source
// stay holes where its file can say where they lie.
#include "shell/copy.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/command_text.h"
#include "core/event_log.h"
#include "link/link.h"

namespace quaylink {

namespace {

constexpr size_t kSystemChunk = size_t{8} << 20;
constexpr uint64_t kNoBound = UINT64_MAX;
constexpr size_t kSmallBlock = 4096;
// Between two chunks of a long copy the line and the stop signals are looked
// at as often as a wait looks at them.
constexpr auto kLongCopyLook = std::chrono::milliseconds(200);
using Clock = std::chrono::steady_clock;

// One copy under way. Both files stand at `at`; the target holds written
// bytes up to `written_end` and, past it, only what holes leave.
class Copier {
 public:
  explicit Copier(ServerState& state)
      : state_(state), source_(*state.SourceFile), target_(*state.TargetFile) {}

  // True when every byte of the source reached the target. A stop request
  // ends it between chunks, the target keeping what was copied.
  bool Run() {
    Clock::time_point next_look = Clock::now() + kLongCopyLook;
    for (;;) {
      StopIfAsked(state_);
      if (Clock::now() >= next_look) {
        WaitWatchingLine(state_, 1);
        next_look = Clock::now() + kLongCopyLook;
      }
      if (holes_ && at_ == data_end_ && !PassHole()) return false;
      uint64_t bound = holes_ ? data_end_ - at_ : kNoBound;
      size_t count = static_cast<size_t>(std::min<uint64_t>(kSystemChunk, bound));
      size_t moved = 0;
      if (in_system_) {
        switch (source_.CopyInSystem(target_, count, &moved)) {
          case SystemCopy::kFailed:
            return false;
          case SystemCopy::kRefused:
            in_system_ = false;
            continue;
          case SystemCopy::kCopied:
            // The end of the file, or a file that only seems empty to the
            // system's copy (/proc): a read tells them apart.
            if (moved == 0) {
              in_system_ = false;
              confirming_end_ = true;
            }
            break;
        }
      } else {
        bool ended = false;
        if (!CopyBlock(count, &moved, &ended)) return false;
        if (ended) return EndTarget();
      }
      if (moved == 0) continue;
      at_ += moved;
      written_end_ = at_;
    }
  }

 private:
  // At the end of a run of data: moves both files over the hole that
  // follows. Where only a hole follows, the copy goes on without a bound
  // from the source's end, so that a read confirms the end.
  bool PassHole() {
    uint64_t data = 0, data_end = 0;
    if (!source_.FindData(at_, &data, &data_end)) {
      holes_ = false;
      return true;
    }
    if (data > at_) {
      if (!source_.Seek(data) || !target_.Seek(data)) return false;
      at_ = data;
    }
    if (data == data_end) holes_ = false;
    data_end_ = data_end;
    return true;
  }

  // One block of at most `count` bytes read and written; `*ended` at the
  // end of the source.
  bool CopyBlock(size_t count, size_t* moved, bool* ended) {
    // The read that confirms the end after a copy in the system takes a
    // small block; the buffer is allocated at the first whole block and
    // kept, so a server that never copies through it holds none of it.
    uint8_t small[kSmallBlock];
    uint8_t* block = small;
    if (confirming_end_) {
      confirming_end_ = false;
      count = std::min(count, sizeof small);
    } else {
      state_.CopyBuffer.resize(ServerState::kCopyBlockSize);
      block = state_.CopyBuffer.data();
      count = std::min(count, state_.CopyBuffer.size());
    }
    if (!source_.Read(block, count, &state_.BytesRead)) return false;
    if (!target_.Write(block, state_.BytesRead, &state_.BytesWritten)) return false;
    if (state_.BytesWritten != state_.BytesRead) return false;
    *moved = state_.BytesRead;
    *ended = state_.BytesRead == 0;
    return true;
  }

  // A source that ends in a hole: the target gets its length, the hole
  // staying a hole before the one byte written at its end.
  bool EndTarget() {
    if (at_ <= written_end_) return true;
    size_t taken = 0;
    const uint8_t zero = 0;
    return target_.Seek(at_ - 1) && target_.Write(&zero, 1, &taken) && taken == 1;
  }

  ServerState& state_;
  File& source_;
  File& target_;
  uint64_t at_ = 0;
  uint64_t written_end_ = 0;
  uint64_t data_end_ = 0;  // end of the run of data being copied
  bool holes_ = true;      // the source may say where its holes lie
  bool in_system_ = true;  // the system may copy by itself
  bool confirming_end_ = false;
};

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
  bool complete = Copier(state).Run();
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
