/*
 * Checks where a command's argument starts and how two names are parted, edge cases included.
 */
#include "core/command_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quaylink {
namespace {

TEST(CommandArgument, SkipsTheByteAfterTheWordAndTrims) {
  // The byte after the word goes unseen, so the first dot is lost here and one remains.
  EXPECT_EQ(CommandArgument("chdir..", 5), ".");
  EXPECT_EQ(CommandArgument("chdir ..", 5), "..");
  EXPECT_EQ(CommandArgument("chdir.", 5), "");
  EXPECT_EQ(CommandArgument("chdir", 5), "");
  EXPECT_EQ(CommandArgument("copy   a b  \t", 4), "a b");
}

TEST(SplitTwoNames, Table) {
  struct Case {
    const char* argument;
    const char* first;
    const char* second;
  } cases[] = {
      {"a b", "a", "b"},     {"a  b", "a", " b"},  {"ab", "", "ab"},
      {"a b c", "a", "b c"}, {"a\tb", "", "a\tb"},  // only a blank splits
  };
  for (const Case& c : cases) {
    // Stale contents show that SplitTwoNames overwrites both outputs, also when there is no blank.
    std::string first = "stale", second = "stale";
    SplitTwoNames(c.argument, &first, &second);
    EXPECT_EQ(first, c.first) << c.argument;
    EXPECT_EQ(second, c.second) << c.argument;
  }
}

}  // namespace
}  // namespace quaylink
