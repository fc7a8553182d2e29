#include <cstdio>
#include <string>
#include <vector>

#include "app/check.h"
#include "app/command_line.h"
#include "app/form.h"

namespace {

int Print(std::FILE* stream, const std::string& text, int status) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quaylink;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ProgramOptions options = ParseCommandLine(args, HostOptions());
  // What an option prints, and the event log, go to whoever started the
  // program (on Windows: the console of the one who started it, whose Ctrl-C
  // then stops it). A service has nobody.
  if (options.mode != ProgramMode::kService) UseCallersConsole();
  switch (options.mode) {
    case ProgramMode::kUsageError:
      return Print(stderr, "quaylink: " + options.error + "\n" + UsageLine(HostOptions()) + "\n",
                   2);
    case ProgramMode::kHelp:
      return Print(stdout, HelpText(HostOptions()), 0);
    case ProgramMode::kVersion:
      return Print(stdout, std::string("quaylink ") + kVersionText + "\n", 0);
    case ProgramMode::kCheck: {
      ServingUser user = PrepareCheck();
      std::unique_ptr<Platform> platform = CreatePlatform();
      ReadOnlyDrives drives(*platform, HostNameRules());
      return RunCheck(drives, options.line, user);
    }
    case ProgramMode::kService:
      return RunAsService(options.line);
    case ProgramMode::kInstallService:
      return InstallAsService(options.line);
    case ProgramMode::kUninstallService:
      return UninstallAsService();
    case ProgramMode::kServe:
      break;
  }
  std::unique_ptr<Platform> platform = CreatePlatform();
  return RunApplication(*platform, options.line);
}
