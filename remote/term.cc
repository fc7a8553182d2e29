#include "remote/term.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/line.h"
#include "remote/session.h"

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

// A temporary directory tree, removed with everything in it.
class TempTree {
 public:
  TempTree() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quaylink-demo.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path_ = name.data();
  }
  ~TempTree() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}

// The demo's drive C: a few files to list, show, fetch and replace.
bool FillDemoDrive(const std::string& drive) {
  // LIST shows no empty lines and drops leading blanks: the text is laid
  // out for it.
  std::string readme =
      "Welcome to the Quaylink demo. This folder is drive C: of the PC.\r\n"
      "Try these commands:\r\n"
      "DIR                  lists this folder\r\n"
      "LIST readme.txt      shows this file\r\n"
      "CHDIR games          changes into the subfolder (CHDIR .. goes back)\r\n"
      "COPY readme.txt a.txt\r\n"
      "DOWNLOAD logo.bin    fetches a file; it starts after 15 seconds\r\n"
      "UPLOAD               then Ctrl-U and a path sends a file to the PC\r\n"
      "QUIT                 ends the server and the demo\r\n";
  std::string logo;
  for (int i = 0; i < 256; ++i) logo.push_back(static_cast<char>(i));
  std::error_code ignored;
  return std::filesystem::create_directories(drive + "/games", ignored) &&
         WriteFile(drive + "/readme.txt", readme) &&
         WriteFile(drive + "/games/scores.txt", "1. ADA     9900\r\n2. LIN     8100\r\n") &&
         WriteFile(drive + "/logo.bin", logo);
}

// The server program: --server, else quaylink beside this program, else the
// one on PATH.
std::string ServerProgram(const std::string& given) {
  if (!given.empty()) return given;
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    std::string beside = (self.parent_path() / "quaylink").string();
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return "quaylink";
}

// The demo's server process; ended (TERM, then KILL) if still running when
// the object goes.
class ServerProcess {
 public:
  ~ServerProcess() {
    if (pid_ <= 0) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, &status, WNOHANG) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }

  bool Start(const std::string& program, const std::string& config_home,
             const std::string& start_dir) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setsid();
      int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
      }
      signal(SIGPIPE, SIG_DFL);
      if (chdir(start_dir.c_str()) != 0) _exit(126);
      setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
      execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      std::fprintf(stderr, "quaylink-term: cannot run %s: %s\n", program.c_str(),
                   std::strerror(errno));
      _exit(127);
    }
    return true;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "quaylink-term: %s\n", message.c_str());
  return kExitFailure;
}

int RunDemo(const Arguments& args, SessionOptions options) {
  TempTree tree;
  if (tree.path().empty()) return Fail(std::string("no temporary folder: ") + strerror(errno));
  std::string config = tree.path() + "/config";
  std::string drive = tree.path() + "/drive";
  std::error_code ignored;
  std::filesystem::create_directories(config, ignored);
  if (!FillDemoDrive(drive)) return Fail("cannot fill the demo drive in " + drive);

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return Fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  std::unique_ptr<Line> line = MakeDescriptorLine(master);
  std::string slave_path = ptsname(master);
  // Our own hold on the slave keeps the line up while the server opens and
  // configures it; raw from the start, so nothing typed early is mangled.
  int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return Fail(slave_path + ": " + std::strerror(errno));
  termios raw{};
  if (tcgetattr(slave, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }

  std::string settings =
      "; Quaylink demo: the server on a virtual serial line.\n"
      "[Comport]\n"
      "Port=2\n"
      "; DOWNLOAD looks for XOFF without waiting.\n"
      "Polltimeout=0\n"
      "[Devices]\n"
      "COM2=" +
      slave_path +
      "\n"
      "[Drives]\n"
      "C=" +
      drive + "\n";
  if (!WriteFile(config + "/QUAYLINK.INI", settings)) return Fail("cannot write the settings");

  ServerProcess server;
  std::string program = ServerProgram(args.server);
  if (!server.Start(program, config, drive)) {
    close(slave);
    return Fail(std::string("cannot start the server: ") + std::strerror(errno));
  }
  options.server_pid = server.pid();
  std::string end = options.raw_terminal ? "\r\n" : "\n";
  std::string banner = "quaylink-term: demo: " + program + " serves drive C: (" + drive +
                       ") on the virtual line " + slave_path + "." + end +
                       "quaylink-term: type HELP, DIR, QUIT. Ctrl-U sends a file after UPLOAD, "
                       "Ctrl-] leaves." +
                       end;
  if (write(STDERR_FILENO, banner.data(), banner.size()) < 0) {
    // Nothing to do: the demo runs without its banner.
  }
  int status = RunTerminal(*line, options);
  close(slave);
  return status;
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
    if (args.demo) return RunDemo(args, options);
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
