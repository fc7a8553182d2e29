#include "platform/posix/dos_view.h"

#include <gtest/gtest.h>

namespace quaylink {
namespace {

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(MatchesPattern, FollowsThePcRules) {
  const PatternCase cases[] = {
      {"*.*", "readme.txt", true},
      {"*.*", "noext", true},
      {"*.*", ".", true},
      {"*", "anything.at.all", true},
      {"*.txt", "A.TXT", true},
      {"*.TXT", "a.txt", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "txt", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},
      {"?.txt", ".txt", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a*b", "abab", true},
      {"*a", "", false},
      {"*", "", true},
      {"data.*", "data", true},
      {"data.*", "data.bin", true},
      {"data.*", "database", false},
      {"*.", "noext", true},
      {"*.", "has.ext", false},
      {"\xC9T\xC9.*", "\xE9t\xE9.doc", true},  // code page 1252 letters
      {"**?", "x", true},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(MatchesPattern, LongNamesDoNotBlowUp) {
  std::string name(5000, 'a');
  EXPECT_FALSE(MatchesPattern("*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(MatchesPattern("*a*a*a*a*a*a*a*a*a", name));
}

}  // namespace
}  // namespace quaylink
