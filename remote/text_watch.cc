/*
 * Finds texts and prompts in a stream cut at arbitrary points, so each class carries its progress
 * from one call to the next: the counter as a tail of characters, the watchers as a step.
 */
#include "remote/text_watch.h"

namespace quaylink::remote {

int TextMatcher::Feed(std::string_view piece) {
  // An empty text would match at the same place forever.
  if (text_.empty()) return 0;
  std::string window = tail_;
  window.append(piece);
  int found = 0;
  size_t from = 0;
  size_t at;
  while ((at = window.find(text_, from)) != std::string::npos) {
    ++found;
    from = at + text_.size();
  }
  // Keep what could still be the start of an occurrence, but nothing that a
  // counted one used.
  size_t keep_from = window.size() > text_.size() - 1 ? window.size() - (text_.size() - 1) : 0;
  // For "aa" in the window "aa" the tail would start at 1 and reuse a counted "a"; from is 2, so
  // it stays empty.
  if (keep_from < from) keep_from = from;
  tail_ = window.substr(keep_from);
  count_ += found;
  return found;
}

bool PromptWatcher::Feed(std::string_view piece) {
  bool completed = false;
  for (char c : piece) {
    switch (step_) {
      case Step::kLine:
        if (c == '\r') step_ = Step::kAfterCr;
        break;
      case Step::kAfterCr:
        if (c == '\n') {
          step_ = Step::kLine;
          break;
        }
        // This character may already be the ">", as in "\r>".
        step_ = Step::kInPrompt;
        [[fallthrough]];
      case Step::kInPrompt:
        if (c == '>') {
          completed = true;
          seen_ = true;
          step_ = Step::kLine;
        } else if (c == '\r') {
          step_ = Step::kAfterCr;
        } else if (c == '\n') {
          step_ = Step::kLine;
        }
        break;
    }
  }
  return completed;
}

bool ReadyWatcher::Feed(std::string_view piece) {
  bool completed = false;
  for (char c : piece) {
    if (c == '\r') {
      // Only a CR directly after CR LF can start the prompt.
      step_ = step_ == Step::kCrLf ? Step::kPromptCr : Step::kCr;
      continue;
    }
    switch (step_) {
      case Step::kNone:
        break;
      case Step::kCr:
        step_ = c == '\n' ? Step::kCrLf : Step::kNone;
        break;
      case Step::kCrLf:
        step_ = Step::kNone;
        break;
      case Step::kPromptCr:
        // An LF makes this CR part of another line end, so "\r\n\r\n" still awaits its prompt; a
        // ">" with no path before it does not count.
        step_ = c == '\n' ? Step::kCrLf : c == '>' ? Step::kNone : Step::kPath;
        break;
      case Step::kPath:
        if (c == '>') {
          completed = seen_ = true;
          step_ = Step::kNone;
        } else if (c == '\n') {
          step_ = Step::kNone;
        }
        break;
    }
  }
  return completed;
}

}  // namespace quaylink::remote
