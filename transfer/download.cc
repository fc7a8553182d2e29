#include "transfer/download.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/command_text.h"
#include "core/event_log.h"
#include "core/search_rec.h"
#include "link/link.h"
#include "protocol/protocol_files.h"
#include "protocol/reply_texts.h"
#include "transfer/format.h"

namespace quaylink::transfer {

namespace {

using protocol::kFileNotFound;
constexpr size_t kReadBlock = 4096;

// Takes a search entry as the one to send next.
void TakeEntry(ServerState& state, const SearchEntry& entry) {
  FillSearchRec(state.Search, entry);
  state.FirstName = state.Search.EntryName;
}

// The directory part of a pattern, with its last separator (or the ":" of a
// bare drive): "sub\*.txt" gives "sub\", "c:*" gives "c:", "*.txt" gives "".
std::string DirectoryPart(const std::string& pattern) {
  size_t end = pattern.find_last_of("\\/:");
  return end == std::string::npos ? std::string() : pattern.substr(0, end + 1);
}

// The poll after every 16 bytes of escaped data: a pause holds the sender
// until resume; every other byte is dropped. While paused nothing is sent, so
// the wait for resume uses the link's own read attempts rather than polls,
// which with a poll time-out of 0 would spin.
void PollForPause(ServerState& state) {
  std::optional<uint8_t> polled = PollByte(state);
  if (polled) {
    state.PolledByte = *polled;
    if (state.PolledByte == kXoff) {
      do {
        state.PolledByte = ReceiveByte(state);
      } while (state.PolledByte != kXon);
    }
  }
  state.SincePoll = 0;
}

// Sends `FileLength` bytes of `TransferFile`, escaped, the bytes between two
// polls in one write. A file that yields fewer bytes than its size ends after
// the bytes read. False when reading the file failed (not its end).
bool SendData(ServerState& state) {
  state.SincePoll = 0;
  state.BytesSent = 0;
  uint8_t block[kReadBlock];
  size_t in_block = 0;
  size_t at = 0;
  std::string group;
  bool read_failed = false;
  while (state.BytesSent < state.FileLength) {
    if (at == in_block) {
      size_t want =
          static_cast<size_t>(std::min<uint64_t>(kReadBlock, state.FileLength - state.BytesSent));
      if (!state.TransferFile->Read(block, want, &in_block)) {
        read_failed = true;
        break;
      }
      if (in_block == 0) break;
      at = 0;
    }
    ++state.BytesSent;
    AppendEscapedByte(&group, block[at++]);
    state.SincePoll += 4;
    if (state.SincePoll >= kPollInterval) {
      SendText(state, group);
      group.clear();
      PollForPause(state);
    }
  }
  if (!group.empty()) SendText(state, group);
  return !read_failed;
}

// Sends the file `FirstName` (opened as `path`) as one frame, announcing it
// first when it is the command's first file that opens.
void SendOneFile(ServerState& state, const std::string& path) {
  state.TransferFile = state.platform.OpenForReading(path);
  if (!state.TransferFile || !state.TransferFile->Size(&state.FileLength)) {
    state.TransferFile.reset();
    LogEvent(state, "DOWNLOAD " + path + ": not found");
    SendText(state, kFileNotFound);
    return;
  }
  state.HeaderBase = HeaderName(state.FirstName);
  if (state.FirstTime) {
    SendText(state, protocol::kDownloadAnnouncementStart + state.HeaderBase +
                        protocol::kDownloadAnnouncementEnd);
    WaitWatchingLine(state, protocol::kAnnouncementWaitMs);
    state.FirstTime = false;
  }
  SendText(state, Header(state.HeaderBase));
  bool read_all = SendData(state);
  state.TransferFile.reset();
  if (!read_all) {
    // The receiver must not take the bytes sent for the whole file: the
    // frame is marked as cut off before its file end.
    LogEvent(state, "DOWNLOAD " + path + ": read error after " + std::to_string(state.BytesSent) +
                        " bytes");
    SendText(state, CutOffFileEnd());
    return;
  }
  LogEvent(state, "DOWNLOAD " + path + ": sent " + std::to_string(state.BytesSent) + " bytes");
  SendText(state, FileEnd());
}

}  // namespace

std::string HeaderName(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::string(name.substr(0, 12));
  std::string header(name.substr(0, std::min<size_t>(dot, 12)));
  header.push_back('.');
  header.append(name.substr(dot + 1, 3));
  return header;
}

void DownloadFiles(ServerState& state) {
  state.FirstTime = true;
  state.FirstName = CommandArgument(state.CommandLine, kDownloadWord.size());
  size_t star = state.FirstName.find('*');
  state.WildcardPos = star == std::string::npos ? 0 : star + 1;
  const bool batch = state.WildcardPos > 0;
  // Entries are opened in the directory that was searched.
  std::string directory;
  if (batch) {
    directory = DirectoryPart(state.FirstName);
    SearchEntry entry;
    state.Search.SearchHandle =
        state.platform.FindFirst(state.FirstName, protocol::kDownloadAttributeMask, &entry);
    if (state.Search.SearchHandle) {
      TakeEntry(state, entry);
    } else {
      state.FirstName.clear();
    }
  }
  while (!state.FirstName.empty()) {
    SendOneFile(state, directory + state.FirstName);
    if (!batch) {
      state.FirstName.clear();
      continue;
    }
    SearchEntry entry;
    if (state.Search.SearchHandle->FindNext(&entry)) {
      TakeEntry(state, entry);
    } else {
      state.Search.SearchHandle.reset();
      SendText(state, BatchEnd());
      state.FirstName.clear();
    }
  }
  state.CommandLine.clear();
}

}  // namespace quaylink::transfer
