/*
 * Checks COPY where hard links and permission bits decide the outcome, comparing the answer with
 * the bytes left on disk after each command.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/shell_fixtures.h"

namespace quaylink {
namespace {

TEST_F(CopyTest, CopyOntoAHardLinkOfItselfIsRefused) {
  dir().WriteFile("a.txt", "precious");
  ASSERT_EQ(link(dir().Path("a.txt").c_str(), dir().Path("hard.txt").c_str()), 0);
  // The two names differ as text but share one file, so comparing names would not stop the copy;
  // both directions are tried.
  for (const char* line : {"copy a.txt hard.txt", "copy hard.txt a.txt"}) {
    EXPECT_EQ(CopyThroughFaults(line), "Copy failed.\r\n") << line;
    EXPECT_EQ(dir().ReadFile("a.txt"), "precious") << line;
    EXPECT_TRUE(fault.writes.empty()) << line;
  }
}

TEST_F(CopyTest, ReadOnlyFiles) {
  dir().WriteFile("ro-source", "read me");
  // Mode 0444 takes the write permission from everyone but leaves reading allowed.
  chmod(dir().Path("ro-source").c_str(), 0444);
  dir().WriteFile("ro-target", "keep me");
  chmod(dir().Path("ro-target").c_str(), 0444);
  // A read-only source copies; a read-only target is not replaced.
  EXPECT_EQ(CopyThroughFaults("copy ro-source copied"), "");
  EXPECT_EQ(dir().ReadFile("copied"), "read me");
  EXPECT_EQ(CopyThroughFaults("copy ro-source ro-target"), "Copy failed.\r\n");
  EXPECT_EQ(dir().ReadFile("ro-target"), "keep me");
  EXPECT_EQ(dir().ReadFile("ro-source"), "read me");
}

}  // namespace
}  // namespace quaylink
