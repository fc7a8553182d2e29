#include "remote/key_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quaylink::remote {
namespace {

TEST(KeyFilter, DropsEveryEscapeSequenceAndKeepsTheOtherKeys) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::string sent;
  } cases[] = {
      {"plain keys, Backspace and Enter", {"dir\x7f\x08\r"}, "dir\x7f\x08\r"},
      {"cursor keys", {"a\x1b[Ab\x1b[Bc\x1b[Cd\x1b[D"}, "abcd"},
      {"application cursor keys and F1-F4", {"\x1bOA\x1bOP\x1bOS"}, ""},
      {"Home, End, Delete, F5, F12", {"\x1b[H\x1b[F\x1b[3~\x1b[15~\x1b[24~x"}, "x"},
      {"a modified key with parameters", {"\x1b[1;5Cok"}, "ok"},
      {"Alt with a key", {"\x1bxy"}, "y"},
      {"a sequence split over reads", {"q\x1b", "[", "2", "~z"}, "qz"},
      {"ESC ESC starts afresh", {"\x1b\x1b[Aw"}, "w"},
      {"a control byte ends an unfinished sequence and is typed", {"\x1b[1\r"}, "\r"},
      {"a sequence right after another", {"\x1bOA\x1b[B!"}, "!"},
  };
  for (const Case& c : cases) {
    KeyFilter filter;
    std::string sent;
    for (const std::string& read : c.reads) filter.Take(read, &sent);
    filter.Take(".", &sent);  // a key after them: no sequence is left open
    EXPECT_EQ(sent, c.sent + ".") << c.what;
  }
}

}  // namespace
}  // namespace quaylink::remote
