#include "app/command_line.h"

#include <string_view>

namespace quaylink {

ProgramOptions ParseCommandLine(const std::vector<std::string>& args) {
  ProgramOptions options;
  ProgramOptions usage_error;
  usage_error.mode = ProgramMode::kUsageError;
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    options.mode = ProgramMode::kHelp;
    return options;
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    options.mode = ProgramMode::kVersion;
    return options;
  }
  bool check = false;
  bool device = false;
  bool standard = false;
  bool telnet = false;
  // Sets `*seen`; false when it was set already.
  auto once = [](bool* seen) { return !*seen && (*seen = true); };
  constexpr std::string_view kDeviceIs = "--device=";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--check") {
      if (!once(&check)) return usage_error;
    } else if (arg == "--stdio") {
      if (!once(&standard)) return usage_error;
    } else if (arg == "--telnet") {
      if (!once(&telnet)) return usage_error;
    } else if (arg == "--device" || arg.starts_with(kDeviceIs)) {
      if (!once(&device)) return usage_error;
      if (arg == "--device") {
        if (i + 1 == args.size()) return usage_error;
        options.line.device = args[++i];
      } else {
        options.line.device = arg.substr(kDeviceIs.size());
      }
      if (options.line.device.empty()) return usage_error;
    } else {
      return usage_error;
    }
  }
  if ((device && standard) || (telnet && !standard)) return usage_error;
  if (device) options.line.source = LineSource::kDevice;
  if (standard) options.line.source = LineSource::kStandard;
  options.line.telnet = telnet;
  options.mode = check ? ProgramMode::kCheck : ProgramMode::kServe;
  return options;
}

std::string HelpText() {
  return std::string(kUsageLine) +
         "\n"
         "Serves a remote computer on a serial line: a command shell over this PC's files\n"
         "and file transfers, as QUAYLINK.INI sets it up.\n"
         "\n"
         "  (no option)    serve until the remote user types QUIT or HALT\n"
         "  --device PATH  serve the device PATH instead of the one Port= and [Devices]\n"
         "                 name; the line settings still apply\n"
         "  --stdio        the line is standard input and output (a socket, a pipe pair\n"
         "                 or a terminal); the client leaving ends the server, status 0\n"
         "  --telnet       with --stdio: the client speaks telnet\n"
         "  --check        report the settings as read and as they take effect, the\n"
         "                 line and the drives, and what is unsafe or slow; open and\n"
         "                 close the port, send nothing; status 0 when the server would\n"
         "                 start and serve files, 1 when it would fail or reach no drive\n"
         "  -h, --help     show this text\n"
         "  -V, --version  show the version\n";
}

}  // namespace quaylink
