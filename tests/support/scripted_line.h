// Test double: a line to the PC in memory, for the quaylink-term tests.
#ifndef QUAYLINK_TESTS_SUPPORT_SCRIPTED_LINE_H_
#define QUAYLINK_TESTS_SUPPORT_SCRIPTED_LINE_H_

#include <deque>
#include <string>
#include <vector>

#include "remote/line.h"

namespace quaylink::remote {

// A line in memory: each Read takes the next scripted reply (nothing once the
// script is used up); every write and every delivered read goes into one log,
// in order.
class ScriptedLine : public Line {
 public:
  struct Reply {
    LineRead result;
    std::string bytes;
    std::string awaited;  // nothing is read until the wire ends with it
  };

  void Deliver(std::string bytes) { replies.push_back({LineRead::kData, std::move(bytes), ""}); }
  void Silence(int times) {
    for (int i = 0; i < times; ++i) replies.push_back({LineRead::kNothing, "", ""});
  }
  void Fail() { replies.push_back({LineRead::kFailed, "", ""}); }
  // Reads bring nothing, however long, until the program has written
  // `bytes` last: a PC that answers only that.
  void AwaitWrite(std::string bytes) {
    replies.push_back({LineRead::kNothing, "", std::move(bytes)});
  }

  bool Write(std::string_view bytes) override {
    if (fail_writes) return false;
    wire.append(bytes);
    log.push_back("W" + std::string(bytes));
    return true;
  }

  LineRead Read(std::string* into, int) override {
    ++reads;
    if (replies.empty()) return LineRead::kNothing;
    if (!replies.front().awaited.empty() && !wire.ends_with(replies.front().awaited)) {
      return LineRead::kNothing;
    }
    Reply reply = replies.front();
    replies.pop_front();
    if (reply.result == LineRead::kData) {
      into->append(reply.bytes);
      log.push_back("R" + reply.bytes);
    }
    return reply.result;
  }

  std::deque<Reply> replies;
  std::vector<std::string> log;
  std::string wire;
  int reads = 0;
  bool fail_writes = false;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_TESTS_SUPPORT_SCRIPTED_LINE_H_
