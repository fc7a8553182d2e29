#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "link/link.h"
#include "shell/command_loop.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using CommandLoopPosixTest = testing::ServerTest;

// Random lines built from command words, names, separators, wildcards and
// arbitrary bytes: whatever the remote side types, the loop reads all of it
// and ends only when the line goes away (no crash, no hang, no other exit).
// POSIX only: there the drive is a temporary directory that nothing typed can
// leave, while on Windows "\" and ".." reach the rest of C:.
TEST_F(CommandLoopPosixTest, RandomInputNeverCrashesOrHangs) {
  drive.dir().MakeDirectory("sub/deeper");
  drive.dir().WriteFile("a.txt", "line one\r\nline two\r\n");
  drive.dir().WriteFile("sub/B.TXT", std::string(200, 'b'));
  const char* const pieces[] = {"dir",     "list ",     "copy ",
                                "chdir ",  "chdev ",    "erase ",
                                "delete ", "rename ",   "help",
                                "cls",     "download ", "upload",
                                "a.txt",   "b.txt",     "sub",
                                "deeper",  "*",         "?",
                                ".",       "..",        "\\",
                                "/",       "c:",        "d:",
                                " ",       "  ",        "continuousprinting",
                                "\r",      "\x1b",      "\x1b\x1b",
                                "\x7f",    "\x1bR",     "\xff",
                                "\xc9"};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 40; ++round) {
    std::string typed;
    for (int i = 0; i < 60; ++i) {
      if (next() % 4 == 0) {
        typed.push_back(static_cast<char>(next() % 256));
      } else {
        typed += pieces[next() % std::size(pieces)];
      }
    }
    typed += "\r";
    ResetPort();
    EXPECT_EQ(Run(typed), kPortFailureStatus) << "round " << round;
    EXPECT_EQ(os.fatal_messages.back(), kReadFileFailed) << "round " << round;
    EXPECT_EQ(port->remaining_input(), 0u) << "round " << round;
  }
}

}  // namespace
}  // namespace quaylink
