#include "app/command_line.h"

#include <gtest/gtest.h>

namespace quaylink {
namespace {

TEST(CommandLineTest, EachArgumentListAndTheModeItAsksFor) {
  struct Case {
    std::vector<std::string> args;
    ProgramMode mode;
  } cases[] = {
      {{}, ProgramMode::kServe},
      {{"--help"}, ProgramMode::kHelp},
      {{"--version"}, ProgramMode::kVersion},
      {{"--check"}, ProgramMode::kCheck},
      {{"--check", "--help"}, ProgramMode::kUsageError},  // one option at a time
      {{"--check", "extra"}, ProgramMode::kUsageError},
      {{"-h"}, ProgramMode::kHelp},
      {{"-V"}, ProgramMode::kVersion},
      {{"-v"}, ProgramMode::kUsageError},
      {{"-h", "-V"}, ProgramMode::kUsageError},
      {{"--HELP"}, ProgramMode::kUsageError},
      {{"--check=1"}, ProgramMode::kUsageError},
      {{""}, ProgramMode::kUsageError},
      {{"COM2"}, ProgramMode::kUsageError},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(ParseCommandLine(c.args), c.mode) << shown;
  }
}

}  // namespace
}  // namespace quaylink
