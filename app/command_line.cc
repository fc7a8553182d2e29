#include "app/command_line.h"

namespace quaylink {

ProgramMode ParseCommandLine(const std::vector<std::string>& args) {
  if (args.empty()) return ProgramMode::kServe;
  if (args.size() > 1) return ProgramMode::kUsageError;
  if (args[0] == "--help" || args[0] == "-h") return ProgramMode::kHelp;
  if (args[0] == "--version" || args[0] == "-V") return ProgramMode::kVersion;
  if (args[0] == "--check") return ProgramMode::kCheck;
  return ProgramMode::kUsageError;
}

std::string HelpText() {
  return std::string(kUsageLine) +
         "\n"
         "Serves a remote computer on a serial line: a command shell over this PC's files\n"
         "and file transfers, as QUAYLINK.INI sets it up.\n"
         "\n"
         "  (no option)    serve until the remote user types QUIT or HALT\n"
         "  --check        report the settings as read and as they take effect, the port's\n"
         "                 device and the drives, and what is unsafe or slow; open and\n"
         "                 close the port, send nothing; status 0 when the server would\n"
         "                 start and serve files, 1 when it would fail or reach no drive\n"
         "  -h, --help     show this text\n"
         "  -V, --version  show the version\n";
}

}  // namespace quaylink
