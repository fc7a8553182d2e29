#include "app/command_line.h"

#include <gtest/gtest.h>

namespace quaylink {
namespace {

TEST(CommandLineTest, EachArgumentListAndWhatItAsksFor) {
  constexpr ProgramMode kServe = ProgramMode::kServe;
  constexpr ProgramMode kCheck = ProgramMode::kCheck;
  constexpr ProgramMode kError = ProgramMode::kUsageError;
  constexpr LineSource kSettings = LineSource::kSettings;
  constexpr LineSource kDevice = LineSource::kDevice;
  constexpr LineSource kStandard = LineSource::kStandard;
  struct Case {
    std::vector<std::string> args;
    ProgramMode mode;
    LineSource source = kSettings;
    std::string device = "";
    bool telnet = false;
  } cases[] = {
      {{}, kServe},
      {{"--help"}, ProgramMode::kHelp},
      {{"--version"}, ProgramMode::kVersion},
      {{"--check"}, kCheck},
      {{"--device", "/dev/ttyUSB1"}, kServe, kDevice, "/dev/ttyUSB1"},
      {{"--device=COM12"}, kServe, kDevice, "COM12"},
      {{"--check", "--device", "--stdio"}, kCheck, kDevice, "--stdio"},  // a path is a path
      {{"--device", "/dev/ttyS0", "--check"}, kCheck, kDevice, "/dev/ttyS0"},
      {{"--stdio"}, kServe, kStandard},
      {{"--stdio", "--telnet"}, kServe, kStandard, "", true},
      {{"--telnet", "--check", "--stdio"}, kCheck, kStandard, "", true},
      // Usage errors.
      {{"--check", "--help"}, kError},  // --help and --version stand alone
      {{"--version", "--stdio"}, kError},
      {{"--check", "--check"}, kError},
      {{"--stdio", "--stdio"}, kError},
      {{"--stdio", "--telnet", "--telnet"}, kError},
      {{"--device", "a", "--device", "b"}, kError},
      {{"--device"}, kError},
      {{"--device="}, kError},
      {{"--device", ""}, kError},
      {{"--device", "/dev/ttyS0", "--stdio"}, kError},
      {{"--telnet"}, kError},
      {{"--device", "/dev/ttyS0", "--telnet"}, kError},
      {{"--check", "extra"}, kError},
      {{"-h"}, ProgramMode::kHelp},
      {{"-V"}, ProgramMode::kVersion},
      {{"-v"}, kError},
      {{"-h", "-V"}, kError},
      {{"-h", "--stdio"}, kError},
      {{"--HELP"}, kError},
      {{"--check=1"}, kError},
      {{"--stdio=1"}, kError},
      {{""}, kError},
      {{"COM2"}, kError},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    ProgramOptions options = ParseCommandLine(c.args);
    EXPECT_EQ(options.mode, c.mode) << shown;
    if (c.mode != kServe && c.mode != kCheck) continue;
    EXPECT_EQ(options.line.source, c.source) << shown;
    EXPECT_EQ(options.line.device, c.device) << shown;
    EXPECT_EQ(options.line.telnet, c.telnet) << shown;
  }
}

}  // namespace
}  // namespace quaylink
