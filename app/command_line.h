// The server's command line: none to serve, as always; one option to ask
// for help, the version or a check of the set-up; on Windows also the options
// of the service.
#ifndef QUAYLINK_APP_COMMAND_LINE_H_
#define QUAYLINK_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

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

struct CommandLine {
  ProgramMode mode = ProgramMode::kServe;
  // --device with --service or --install-service: the port "COM<n>" the
  // service serves in place of the settings' Port=; empty for the settings'.
  std::string device;
};

// Which options a build knows: the service options are the Windows build's.
enum class OptionSet { kPosix, kWindows };

// What the arguments after the program name ask for: nothing is kServe;
// exactly one of --help, --version, --check (and, for Windows, --service or
// --install-service, each optionally followed by --device COM<n>, or
// --uninstall-service); anything else kUsageError.
CommandLine ParseCommandLine(const std::vector<std::string>& args, OptionSet options);

// The usage line, without its line end.
std::string UsageLine(OptionSet options);

// What --help prints: the usage line and a few lines on each option.
std::string HelpText(OptionSet options);

}  // namespace quaylink

#endif  // QUAYLINK_APP_COMMAND_LINE_H_
