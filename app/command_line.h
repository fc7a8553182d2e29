// The server's command line: none to serve, as always; options that name
// the line instead of the settings; one option to ask for help, the version
// or a check of the set-up; on Windows also the options of the service.
#ifndef QUAYLINK_APP_COMMAND_LINE_H_
#define QUAYLINK_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "core/server_state.h"

namespace quaylink {

enum class ProgramMode {
  kServe,
  kHelp,
  kVersion,
  kCheck,
  kService,           // Windows: run under the service control manager
  kInstallService,    // Windows: register the service
  kUninstallService,  // Windows: remove it
  kUsageError,
};

inline constexpr char kUsageLine[] =
    "usage: quaylink [--check] [--device PATH | --stdio [--telnet]] | --help | --version";

// What the command line asks for: the mode, and for serving, --check and
// the service the line.
struct ProgramOptions {
  ProgramMode mode = ProgramMode::kServe;
  LineChoice line;
  std::string error;  // kUsageError: what is wrong, naming the argument
};

// Which options a build knows: the service options are the Windows build's.
enum class OptionSet { kPosix, kWindows };

// The arguments after the program name: nothing serves the settings' port;
// --device PATH (or --device=PATH) or --stdio, with --telnet after it or
// before it, name the line, alone or with --check; --help (-h) and
// --version (-V) stand alone. With kWindows also --service or --install-service, alone or
// with --device PATH, and --uninstall-service alone. A repeated option,
// --device with --stdio, --telnet without --stdio, a --device without its
// path, and anything else are kUsageError, with `error` naming the argument
// at fault. What PATH may be is the platform's business.
ProgramOptions ParseCommandLine(const std::vector<std::string>& args,
                                OptionSet options = OptionSet::kPosix);

// The usage line, without its line end.
std::string UsageLine(OptionSet options);

// What --help prints: the usage line and a few lines on each option.
std::string HelpText(OptionSet options);

}  // namespace quaylink

#endif  // QUAYLINK_APP_COMMAND_LINE_H_
