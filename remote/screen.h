// The local screen of quaylink-term: the PC's text on standard output, our
// own messages and the running progress line on standard error; and the
// texts those messages are made of.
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
      : options_(options), text_fd_(text_fd), message_fd_(message_fd) {}

  // The PC's text. XON and XOFF are flow control, never shown. On a terminal
  // a form feed clears the screen, as on the terminals the PC was made for
  // (a local terminal emulator would only move down a line).
  void Text(std::string_view text);
  // One line "quaylink-term: MESSAGE".
  void Message(const std::string& message);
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

 private:
  const char* LineEnd() const { return options_.raw_terminal ? "\r\n" : "\n"; }
  void EndProgress();

  const SessionOptions& options_;
  int text_fd_;
  int message_fd_;
  bool progress_shown_ = false;
};

// "12.3 kB/s"; a time too short to measure counts as half a millisecond.
std::string RateText(uint64_t bytes, double seconds);
// "N bytes in 1.234 s (12.3 kB/s)", the summary of a finished transfer.
std::string AmountText(uint64_t bytes, double seconds);
// A name from the PC shown safely: control bytes as "?".
std::string Printable(std::string_view name);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_SCREEN_H_
