#include "app/command_line.h"

#include <gtest/gtest.h>

namespace quaylink {
namespace {

TEST(CommandLineTest, EachArgumentListAndWhatItAsksFor) {
  constexpr ProgramMode kServe = ProgramMode::kServe;
  constexpr ProgramMode kCheck = ProgramMode::kCheck;
  constexpr ProgramMode kError = ProgramMode::kUsageError;
  constexpr LineSource kSettingsPort = LineSource::kSettingsPort;
  constexpr LineSource kDevice = LineSource::kDevice;
  constexpr LineSource kStandard = LineSource::kStandard;
  struct Case {
    std::vector<std::string> args;
    ProgramMode mode;
    LineSource source = kSettingsPort;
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
      {{"--HELP"}, kError},
      {{"--check=1"}, kError},
      {{"--stdio=1"}, kError},
      {{""}, kError},
      {{"COM2"}, kError},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    ProgramOptions options = ParseCommandLine(c.args, OptionSet::kPosix);
    EXPECT_EQ(options.mode, c.mode) << shown;
    if (c.mode != kServe && c.mode != kCheck) continue;
    EXPECT_EQ(options.line.source, c.source) << shown;
    EXPECT_EQ(options.line.device, c.device) << shown;
    EXPECT_EQ(options.line.telnet, c.telnet) << shown;
  }
}

// A usage error names what is wrong with the line.
TEST(CommandLineTest, UsageErrorsNameTheArgumentAtFault) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--stdio", "-x"}, "unknown option -x"},
      {{"--check=1"}, "unknown option --check=1"},
      {{"COM2"}, "unexpected argument \"COM2\""},
      {{"--check", "--check"}, "--check given twice"},
      {{"--device=a", "--device", "b"}, "--device given twice"},
      {{"--device"}, "--device needs a path"},
      {{"--device="}, "--device needs a path"},
      {{"--check", "--help"}, "--help stands alone"},
      {{"--device", "/dev/ttyS0", "--stdio"}, "--device and --stdio together"},
      {{"--telnet"}, "--telnet without --stdio"},
      {{"--service"}, "unknown option --service"},  // not in the POSIX build
  };
  for (const Case& c : cases) {
    ProgramOptions options = ParseCommandLine(c.args, OptionSet::kPosix);
    EXPECT_EQ(options.mode, ProgramMode::kUsageError) << c.error;
    EXPECT_EQ(options.error, c.error);
  }
  EXPECT_EQ(ParseCommandLine({"--service", "--check"}, OptionSet::kWindows).error,
            "--check with a service option");
}

// The service options are the Windows build's alone, and go only with
// --device: the service serves a device of the PC.
TEST(CommandLineTest, TheServiceOptionsOfWindows) {
  constexpr ProgramMode kError = ProgramMode::kUsageError;
  struct Case {
    std::vector<std::string> args;
    ProgramMode windows;  // the POSIX build refuses every one of them
    std::string device = "";
  } cases[] = {
      {{"--service"}, ProgramMode::kService},
      {{"--service", "--device", "COM3"}, ProgramMode::kService, "COM3"},
      {{"--install-service"}, ProgramMode::kInstallService},
      {{"--install-service", "--device", "\\\\.\\COM12"},
       ProgramMode::kInstallService,
       "\\\\.\\COM12"},
      {{"--device=COM4", "--install-service"}, ProgramMode::kInstallService, "COM4"},
      {{"--uninstall-service"}, ProgramMode::kUninstallService},
      {{"--install-service", "--device"}, kError},
      {{"--install-service", "COM3"}, kError},
      {{"--install-service", "--install-service"}, kError},
      {{"--install-service", "--uninstall-service"}, kError},
      {{"--uninstall-service", "--device", "COM3"}, kError},
      {{"--service", "--check"}, kError},
      {{"--service", "--stdio"}, kError},
      {{"--install-service", "--help"}, kError},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(ParseCommandLine(c.args, OptionSet::kPosix).mode, kError) << shown;
    ProgramOptions options = ParseCommandLine(c.args, OptionSet::kWindows);
    EXPECT_EQ(options.mode, c.windows) << shown;
    if (c.windows == kError) continue;
    EXPECT_EQ(options.line.source,
              c.device.empty() ? LineSource::kSettingsPort : LineSource::kDevice)
        << shown;
    EXPECT_EQ(options.line.device, c.device) << shown;
  }
}

// The help and the usage line name exactly the options the build takes.
TEST(CommandLineTest, HelpAndUsageNameTheServiceOptionsOnWindowsOnly) {
  // None of the three names occurs inside another: "--install-service" has a single dash before
  // "service", and "--uninstall-service" has no "--install" in it. Finding "--service" therefore
  // proves that this option itself is named, not one of its longer relatives.
  for (const char* option : {"--install-service", "--uninstall-service", "--service"}) {
    EXPECT_EQ(UsageLine(OptionSet::kPosix).find(option), std::string::npos) << option;
    EXPECT_EQ(HelpText(OptionSet::kPosix).find(option), std::string::npos) << option;
    EXPECT_NE(UsageLine(OptionSet::kWindows).find(option), std::string::npos) << option;
    EXPECT_NE(HelpText(OptionSet::kWindows).find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace quaylink
