#include "remote/keyboard.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "core/command_text.h"
#include "remote/file_send.h"
#include "remote/frame_sender.h"
#include "remote/path_completion.h"
#include "transfer/format.h"

namespace quaylink::remote {
namespace {

std::string Home() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "";
}

std::string ExpandHome(const std::string& path) {
  std::string home = Home();
  if (!home.empty() && (path == "~" || path.rfind("~/", 0) == 0)) return home + path.substr(1);
  return path;
}

constexpr char kPathQuestion[] = "file to send (Enter sends, Tab completes, Ctrl-C cancels): ";
constexpr char kTab = '\t';

}  // namespace

bool Keyboard::Take(std::string_view raw_keys) {
  std::string keys;
  if (asking_) {
    keys.assign(raw_keys);
  } else {
    filter_.Take(raw_keys, &keys);
  }
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    char c = keys[i];
    if (asking_) {
      if (!Ask(c, &out)) return false;
      // What follows the answer is typed again, through the filter.
      if (!asking_ && i + 1 < keys.size()) {
        std::string rest;
        filter_.Take(std::string_view(keys).substr(i + 1), &rest);
        keys = keys.substr(0, i + 1) + rest;
      }
      continue;
    }
    if (leave_pending_) {
      leave_pending_ = false;
      if (c == kHelpKey) {
        ShowKeys();
        continue;
      }
      return Send(&out) && (leaving_ = true, false);
    }
    if (c == kLeaveKey) {
      if (!Send(&out)) return false;
      leave_pending_ = true;
      leave_pressed_ = Clock::now();
      continue;
    }
    if (c == kCancelKey && upload_waiting_) {
      if (!Send(&out)) return false;
      EndUpload();
      if (line_failed_) return false;
      continue;
    }
    if (c == kSendKey) {
      if (!Send(&out)) return false;
      if (!upload_waiting_) {
        screen_.Message("the PC is not waiting for a file: type UPLOAD first");
        continue;
      }
      asking_ = true;
      path_.clear();
      screen_.Ask(kPathQuestion);
      continue;
    }
    if (c == 0x08 || c == 0x7f) c = 0x7f;
    if (!terminal_ && c == '\n') c = '\r';
    Typed(c);
    out.push_back(c);
  }
  return Send(&out);
}

bool Keyboard::LeaveDue() {
  if (!leave_pending_ || Milliseconds(Clock::now() - leave_pressed_) < kLeaveWaitMs) return false;
  leave_pending_ = false;
  leaving_ = true;
  return true;
}

// Follows the command line as the PC's line editor builds it, for the gate
// (no ESC reaches it: the key filter drops them all): DEL removes the last
// byte, the line keeps at most kMaxCommandLine bytes, every other byte is
// kept. At the line end it is DOWNLOAD when, trimmed of bytes up to 32 at
// both ends and lower-cased, its first 8 bytes are the word. Every other
// line that holds a command closes the gate.
void Keyboard::Typed(char c) {
  if (c == '\r') {
    std::string line = TrimLine(typed_line_);
    for (char& l : line) l = static_cast<char>(std::tolower(static_cast<unsigned char>(l)));
    if (gate_ && !line.empty()) {
      if (line.compare(0, 8, "download") == 0) {
        gate_->ExpectDownload();
      } else {
        gate_->OtherCommand();
      }
    }
    typed_line_.clear();
  } else if (c == 0x7f) {
    if (!typed_line_.empty()) typed_line_.pop_back();
  } else if (typed_line_.size() < kMaxCommandLine) {
    typed_line_.push_back(c);
  }
}

void Keyboard::ShowKeys() {
  screen_.Message("keys:");
  screen_.Message("  Ctrl-U      after UPLOAD: choose a file and send it");
  screen_.Message("  Ctrl-C      cancels a file send, ends an UPLOAD that waits");
  screen_.Message("  Ctrl-]      leaves");
  screen_.Message("  Ctrl-] ?    this list");
  screen_.Message("  cursor and function keys are not sent; Backspace deletes");
}

void Keyboard::Watch(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view one = text.substr(i, 1);
    if (waiting_.Feed(one) > 0) {
      upload_waiting_ = true;
      screen_.Message(kUploadHint);
    }
    if (prompt_.Feed(one)) upload_waiting_ = false;
  }
}

bool Keyboard::Send(std::string* out) {
  if (out->empty()) return true;
  bool ok = line_.Write(*out);
  out->clear();
  if (!ok) line_failed_ = true;
  return ok;
}

bool Keyboard::Ask(char c, std::string* out) {
  if (c == '\r' || c == '\n') {
    screen_.Answered();
    if (!Send(out)) return false;
    if (path_.empty()) {
      asking_ = false;
      return true;
    }
    // A path that does not lead to a file to send: the screen has said why,
    // and the question comes again with the path as typed, to be mended.
    FileSend send(screen_);
    if (!send.Open(ExpandHome(path_))) {
      screen_.Ask(kPathQuestion);
      screen_.Echo(path_);
      return true;
    }
    asking_ = false;
    SendFile(send);
    return !line_failed_;
  }
  if (c == kTab) {
    std::vector<std::string> choices;
    std::string added = CompletePath(path_, Home(), &choices);
    path_ += added;
    if (!added.empty()) {
      screen_.Echo(added);
    } else if (!choices.empty()) {
      std::string shown;
      for (const std::string& choice : choices) shown += (shown.empty() ? "" : "  ") + choice;
      screen_.Answered();
      screen_.Message(shown);
      screen_.Ask(kPathQuestion);
      screen_.Echo(path_);
    }
    return true;
  }
  if (c == kCancelKey) {
    asking_ = false;
    screen_.Answered();
    EndUpload();
    return !line_failed_;
  }
  if (c == 0x08 || c == 0x7f) {
    if (!path_.empty()) {
      path_.pop_back();
      screen_.Echo("\b \b");
    }
    return true;
  }
  if (static_cast<uint8_t>(c) >= 32) {
    path_.push_back(c);
    screen_.Echo(std::string_view(&c, 1));
  }
  return true;
}

void Keyboard::EndUpload() {
  upload_waiting_ = false;
  if (!line_.Write(transfer::Header("") + transfer::FileEnd())) {
    line_failed_ = true;
    return;
  }
  screen_.Message("nothing sent; the PC's UPLOAD ends with an empty frame and keeps nothing");
}

void Keyboard::SendFile(FileSend& send) {
  FlowGate gate;
  SendResult result = send.Send(
      line_, gate, options_.timeout_ms,
      [this](std::string_view bytes) { receiver_.Feed(bytes, sink_); }, cancel_check_);
  if (result == SendResult::kLineFailed) line_failed_ = true;
  upload_waiting_ = false;
  if (result == SendResult::kSent) {
    send.ReportSent();
  } else {
    send.ReportFailed(result, send.KeptText());
  }
}

}  // namespace quaylink::remote
