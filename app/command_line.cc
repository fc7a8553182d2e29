#include "app/command_line.h"

namespace quaylink {

ProgramMode ParseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return ProgramMode::kServe;
  if (args.size() > 1) return ProgramMode::kUsageError;
  if (args[0] == "--help") return ProgramMode::kHelp;
  if (args[0] == "--version") return ProgramMode::kVersion;
  if (args[0] == "--check") return ProgramMode::kCheck;
  return ProgramMode::kUsageError;
}

std::string HelpText() {
  return std::string(kUsageLine) +
         "\n"
         "Serves a remote computer on a serial line: a command shell over this PC's files\n"
         "and file transfers, as QUAYLINK.INI sets it up.\n"
         "\n"
         "  (no option)  serve until the remote user types QUIT or HALT\n"
         "  --check      report the settings as read and as they take effect, the port's\n"
         "               device and the drives; open and close the port, send nothing;\n"
         "               status 0 when the server would start, 1 when it would fail\n"
         "  --help       show this text\n"
         "  --version    show the version\n";
}

}  // namespace quaylink
