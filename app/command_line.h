// The server's command line: none to serve, as always; one option to ask
// for help, the version or a check of the set-up.
#ifndef QUAYLINK_APP_COMMAND_LINE_H_
#define QUAYLINK_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

namespace quaylink {

enum class ProgramMode { kServe, kHelp, kVersion, kCheck, kUsageError };

inline constexpr char kUsageLine[] = "usage: quaylink [--check | --help | --version]";

// The mode the arguments after the program name ask for: nothing is kServe;
// exactly one of --help (-h), --version (-V), --check; anything else
// kUsageError.
ProgramMode ParseCommandLine(const std::vector<std::string>& args);

// What --help prints: the usage line and a few lines on each option.
std::string HelpText();

}  // namespace quaylink

#endif  // QUAYLINK_APP_COMMAND_LINE_H_
