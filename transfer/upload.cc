#include "transfer/upload.h"

#include <functional>
#include <string_view>

#include "core/cut_off_note.h"
#include "core/event_log.h"
#include "link/link.h"
#include "protocol/protocol_files.h"
#include "protocol/reply_texts.h"
#include "transfer/format.h"

namespace quaylink::transfer {

namespace {

using protocol::kNoNAfterEsc;
using protocol::kUploadFailed;
using protocol::kWaitingForUpload;

constexpr uint8_t kCtrlC = 3;
constexpr char kNoEscF[] = "No Esc-F\r\n";
constexpr char kXoffText[] = {static_cast<char>(kXoff), '\0'};
constexpr char kXonText[] = {static_cast<char>(kXon), '\0'};

// The bytes of one received file on their way into it. Once a write fails (or
// when there is no file), nothing more is written: the file keeps the bytes
// before the failure, in order, and `stored_all()` turns false.
class FileWriter {
 public:
  explicit FileWriter(File* file) : file_(file), failed_(file == nullptr) {}

  void Put(uint8_t byte) {
    if (failed_) return;
    buffer_[held_++] = byte;
    if (held_ == sizeof buffer_) Flush();
  }

  // Hands every held byte to the file.
  void Flush() {
    size_t at = 0;
    while (!failed_ && at < held_) {
      size_t taken = 0;
      if (!file_->Write(buffer_ + at, held_ - at, &taken) || taken == 0) {
        failed_ = true;
      }
      at += taken;
      stored_ += taken;
    }
    held_ = 0;
  }

  bool holds_bytes() const { return held_ > 0; }
  bool stored_all() const { return !failed_; }
  uint64_t stored() const { return stored_; }

 private:
  File* file_;
  bool failed_;
  size_t held_ = 0;
  uint64_t stored_ = 0;
  uint8_t buffer_[kUploadWriteBlock];
};

// The name `name` was really stored under, as the directory shows it (the
// PC drops trailing dots and blanks); false when the directory shows none.
bool StoredAs(ServerState& state, const std::string& name, std::string* stored) {
  SearchEntry entry;
  if (!state.platform.FindFirst(name, protocol::kDownloadAttributeMask, &entry)) return false;
  size_t end = name.find_last_of("\\/:");
  *stored = (end == std::string::npos ? std::string() : name.substr(0, end + 1)) + entry.name;
  return true;
}

uint8_t Receive(ServerState& state) {
  state.ReceivedByte = ReceiveByte(state);
  return state.ReceivedByte;
}

// The next byte of a frame's data. Held bytes go to the file before any read
// that would wait, so that a link failure or a stop request (each ends the
// process inside ReceiveByte) loses none of them.
uint8_t ReceiveDataByte(ServerState& state, FileWriter& writer) {
  if (writer.holds_bytes()) {
    uint8_t byte = 0;
    if (state.PortHandle->Read(&byte, 0) == ReadResult::kByte) {
      state.ReceivedByte = byte;
      return byte;
    }
    writer.Flush();
  }
  return Receive(state);
}

// Reads the name up to its closing ESC into `FirstName`, keeping at most
// kUploadNameCap bytes. False when the name was longer.
bool ReceiveName(ServerState& state) {
  state.FirstName.clear();
  bool fits = true;
  while (Receive(state) != kEsc) {
    if (state.FirstName.size() < kUploadNameCap) {
      state.FirstName.push_back(static_cast<char>(state.ReceivedByte));
    } else {
      fits = false;
    }
  }
  return fits;
}

// The data loop, up to file end: every byte decoded goes to the writer.
// Returns the number of bytes the frame carried.
uint64_t ReceiveData(ServerState& state, FileWriter& writer) {
  DataDecoder decoder;
  uint64_t received = 0;
  while (state.UploadActive) {
    uint8_t stored = 0;
    switch (decoder.Feed(ReceiveDataByte(state, writer), &stored)) {
      case DataDecoder::Result::kByte:
        writer.Put(stored);
        ++received;
        break;
      case DataDecoder::Result::kEndOfFile:
        state.UploadActive = false;
        break;
      case DataDecoder::Result::kPending:
      case DataDecoder::Result::kSenderCutOff:  // a pair the PC drops
        break;
    }
  }
  return received;
}

// One pass: waits for a file start, takes the name, creates the file and, when
// data start follows, receives the data to file end (which ends the command).
// With the protocols on, a Ctrl-C read where a file start may begin, right
// after another one (`*ctrl_c` says the pass before read one), ends the wait
// instead: the remote user's way out of an UPLOAD typed by mistake.
void ReceivePass(ServerState& state, bool* ctrl_c) {
  const uint8_t first = Receive(state);
  const bool second_ctrl_c = *ctrl_c;
  *ctrl_c = state.Protocols && first == kCtrlC;
  if (*ctrl_c && second_ctrl_c) {
    LogEvent(state, "UPLOAD: cancelled by the remote user (Ctrl-C Ctrl-C)");
    state.UploadActive = false;
    return;
  }
  if (first != kEsc) return;
  if (Receive(state) != kFileStart) {
    SendText(state, kNoNAfterEsc);
    return;
  }
  bool name_fits = ReceiveName(state);
  const bool no_name_sent = state.FirstName.empty();
  // Only the text after the last "/" names the file.
  size_t slash = state.FirstName.rfind('/');
  if (slash != std::string::npos) state.FirstName.erase(0, slash + 1);

  SendText(state, kXoffText);
  if (name_fits && !state.FirstName.empty()) {
    state.TransferFile = state.platform.CreateForWriting(state.FirstName);
  }
  SendText(state, kXonText);
  if (Receive(state) != kDataStart) {
    LogEvent(state, "UPLOAD " + state.FirstName + ": no data followed" +
                        (state.TransferFile ? ", an empty file kept" : ", nothing kept"));
    state.TransferFile.reset();
    SendText(state, kNoEscF);
    return;
  }

  FileWriter writer(state.TransferFile.get());
  uint64_t received = 0;
  {
    // An end of the process meanwhile leaves the file with what arrived:
    // the log says so.
    CutOffNoteWhile note(state, [&state, &writer](std::string_view why) {
      LogEvent(state, "UPLOAD " + state.FirstName + ": " + std::to_string(writer.stored()) +
                          " bytes stored, " +
                          (state.TransferFile ? "file kept, partial" : "not kept") +
                          " (cut off: " + std::string(why) + ")");
    });
    received = ReceiveData(state, writer);
  }
  writer.Flush();

  SendText(state, kXoffText);
  // A file without an identity is no file on a disk: a device such as NUL
  // took the data.
  const bool device = state.TransferFile && !state.TransferFile->Identity().known;
  const bool closed = !state.TransferFile || state.TransferFile->Close();
  std::string stored_as = state.FirstName;
  if (state.TransferFile && !device) StoredAs(state, state.FirstName, &stored_as);
  // A frame of no name and no data is how a sender cancels (quaylink-term
  // does so): nothing was meant to be stored.
  if (!state.TransferFile && no_name_sent && received == 0) {
    LogEvent(state, "UPLOAD: nothing stored (an empty frame: the UPLOAD was cancelled)");
  } else if (device) {
    LogEvent(state, "UPLOAD " + state.FirstName + ": nothing stored (" +
                        std::to_string(writer.stored()) + " bytes went to a device)");
  } else {
    const char* outcome = !state.TransferFile    ? "not kept (the file cannot be created)"
                          : !writer.stored_all() ? "file kept, incomplete (a write failed)"
                          : !closed              ? "file kept, incomplete (closing it failed)"
                                                 : "file kept";
    LogEvent(state, "UPLOAD " + stored_as + ": " + std::to_string(writer.stored()) +
                        " bytes stored, " + outcome);
  }
  state.TransferFile.reset();
  SendText(state, kXonText);
  if (!writer.stored_all() || !closed) SendText(state, kUploadFailed);
}

}  // namespace

void ReceiveUpload(ServerState& state) {
  SendText(state, kWaitingForUpload);
  state.UploadActive = true;
  bool ctrl_c = false;
  while (state.UploadActive) ReceivePass(state, &ctrl_c);
  state.CommandLine.clear();
}

}  // namespace quaylink::transfer
