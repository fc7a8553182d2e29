#include "app/command_line.h"

#include <string_view>
#include <utility>

namespace quaylink {

ProgramOptions ParseCommandLine(const std::vector<std::string>& args, OptionSet option_set) {
  ProgramOptions options;
  auto usage_error = [](std::string what) {
    ProgramOptions error;
    error.mode = ProgramMode::kUsageError;
    error.error = std::move(what);
    return error;
  };
  auto twice = [&usage_error](const std::string& arg) { return usage_error(arg + " given twice"); };
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    options.mode = ProgramMode::kHelp;
    return options;
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    options.mode = ProgramMode::kVersion;
    return options;
  }
  const bool windows = option_set == OptionSet::kWindows;
  bool check = false;
  bool device = false;
  bool standard = false;
  bool telnet = false;
  // At most one of the service options.
  ProgramMode service = ProgramMode::kServe;
  // Sets `*seen`; false when it was set already.
  auto once = [](bool* seen) { return !*seen && (*seen = true); };
  constexpr std::string_view kDeviceIs = "--device=";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--check") {
      if (!once(&check)) return twice(arg);
    } else if (arg == "--stdio") {
      if (!once(&standard)) return twice(arg);
    } else if (arg == "--telnet") {
      if (!once(&telnet)) return twice(arg);
    } else if (arg == "--device" || arg.starts_with(kDeviceIs)) {
      if (!once(&device)) return twice("--device");
      if (arg == "--device") {
        if (i + 1 == args.size()) return usage_error("--device needs a path");
        options.line.device = args[++i];
      } else {
        options.line.device = arg.substr(kDeviceIs.size());
      }
      if (options.line.device.empty()) return usage_error("--device needs a path");
    } else if (windows &&
               (arg == "--service" || arg == "--install-service" || arg == "--uninstall-service")) {
      if (service != ProgramMode::kServe) return usage_error(arg + " with another service option");
      service = arg == "--service"           ? ProgramMode::kService
                : arg == "--install-service" ? ProgramMode::kInstallService
                                             : ProgramMode::kUninstallService;
    } else if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") {
      return usage_error(arg + " stands alone");
    } else if (arg.starts_with("-")) {
      return usage_error("unknown option " + arg);
    } else {
      return usage_error("unexpected argument \"" + arg + "\"");
    }
  }
  if (device && standard) return usage_error("--device and --stdio together");
  if (telnet && !standard) return usage_error("--telnet without --stdio");
  if (device) options.line.source = LineSource::kDevice;
  if (standard) options.line.source = LineSource::kStandard;
  options.line.telnet = telnet;
  if (service != ProgramMode::kServe) {
    // The service serves a device; removing it takes nothing more.
    if (check || standard || (device && service == ProgramMode::kUninstallService)) {
      return usage_error(check      ? "--check with a service option"
                         : standard ? "--stdio with a service option"
                                    : "--uninstall-service takes no --device");
    }
    options.mode = service;
    return options;
  }
  options.mode = check ? ProgramMode::kCheck : ProgramMode::kServe;
  return options;
}

std::string UsageLine(OptionSet options) {
  if (options == OptionSet::kPosix) return kUsageLine;
  return std::string(kUsageLine) +
         " | --install-service [--device PATH] | --uninstall-service | --service [--device PATH]";
}

std::string HelpText(OptionSet options) {
  std::string text = UsageLine(options) + "\n";
  text +=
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
  // The doubled backslashes in the text below are C++ escapes; the user sees \\.\COM12.
  if (options == OptionSet::kWindows) {
    text +=
        "  --install-service [--device PATH]\n"
        "                 register the service Quaylink, started with Windows, serving the\n"
        "                 port of QUAYLINK.INI or PATH (COM3, \\\\.\\COM12); as administrator\n"
        "  --uninstall-service\n"
        "                 stop and remove the service (as administrator)\n"
        "  --service [--device PATH]\n"
        "                 run as that service (the service control manager starts it so):\n"
        "                 serve again after each QUIT or HALT, log instead of message boxes\n";
  }
  return text;
}

}  // namespace quaylink
