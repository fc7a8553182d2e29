/*
 * Turns the command line into one run of the program and its exit status. Requests that need no
 * line are answered first, then the download folder and the log are checked, so a bad one ends the
 * run before the line is opened or the local terminal changed. What remains is either the demo or
 * interactive terminal, with the local terminal held raw meanwhile, or a series of transfers that
 * share one line. One SessionOptions carries the settings to whichever is run.
 */
#include "remote/term.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/posix/stop_signals.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_all.h"
#include "platform/stop_request.h"
#include "remote/demo.h"
#include "remote/keyboard.h"
#include "remote/line.h"
#include "remote/options.h"
#include "remote/put_get.h"
#include "remote/session_options.h"
#include "remote/terminal.h"

namespace quaylink::remote {
namespace {

// The local terminal in raw mode for the life of the object; restored by the
// destructor, on every way out of the program that returns through main.
class RawTerminal {
 public:
  RawTerminal() {
    // When standard input is a pipe or file, active_ stays false, so the destructor never applies
    // a saved_ that was not filled.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) active_ = true;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool active() const { return active_; }

 private:
  termios saved_{};
  bool active_ = false;
};

// Ends its message with a plain "\n", so it is for use while the terminal is cooked.
int Fail(const std::string& message) {
  std::fprintf(stderr, "quaylink-term: %s\n", message.c_str());
  return kExitFailure;
}

}  // namespace

int TermMain(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, &args, &error)) {
    std::fprintf(stderr, "quaylink-term: %s\nTry 'quaylink-term --help' for the usage.\n",
                 error.c_str());
    return kExitUsage;
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  if (args.version) {
    std::fputs(kVersionLine, stdout);
    return kExitSuccess;
  }
  if (args.list) {
    std::string devices = ListSerialDevices();
    std::fputs(devices.empty() ? "no serial devices found\n" : devices.c_str(), stdout);
    return kExitSuccess;
  }
  if (!args.download_dir.empty()) {
    struct stat info {};
    if (stat(args.download_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      std::fprintf(stderr, "quaylink-term: %s is not a folder\n", args.download_dir.c_str());
      return kExitUsage;
    }
  }
  // The --log file, opened for appending.
  UniqueFd log;
  if (!args.log.empty()) {
    // O_NOCTTY keeps a terminal device named as the log from becoming the controlling terminal;
    // O_CLOEXEC closes the descriptor in programs executed from here.
    log = UniqueFd(
        open(args.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644));
  }
  if (!args.log.empty() && !log.valid()) {
    std::fprintf(stderr, "quaylink-term: cannot open the log %s: %s\n", args.log.c_str(),
                 std::strerror(errno));
    return kExitFailure;
  }
  CatchPosixStopSignals();

  SessionOptions options;
  options.download_dir = args.download_dir;
  options.timeout_ms = args.timeout_s * 1000;
  options.live_progress = isatty(STDERR_FILENO);
  // Only lent: `log` keeps ownership and lives until TermMain returns, after every run that writes
  // to it.
  options.log_fd = log.get();
  options.helper = args.stdio;

  if (args.demo || (!args.put && !args.get)) {
    std::unique_ptr<Line> device;
    if (!args.demo) {
      // Opened before the terminal turns raw, so an error reads as one.
      device = OpenDeviceLine(args.device, args.line, &error);
      if (!device) return Fail(error);
    }
    int status = kExitSuccess;
    {
      // The inner block exists for this object: its destructor must run before Fail() below
      // prints.
      RawTerminal terminal;
      options.raw_terminal = terminal.active();
      if (args.demo) {
        status = RunDemo(args.server, args.keep, options, &error);
      } else {
        // Raw mode turns off output processing, so a bare "\n" would move down without returning
        // to the first column.
        std::string end = options.raw_terminal ? "\r\n" : "\n";
        std::string banner = "quaylink-term: connected to " + args.device + " at " +
                             SettingsText(args.line) + "." + end + kKeyHint + end;
        if (write(STDERR_FILENO, banner.data(), banner.size()) < 0) {
          // Nothing to do: the terminal runs without its banner.
        }
        if (options.log_fd >= 0) {
          WriteAll(options.log_fd, "quaylink-term: connected to " + args.device + " at " +
                                       SettingsText(args.line) + ".\n");
        }
        SwappableLine line(std::move(device));
        if (args.reconnect) {
          Reconnect reconnect;
          reconnect.line = &line;
          reconnect.device = args.device;
          // The error goes to a local string because a text left in `error` would turn the final
          // status into a failure, even after a later attempt succeeded.
          reconnect.reopen = [&args] {
            std::string ignored;
            return OpenDeviceLine(args.device, args.line, &ignored);
          };
          status = RunTerminal(reconnect, options);
        } else {
          status = RunTerminal(line, options);
        }
      }
    }
    // The terminal is cooked again: the error reads as one.
    return error.empty() ? status : Fail(error);
  }

  std::unique_ptr<Line> line =
      args.stdio ? MakeStdioLine() : OpenDeviceLine(args.device, args.line, &error);
  if (!line) return Fail(error);
  if (args.put) {
    // The first failure ends the series: if the second of three files fails, the third is not
    // tried.
    for (const std::string& file : args.put_files) {
      int status = RunPut(*line, file, options);
      if (status != kExitSuccess) return status;
    }
    return kExitSuccess;
  }
  if (args.get_patterns.empty()) return RunGet(*line, "", options);
  int status = kExitSuccess;
  for (const std::string& pattern : args.get_patterns) {
    // A failed RunGet does not end this loop, so without this check a stop signal would end one
    // transfer and the next would begin.
    if (StopRequestSignal()) return kExitFailure;
    // A failure is remembered while the rest go on: if only the second of three patterns fails,
    // the third is still fetched and the result is kExitFailure.
    if (RunGet(*line, pattern, options) != kExitSuccess) status = kExitFailure;
  }
  return status;
}

}  // namespace quaylink::remote
