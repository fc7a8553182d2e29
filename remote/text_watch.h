// Recognising the PC's answers in the text that reaches the screen, for the
// unattended transfers: fixed messages, and the prompt that ends a command.
#ifndef QUAYLINK_REMOTE_TEXT_WATCH_H_
#define QUAYLINK_REMOTE_TEXT_WATCH_H_

#include <string>
#include <string_view>

namespace quaylink::remote {

// Counts the occurrences of one text in a stream that arrives in pieces.
class TextMatcher {
 public:
  explicit TextMatcher(std::string text) : text_(std::move(text)) {}
  // Takes the next piece; the number of occurrences it completes.
  int Feed(std::string_view piece);
  int count() const { return count_; }

 private:
  std::string text_;
  std::string tail_;
  int count_ = 0;
};

// Sees the prompt: a CR that is not followed by LF starts it, and the next ">"
// completes it ("\rC:\\>"). A CR LF ends a line and is no prompt.
class PromptWatcher {
 public:
  // True when `piece` completes a prompt.
  bool Feed(std::string_view piece);
  bool seen() const { return seen_; }
  void Reset() { seen_ = false, step_ = Step::kLine; }

 private:
  enum class Step { kLine, kAfterCr, kInPrompt };
  Step step_ = Step::kLine;
  bool seen_ = false;
};

// Sees the PC's answer to a line end of its own: CR LF, then the prompt (CR,
// the current directory, ">"). Once it is seen, the PC has taken every byte
// typed before that line end and waits at an empty command line.
class ReadyWatcher {
 public:
  // True when `piece` completes the answer.
  bool Feed(std::string_view piece);
  bool seen() const { return seen_; }

 private:
  enum class Step { kNone, kCr, kCrLf, kPromptCr, kPath };
  Step step_ = Step::kNone;
  bool seen_ = false;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_TEXT_WATCH_H_
