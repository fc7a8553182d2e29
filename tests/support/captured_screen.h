// Test double: a Screen whose text and messages go to temporary files,
// read back by the quaylink-term tests.
#ifndef QUAYLINK_TESTS_SUPPORT_CAPTURED_SCREEN_H_
#define QUAYLINK_TESTS_SUPPORT_CAPTURED_SCREEN_H_

#include <cstdio>
#include <string>

#include "remote/screen.h"
#include "remote/session_options.h"

namespace quaylink::remote {

// Runs a real Screen over two temporary files, one taking its text and the other its messages, so
// that a test can drive the screen and then check what it wrote. Each read-back returns the whole
// file from its start, so results grow over the object's life.
class CapturedScreen {
 public:
  explicit CapturedScreen(SessionOptions options = {})
      : options_(std::move(options)),
        text_file_(std::tmpfile()),
        message_file_(std::tmpfile()),
        screen_(options_, fileno(text_file_), fileno(message_file_)) {}
  ~CapturedScreen() {
    std::fclose(text_file_);
    std::fclose(message_file_);
  }
  CapturedScreen(const CapturedScreen&) = delete;
  CapturedScreen& operator=(const CapturedScreen&) = delete;

  Screen& screen() { return screen_; }
  const SessionOptions& options() const { return options_; }
  // Everything shown so far.
  std::string text() const { return ReadAll(text_file_); }
  std::string messages() const { return ReadAll(message_file_); }

 private:
  static std::string ReadAll(std::FILE* file) {
    std::string all;
    char buffer[4096];
    ssize_t n = 0;
    // pread brings its own offset and leaves the file position alone; the screen writes through
    // the same descriptor, and a moved position would misplace its next output.
    for (off_t at = 0; (n = pread(fileno(file), buffer, sizeof buffer, at)) > 0; at += n) {
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }

  SessionOptions options_;
  std::FILE* text_file_;
  std::FILE* message_file_;
  Screen screen_;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_TESTS_SUPPORT_CAPTURED_SCREEN_H_
