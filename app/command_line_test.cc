#include "app/command_line.h"

#include <gtest/gtest.h>

namespace quaylink {
namespace {

TEST(CommandLineTest, EachArgumentListAndTheModeItAsksFor) {
  constexpr OptionSet kPosix = OptionSet::kPosix;
  constexpr OptionSet kWindows = OptionSet::kWindows;
  struct Case {
    std::vector<std::string> args;
    OptionSet options;
    ProgramMode mode;
    std::string device;
  } cases[] = {
      {{}, kPosix, ProgramMode::kServe, ""},
      {{"--help"}, kPosix, ProgramMode::kHelp, ""},
      {{"--version"}, kPosix, ProgramMode::kVersion, ""},
      {{"--check"}, kPosix, ProgramMode::kCheck, ""},
      {{"--check"}, kWindows, ProgramMode::kCheck, ""},
      {{"--check", "--help"}, kPosix, ProgramMode::kUsageError, ""},  // one option at a time
      {{"--check", "extra"}, kPosix, ProgramMode::kUsageError, ""},
      {{"-h"}, kPosix, ProgramMode::kUsageError, ""},
      {{"--HELP"}, kPosix, ProgramMode::kUsageError, ""},
      {{"--check=1"}, kPosix, ProgramMode::kUsageError, ""},
      {{""}, kPosix, ProgramMode::kUsageError, ""},
      {{"COM2"}, kPosix, ProgramMode::kUsageError, ""},
      // The service options are the Windows build's alone.
      {{"--service"}, kPosix, ProgramMode::kUsageError, ""},
      {{"--install-service"}, kPosix, ProgramMode::kUsageError, ""},
      {{"--uninstall-service"}, kPosix, ProgramMode::kUsageError, ""},
      {{"--service"}, kWindows, ProgramMode::kService, ""},
      {{"--service", "--device", "COM3"}, kWindows, ProgramMode::kService, "COM3"},
      {{"--install-service"}, kWindows, ProgramMode::kInstallService, ""},
      {{"--install-service", "--device", "com12"}, kWindows, ProgramMode::kInstallService, "com12"},
      {{"--uninstall-service"}, kWindows, ProgramMode::kUninstallService, ""},
      // --device names a port by number, and comes with nothing else.
      {{"--install-service", "--device"}, kWindows, ProgramMode::kUsageError, ""},
      {{"--install-service", "--device", "COM"}, kWindows, ProgramMode::kUsageError, ""},
      {{"--install-service", "--device", "COM0"}, kWindows, ProgramMode::kUsageError, ""},
      {{"--install-service", "--device", "COM1x"}, kWindows, ProgramMode::kUsageError, ""},
      {{"--install-service", "--device", "LPT1"}, kWindows, ProgramMode::kUsageError, ""},
      {{"--install-service", "COM3"}, kWindows, ProgramMode::kUsageError, ""},
      {{"--install-service", "--device", "COM3", "x"}, kWindows, ProgramMode::kUsageError, ""},
      {{"--uninstall-service", "--device", "COM3"}, kWindows, ProgramMode::kUsageError, ""},
      {{"--check", "--device", "COM3"}, kWindows, ProgramMode::kUsageError, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    CommandLine line = ParseCommandLine(c.args, c.options);
    EXPECT_EQ(line.mode, c.mode) << shown;
    EXPECT_EQ(line.device, c.device) << shown;
  }
}

// The help names exactly the options the build takes.
TEST(CommandLineTest, HelpAndUsageNameTheServiceOptionsOnWindowsOnly) {
  for (const char* option : {"--install-service", "--uninstall-service", "--service", "--device"}) {
    EXPECT_EQ(UsageLine(OptionSet::kPosix).find(option), std::string::npos) << option;
    EXPECT_EQ(HelpText(OptionSet::kPosix).find(option), std::string::npos) << option;
    EXPECT_NE(UsageLine(OptionSet::kWindows).find(option), std::string::npos) << option;
    EXPECT_NE(HelpText(OptionSet::kWindows).find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace quaylink
