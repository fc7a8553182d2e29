#include "app/command_line.h"

namespace quaylink {

namespace {

// "COM" and a port number, in any case: the ports a service can be given.
bool PortName(const std::string& text) {
  if (text.size() < 4 || text.size() > 6) return false;
  for (size_t i = 0; i < 3; ++i) {
    if ((text[i] | 0x20) != "com"[i]) return false;
  }
  if (text[3] == '0') return false;
  for (size_t i = 3; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args, OptionSet options) {
  CommandLine line;
  if (args.empty()) return line;
  const std::string& option = args[0];
  bool windows = options == OptionSet::kWindows;
  if (windows && (option == "--service" || option == "--install-service")) {
    line.mode = option == "--service" ? ProgramMode::kService : ProgramMode::kInstallService;
    if (args.size() == 1) return line;
    if (args.size() == 3 && args[1] == "--device" && PortName(args[2])) {
      line.device = args[2];
      return line;
    }
    line.mode = ProgramMode::kUsageError;
    return line;
  }
  line.mode = ProgramMode::kUsageError;
  if (args.size() > 1) return line;
  if (option == "--help") line.mode = ProgramMode::kHelp;
  if (option == "--version") line.mode = ProgramMode::kVersion;
  if (option == "--check") line.mode = ProgramMode::kCheck;
  if (windows && option == "--uninstall-service") line.mode = ProgramMode::kUninstallService;
  return line;
}

std::string UsageLine(OptionSet options) {
  if (options == OptionSet::kPosix) return "usage: quaylink [--check | --help | --version]";
  return "usage: quaylink [--check | --help | --version | --install-service [--device COMn] | "
         "--uninstall-service | --service [--device COMn]]";
}

std::string HelpText(OptionSet options) {
  std::string text = UsageLine(options) +
                     "\n"
                     "Serves a remote computer on a serial line: a command shell over this PC's "
                     "files\n"
                     "and file transfers, as QUAYLINK.INI sets it up.\n"
                     "\n"
                     "  (no option)  serve until the remote user types QUIT or HALT\n"
                     "  --check      report the settings as read and as they take effect, the "
                     "port's\n"
                     "               device and the drives; open and close the port, send "
                     "nothing;\n"
                     "               status 0 when the server would start, 1 when it would fail\n"
                     "  --help       show this text\n"
                     "  --version    show the version\n";
  if (options == OptionSet::kWindows) {
    text +=
        "  --install-service [--device COMn]\n"
        "               register the service Quaylink, started with Windows, serving the\n"
        "               port of QUAYLINK.INI or COMn (as administrator)\n"
        "  --uninstall-service\n"
        "               stop and remove the service (as administrator)\n"
        "  --service [--device COMn]\n"
        "               run as that service (the service control manager starts it so):\n"
        "               serve again after each QUIT or HALT, log instead of message boxes\n";
  }
  return text;
}

}  // namespace quaylink
