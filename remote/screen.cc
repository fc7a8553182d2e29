#include "remote/screen.h"

#include <errno.h>

#include <cstdio>

#include "platform/posix/write_all.h"
#include "transfer/format.h"

namespace quaylink::remote {
namespace {

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

void Screen::Text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte == transfer::kXon || byte == transfer::kXoff) continue;
    if (byte == '\f' && options_.raw_terminal) {
      shown += "\x1b[H\x1b[2J";
      continue;
    }
    shown.push_back(c);
  }
  if (shown.empty()) return;
  EndProgress();
  WriteAll(text_fd_, shown);
}

void Screen::Message(const std::string& message) {
  EndProgress();
  WriteAll(message_fd_, "quaylink-term: " + message + LineEnd());
}

void Screen::Ask(const std::string& question) {
  EndProgress();
  WriteAll(message_fd_, std::string(LineEnd()) + "quaylink-term: " + question);
}

void Screen::Echo(std::string_view text) {
  if (options_.raw_terminal) WriteAll(message_fd_, text);
}

void Screen::Answered() {
  WriteAll(message_fd_, LineEnd());
}

void Screen::Progress(const std::string& text) {
  if (!options_.live_progress) return;
  WriteAll(message_fd_, "\r" + text + "\x1b[K");
  progress_shown_ = true;
}

void Screen::EndProgress() {
  if (!progress_shown_) return;
  WriteAll(message_fd_, "\r\x1b[K");
  progress_shown_ = false;
}

std::string RateText(uint64_t bytes, double seconds) {
  char text[64];
  if (seconds <= 0.0005) seconds = 0.0005;
  std::snprintf(text, sizeof text, "%.1f kB/s", static_cast<double>(bytes) / seconds / 1000.0);
  return text;
}

std::string AmountText(uint64_t bytes, double seconds) {
  return std::to_string(bytes) + " bytes in " + SecondsText(seconds) + " (" +
         RateText(bytes, seconds) + ")";
}

std::string Printable(std::string_view name) {
  std::string shown;
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    shown.push_back(byte < 32 || byte == 127 ? '?' : c);
  }
  return shown;
}

}  // namespace quaylink::remote
