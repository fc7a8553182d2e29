#include "remote/term.h"

#include <errno.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "remote/demo.h"
#include "remote/line.h"
#include "remote/put_get.h"
#include "remote/session_options.h"
#include "remote/stop_signals.h"
#include "remote/terminal.h"

namespace quaylink::remote {
namespace {

constexpr long kDefaultSpeed = 2400;

constexpr char kUsage[] =
    "usage: quaylink-term [options] DEVICE\n"
    "       quaylink-term [options] --put FILE DEVICE\n"
    "       quaylink-term [options] --get PATTERN DEVICE\n"
    "       quaylink-term [options] --demo [--server PATH]\n"
    "\n"
    "A terminal for a Quaylink server on the serial device DEVICE. What you type\n"
    "goes to the PC, what the PC sends is shown; files that DOWNLOAD sends are\n"
    "stored in the download folder (an existing file is never overwritten: the\n"
    "new one is stored as NAME.1, NAME.2, ...). After typing UPLOAD, press\n"
    "Ctrl-U and give the path of the file to send. Ctrl-] leaves.\n"
    "\n"
    "  --speed N          line speed in bits per second (default 2400), 8N1\n"
    "  --download-dir DIR where received files go (default: the current folder)\n"
    "  --put FILE         type UPLOAD, send FILE, wait for the PC's verdict\n"
    "  --get PATTERN      type DOWNLOAD PATTERN and store what comes; a pattern\n"
    "                     with \"*\" fetches a batch\n"
    "  --timeout S        longest silence of the PC for --put and --get, and the\n"
    "                     longest pause of a send (default 60 s; --get always\n"
    "                     waits at least 20 s, DOWNLOAD's announcement wait)\n"
    "  --demo             run the server on a virtual serial line with a demo\n"
    "                     drive C: and attach to it; no hardware needed\n"
    "  --server PATH      the server program for --demo (default: quaylink beside\n"
    "                     this program, else on PATH)\n"
    "  --help             this text\n"
    "\n"
    "Exit status: 0 success, 1 failure, 2 usage error.\n";

struct Arguments {
  long speed = kDefaultSpeed;
  std::string download_dir;
  std::string put_file;
  std::string get_pattern;
  bool put = false;
  bool get = false;
  bool demo = false;
  bool help = false;
  std::string server;
  std::string device;
  int timeout_s = 60;
};

bool ParseNumber(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// False with `*error` set on a usage error.
bool ParseArguments(int argc, char** argv, Arguments* args, std::string* error) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      args->help = true;
    } else if (arg == "--demo") {
      args->demo = true;
    } else if (arg == "--speed") {
      if (!value(&v)) return false;
      if (!ParseNumber(v, 1, 100000000, &args->speed)) {
        *error = std::string("not a line speed: ") + v;
        return false;
      }
    } else if (arg == "--timeout") {
      long seconds = 0;
      if (!value(&v)) return false;
      if (!ParseNumber(v, 1, 86400, &seconds)) {
        *error = std::string("not a time-out in seconds: ") + v;
        return false;
      }
      args->timeout_s = static_cast<int>(seconds);
    } else if (arg == "--download-dir") {
      if (!value(&v)) return false;
      args->download_dir = v;
    } else if (arg == "--put") {
      if (!value(&v)) return false;
      args->put = true;
      args->put_file = v;
    } else if (arg == "--get") {
      if (!value(&v)) return false;
      args->get = true;
      args->get_pattern = v;
    } else if (arg == "--server") {
      if (!value(&v)) return false;
      args->server = v;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) positional.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (args->help) return true;
  if (args->put && args->get) {
    *error = "--put and --get exclude each other";
    return false;
  }
  if (args->demo) {
    if (!positional.empty() || args->put || args->get) {
      *error = "--demo takes no device and no --put or --get";
      return false;
    }
    return true;
  }
  if (!args->server.empty()) {
    *error = "--server belongs to --demo";
    return false;
  }
  if (positional.size() != 1) {
    *error = positional.empty() ? "no device given" : "more than one device given";
    return false;
  }
  args->device = positional[0];
  if (args->get) {
    // The PC trims the argument: one without visible text would not be a
    // request, and a CR inside would end the command line early.
    bool visible = false;
    for (char c : args->get_pattern) {
      if (c == '\r' || c == '\n') {
        *error = "a pattern cannot hold a line end";
        return false;
      }
      if (static_cast<uint8_t>(c) > 32) visible = true;
    }
    if (!visible) {
      *error = "--get needs a file name or pattern";
      return false;
    }
  }
  return true;
}

// The local terminal in raw mode for the life of the object; restored by the
// destructor, on every way out of the program that returns through main.
class RawTerminal {
 public:
  RawTerminal() {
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

int Fail(const std::string& message) {
  std::fprintf(stderr, "quaylink-term: %s\n", message.c_str());
  return kExitFailure;
}

}  // namespace

int TermMain(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, &args, &error)) {
    std::fprintf(stderr, "quaylink-term: %s\n\n%s", error.c_str(), kUsage);
    return kExitUsage;
  }
  if (args.help) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  if (!args.download_dir.empty()) {
    struct stat info {};
    if (stat(args.download_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      std::fprintf(stderr, "quaylink-term: %s is not a folder\n", args.download_dir.c_str());
      return kExitUsage;
    }
  }
  InstallStopSignals();

  SessionOptions options;
  options.download_dir = args.download_dir;
  options.timeout_ms = args.timeout_s * 1000;
  options.live_progress = isatty(STDERR_FILENO);

  if (args.demo || (!args.put && !args.get)) {
    RawTerminal terminal;
    options.raw_terminal = terminal.active();
    if (args.demo) {
      int status = RunDemo(args.server, options, &error);
      return error.empty() ? status : Fail(error);
    }
    std::unique_ptr<Line> line = OpenDeviceLine(args.device, args.speed, &error);
    if (!line) return Fail(error);
    std::string end = options.raw_terminal ? "\r\n" : "\n";
    std::string banner = "quaylink-term: connected to " + args.device + " at " +
                         std::to_string(args.speed) +
                         " bit/s. Ctrl-U sends a file after UPLOAD, Ctrl-] leaves." + end;
    if (write(STDERR_FILENO, banner.data(), banner.size()) < 0) {
      // Nothing to do: the terminal runs without its banner.
    }
    return RunTerminal(*line, options);
  }

  std::unique_ptr<Line> line = OpenDeviceLine(args.device, args.speed, &error);
  if (!line) return Fail(error);
  if (args.put) return RunPut(*line, args.put_file, options);
  return RunGet(*line, args.get_pattern, options);
}

}  // namespace quaylink::remote
