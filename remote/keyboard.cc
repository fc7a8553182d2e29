#include "remote/keyboard.h"

#include <cstdint>
#include <cstdlib>

#include "remote/file_send.h"
#include "remote/frame_sender.h"

namespace quaylink::remote {
namespace {

std::string ExpandHome(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (home && *home && (path == "~" || path.rfind("~/", 0) == 0)) return home + path.substr(1);
  return path;
}

}  // namespace

bool Keyboard::Take(std::string_view keys) {
  std::string out;
  for (char c : keys) {
    if (asking_) {
      if (!Ask(c, &out)) return false;
      continue;
    }
    if (c == kLeaveKey) {
      return Send(&out) && (leaving_ = true, false);
    }
    if (c == kSendKey) {
      if (!Send(&out)) return false;
      if (!upload_waiting_) {
        screen_.Message("the PC is not waiting for a file: type UPLOAD first");
        continue;
      }
      asking_ = true;
      path_.clear();
      screen_.Ask("file to send (Enter sends, Ctrl-C cancels): ");
      continue;
    }
    if (c == 0x08 || c == 0x7f) c = 0x7f;
    if (!terminal_ && c == '\n') c = '\r';
    out.push_back(c);
  }
  return Send(&out);
}

void Keyboard::Watch(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view one = text.substr(i, 1);
    if (waiting_.Feed(one) > 0) upload_waiting_ = true;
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
    asking_ = false;
    screen_.Answered();
    if (!Send(out)) return false;
    if (!path_.empty()) SendFile(ExpandHome(path_));
    return !line_failed_;
  }
  if (c == 0x03) {
    asking_ = false;
    screen_.Answered();
    screen_.Message("nothing sent");
    return true;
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

void Keyboard::SendFile(const std::string& path) {
  FileSend send(screen_);
  if (!send.Open(path)) return;
  FlowGate gate;
  SendResult result = send.Send(line_, gate, options_.timeout_ms,
                                [this](std::string_view bytes) { receiver_.Feed(bytes, sink_); });
  if (result == SendResult::kLineFailed) line_failed_ = true;
  upload_waiting_ = false;
  if (result == SendResult::kSent) {
    send.ReportSent();
  } else {
    send.ReportFailed(result);
  }
}

}  // namespace quaylink::remote
