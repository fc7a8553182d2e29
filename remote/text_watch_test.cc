/*
 * Checks that matches are found however the stream is cut into pieces, and that text merely
 * resembling a prompt is not taken for one.
 */
#include "remote/text_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quaylink::remote {
namespace {

TEST(TextMatcher, CountsOccurrencesAcrossPieces) {
  TextMatcher matcher("File not found.\r\n");
  EXPECT_EQ(matcher.Feed("..\r\nFile not"), 0);
  EXPECT_EQ(matcher.Feed(" found.\r"), 0);
  // The LF completes the occurrence begun two pieces earlier, the second lies whole in this piece,
  // and the closing "File" is not counted.
  EXPECT_EQ(matcher.Feed("\nFile not found.\r\nFile"), 2);
  EXPECT_EQ(matcher.count(), 2);

  TextMatcher repeated("aa");
  EXPECT_EQ(repeated.Feed("a"), 0);
  EXPECT_EQ(repeated.Feed("aa"), 1);  // "aaa" holds one whole "aa" and a spare "a"
  EXPECT_EQ(repeated.Feed("a"), 1);
}

TEST(PromptWatcher, SeesACarriageReturnPromptButNoLineEnd) {
  struct Case {
    std::vector<std::string> pieces;
    bool prompt;
  } cases[] = {
      {{"\rC:\\>"}, true},
      {{"\r", "C:\\data", ">"}, true},
      {{"upload\r\n", "Waiting for upload\r\n"}, false},
      {{"\r\n>"}, false},  // a ">" at the start of a line is text
      {{"Download of a>b\r\n"}, false},
      {{"Upload failed.\r\n\rC:\\>"}, true},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh watcher, since seen() stays true after a prompt until Reset().
    PromptWatcher watcher;
    for (const std::string& piece : c.pieces) watcher.Feed(piece);
    EXPECT_EQ(watcher.seen(), c.prompt) << ::testing::PrintToString(c.pieces);
  }
}

}  // namespace
}  // namespace quaylink::remote
