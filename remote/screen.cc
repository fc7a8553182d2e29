/*
 * Writes the PC's text and the program's own messages so that they do not run into each other, and
 * copies both to the log. Text and messages share two facts about the cursor: whether a progress
 * line is showing and whether a line has just ended. Whatever writes must keep both up to date,
 * and a progress line is erased before text or a message follows it. The functions at the end only
 * build strings.
 */
#include "remote/screen.h"

#include <errno.h>

#include <cstdio>

#include "platform/posix/write_all.h"
#include "transfer/format.h"

namespace quaylink::remote {
namespace {

// Below this a transfer's time is mostly start-up, not the line.
constexpr double kShortestRatedSeconds = 0.1;

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

void Screen::Text(std::string_view text) {
  // Logged before filtering, so the log keeps form feeds and flow control bytes that the screen
  // drops.
  Log(text);
  std::string shown;
  shown.reserve(text.size());
  // The hint waits for the first character after a clear, so "\f\f" clears twice but shows it
  // once.
  bool cleared = false;
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte == transfer::kXon || byte == transfer::kXoff) continue;
    if (byte == '\f' && options_.raw_terminal) {
      shown += "\x1b[H\x1b[2J";
      cleared = true;
      continue;
    }
    if (cleared && !hint_.empty()) {
      // The hint on the cleared screen, before what follows the clear.
      shown += hint_ + LineEnd();
      cleared = false;
    }
    shown.push_back(c);
  }
  if (cleared && !hint_.empty()) shown += hint_ + LineEnd();
  // A chunk of nothing but XON or XOFF must leave the progress line standing; back() below also
  // needs a non-empty string.
  if (shown.empty()) return;
  EndProgress();
  WriteAll(text_fd_, shown);
  at_line_start_ = shown.back() == '\n';
}

void Screen::Message(const std::string& message) {
  EndProgress();
  WriteMessage("quaylink-term: " + message + LineEnd());
  at_line_start_ = true;
}

void Screen::Note(const std::string& note) {
  Log(note + "\n");
}

void Screen::Ask(const std::string& question) {
  EndProgress();
  WriteMessage("quaylink-term: " + question);
  at_line_start_ = false;
}

void Screen::Echo(std::string_view text) {
  if (options_.raw_terminal) WriteAll(message_fd_, text);
}

void Screen::Answered() {
  WriteAll(message_fd_, LineEnd());
  at_line_start_ = true;
}

void Screen::Leave() {
  EndProgress();
  if (!at_line_start_) WriteAll(message_fd_, LineEnd());
  at_line_start_ = true;
}

void Screen::Progress(const std::string& text) {
  if (!options_.live_progress) return;
  // Without this line end the "\r" below would overwrite a prompt the cursor still stands behind.
  if (!progress_shown_ && !at_line_start_) WriteAll(message_fd_, LineEnd());
  WriteAll(message_fd_, "\r" + text + "\x1b[K");
  progress_shown_ = true;
  // True because EndProgress() takes the cursor back to column 0 of an emptied line.
  at_line_start_ = true;
}

void Screen::EndProgress() {
  if (!progress_shown_) return;
  WriteAll(message_fd_, "\r\x1b[K");
  progress_shown_ = false;
}

void Screen::WriteMessage(const std::string& text) {
  // The log gets a plain "\n" even when the terminal wants "\r\n".
  Log(text.substr(0, text.find_last_not_of("\r\n") + 1) + "\n");
  WriteAll(message_fd_, at_line_start_ ? text : LineEnd() + text);
}

void Screen::Log(std::string_view text) {
  if (log_fd_ >= 0) WriteAll(log_fd_, text);
}

std::string RateText(uint64_t bytes, double seconds) {
  char text[64];
  if (seconds <= 0.0005) seconds = 0.0005;
  double rate = static_cast<double>(bytes) / seconds;
  // The limit is 999.5 because "%.0f" would round 999.6 up to "1000 B/s"; it becomes "1.0 kB/s"
  // instead.
  if (rate < 999.5) {
    std::snprintf(text, sizeof text, "%.0f B/s", rate);
  } else {
    std::snprintf(text, sizeof text, "%.1f kB/s", rate / 1000.0);
  }
  return text;
}

std::string ProgressRate(uint64_t bytes, double seconds, double idle_seconds) {
  if (idle_seconds >= kStalledAfterSeconds) return "stalled";
  return RateText(bytes, seconds);
}

std::string AmountText(uint64_t bytes, double seconds) {
  std::string text = std::to_string(bytes) + " bytes in " + SecondsText(seconds);
  // A transfer that filled only the line's buffers says nothing of its rate.
  if (seconds < kShortestRatedSeconds) return text;
  return text + " (" + RateText(bytes, seconds) + ")";
}

std::string Printable(std::string_view name) {
  std::string shown;
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    // Bytes from 128 up pass unchanged, so accented letters in the PC's encoding are not lost.
    shown.push_back(byte < 32 || byte == 127 ? '?' : c);
  }
  return shown;
}

}  // namespace quaylink::remote
