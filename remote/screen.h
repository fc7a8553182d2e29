// The local screen of quaylink-term: the PC's text on standard output, our
// own messages and the running progress line on standard error (for a
// helper, whose standard output is the line, everything on standard error);
// and the texts those messages are made of.
#ifndef QUAYLINK_REMOTE_SCREEN_H_
#define QUAYLINK_REMOTE_SCREEN_H_

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "remote/session_options.h"

namespace quaylink::remote {

class Screen {
 public:
  // `options` must outlive the screen. The descriptors are the PC's text and
  // our messages (the tests give files).
  explicit Screen(const SessionOptions& options, int text_fd = STDOUT_FILENO,
                  int message_fd = STDERR_FILENO)
      : options_(options),
        text_fd_(options.helper && text_fd == STDOUT_FILENO ? STDERR_FILENO : text_fd),
        message_fd_(message_fd) {}

  // The PC's text. XON and XOFF are flow control, never shown. On a terminal
  // a form feed clears the screen, as on the terminals the PC was made for
  // (a local terminal emulator would only move down a line); the key hint,
  // when there is one, is shown again below the cleared screen.
  void Text(std::string_view text);
  // One line "quaylink-term: MESSAGE", always on a line of its own.
  void Message(const std::string& message);
  // A line for the log only.
  void Note(const std::string& note);
  // The line shown again after the PC clears the screen ("" for none).
  void set_hint(std::string hint) { hint_ = std::move(hint); }
  const std::string& hint() const { return hint_; }
  // Everything received and every message is appended to `fd` as well; -1
  // for no log. The screen does not own it.
  void set_log(int fd) { log_fd_ = fd; }
  // Ends the line the cursor is on, unless it is at the start of one: for
  // leaving the terminal.
  void Leave();
  // A message left open for what the user types next.
  void Ask(const std::string& question);
  // What the user types in answer, shown when the terminal is raw (a cooked
  // one shows it itself).
  void Echo(std::string_view text);
  // Ends the line of a question once it has been answered.
  void Answered();
  // Replaces the progress line, when standard error is a terminal; the next
  // text or message erases it first.
  void Progress(const std::string& text);
  // Whether Progress() shows anything, so that a caller can spare making
  // texts nobody sees.
  bool shows_progress() const { return options_.live_progress; }

 private:
  const char* LineEnd() const { return options_.raw_terminal ? "\r\n" : "\n"; }
  void EndProgress();
  // A message's own line: the cursor moved to a fresh line first.
  void WriteMessage(const std::string& text);
  void Log(std::string_view text);

  const SessionOptions& options_;
  int text_fd_;
  int message_fd_;
  int log_fd_ = -1;
  bool progress_shown_ = false;
  // The last byte shown ended a line (or nothing has been shown yet).
  bool at_line_start_ = true;
  std::string hint_;
};

// "12.3 kB/s", or "640 B/s" below 1 kB/s; a time too short to measure counts
// as half a millisecond.
std::string RateText(uint64_t bytes, double seconds);
// After this long with no byte moved, a progress line says "stalled".
inline constexpr double kStalledAfterSeconds = 2.0;
// The rate of a progress line: "stalled" once nothing has moved for
// `idle_seconds` of kStalledAfterSeconds or more (the rate so far would only
// mislead), else RateText.
std::string ProgressRate(uint64_t bytes, double seconds, double idle_seconds);
// "N bytes in 1.234 s (12.3 kB/s)", the summary of a finished transfer; the
// rate only when the transfer took long enough to measure one (not for a
// few bytes that went in a millisecond).
std::string AmountText(uint64_t bytes, double seconds);
// A name from the PC shown safely: control bytes as "?".
std::string Printable(std::string_view name);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_SCREEN_H_
