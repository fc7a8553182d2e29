/*
 * Checks two functions of the DOS view against tables of cases: MatchesPattern, which holds a name
 * against a wildcard pattern, and IsAtOrBelow, which tells whether one host path lies within
 * another. A failing row prints its pattern and name, or its path, so the row at fault can be
 * found.
 */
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
  // A final ".*" also fits a name without an extension, so "data.*" takes "data" but not
  // "database".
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

// A matcher that tries every split for every star would take far too long here, so the test guards
// running time as well as the answer.
TEST(MatchesPattern, LongNamesDoNotBlowUp) {
  std::string name(5000, 'a');
  EXPECT_FALSE(MatchesPattern("*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(MatchesPattern("*a*a*a*a*a*a*a*a*a", name));
}

TEST(IsAtOrBelow, WholeComponentsOnly) {
  struct Case {
    const char* path;
    const char* root;
    bool below;
  } cases[] = {
      {"/srv/pc", "/srv/pc", true},
      {"/srv/pc/a/b", "/srv/pc", true},
      {"/srv/pcx", "/srv/pc", false},
      {"/srv", "/srv/pc", false},
      {"/anything", "/", true},
      {"/", "/", true},
      {"/srv/x", "\x01no usable drive", false},  // the root of a drive left unusable
  };
  for (const Case& c : cases) EXPECT_EQ(IsAtOrBelow(c.path, c.root), c.below) << c.path;
}

}  // namespace
}  // namespace quaylink
