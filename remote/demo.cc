/*
 * Builds a throwaway PC in a temporary folder and attaches the terminal to it through a
 * pseudo-terminal pair. RunDemo fills the drive, opens both ends of the pair, writes settings that
 * name the slave end and the drive, forks the server and then blocks in RunTerminal on the master
 * end. TempTree and ServerProcess clean up in their destructors, so the order in which RunDemo
 * declares them decides the order of the clean-up. A set-up step that fails there returns
 * kExitFailure with the reason in *error.
 */
#include "remote/demo.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "remote/keyboard.h"
#include "remote/line.h"
#include "remote/terminal.h"

namespace quaylink::remote {
namespace {

// A temporary directory tree, removed with everything in it.
class TempTree {
 public:
  TempTree() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quaylink-demo.XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable copy ending in NUL. On failure
    // path_ stays empty, which RunDemo tests and the destructor takes as nothing to remove.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) path_ = name.data();
  }
  ~TempTree() {
    if (path_.empty() || keep_) return;
    // The error_code overload reports file system errors without throwing, as an exception leaving
    // a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy's destructor would remove the tree while the other object still used it.
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

bool WriteFile(const std::string& path, const std::string& content) {
  // Opening truncates an existing file. After a failed open the insertion does nothing and the
  // stream converts to false.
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
  // One of each byte value, 256 bytes in all, so that a download also carries control codes such
  // as ESC and XOFF.
  for (int i = 0; i < 256; ++i) logo.push_back(static_cast<char>(i));
  std::error_code ignored;
  // Creates the drive and its subfolder in one call, before the writes that need them. The result
  // is true when a directory was created, which fits a tree that is new.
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
    // A file that is missing or not executable falls through to the PATH search.
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  // Without a slash in the name, execlp in Start() searches PATH for it.
  return "quaylink";
}

// The demo's server process; ended (TERM, then KILL) if still running when
// the object goes.
class ServerProcess {
 public:
  ~ServerProcess() {
    // Without a child, pid_ is -1, which waitpid and kill would take as any child and as every
    // process that may be signalled.
    if (pid_ <= 0) return;
    int status = 0;
    // Zero means still running. Anything else means the child was reaped just now or can no longer
    // be waited for, so its number must not be signalled.
    if (waitpid(pid_, &status, WNOHANG) != 0) return;
    kill(pid_, SIGTERM);
    // Up to 50 polls 20 ms apart give the server about one second to end after SIGTERM.
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, &status, WNOHANG) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it reaps the child and leaves no zombie.
    waitpid(pid_, &status, 0);
  }

  // True means that the fork worked, not that the program runs: a failed chdir or exec shows up
  // later as the child's exit status 126 or 127.
  bool Start(const std::string& program, const std::string& config_home,
             const std::string& start_dir) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // In a session of its own the server does not get the signals that keys such as Ctrl-C raise
      // in the user's terminal.
      setsid();
      // Standard input and output go to /dev/null so that the server cannot disturb the terminal.
      // Standard error stays, and carries the message below if the exec fails.
      int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
      }
      // An ignored signal stays ignored across exec, so the default is put back first.
      signal(SIGPIPE, SIG_DFL);
      if (chdir(start_dir.c_str()) != 0) _exit(126);
      setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
      execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      std::fprintf(stderr, "quaylink-term: cannot run %s: %s\n", program.c_str(),
                   std::strerror(errno));
      // _exit skips the exit handlers and stdio buffers that the child copied from the parent.
      _exit(127);
    }
    return true;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace

int RunDemo(const std::string& server_program, bool keep, SessionOptions options,
            std::string* error) {
  auto fail = [error](std::string message) {
    *error = std::move(message);
    return kExitFailure;
  };
  TempTree tree;
  if (tree.path().empty()) return fail(std::string("no temporary folder: ") + strerror(errno));
  if (keep) tree.Keep();
  std::string config = tree.path() + "/config";
  std::string drive = tree.path() + "/drive";
  // An error here needs no check: without the folder, writing the settings file below fails and is
  // reported.
  std::error_code ignored;
  std::filesystem::create_directories(config, ignored);
  if (!FillDemoDrive(drive)) return fail("cannot fill the demo drive in " + drive);

  // O_CLOEXEC keeps the master out of the server, which opens the slave by its path. The slave can
  // be opened once grantpt and unlockpt have succeeded.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  std::unique_ptr<Line> line = MakeDescriptorLine(master);
  // ptsname returns a static buffer that a later call may overwrite, so the path is copied at
  // once.
  std::string slave_path = ptsname(master);
  // Our own hold on the slave keeps the line up while the server opens and
  // configures it; raw from the start, so nothing typed early is mangled.
  int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return fail(slave_path + ": " + std::strerror(errno));
  termios raw{};
  if (tcgetattr(slave, &raw) == 0) {
    // Raw mode turns off echo, line editing and the CR and LF translations.
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }

  // Port=2 goes with the COM2 entry, which points at the slave. The file lies in the folder that
  // Start() hands over as XDG_CONFIG_HOME, and must exist before the server starts.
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
  if (!WriteFile(config + "/QUAYLINK.INI", settings)) return fail("cannot write the settings");

  // Declared after the tree and the line, so destroyed before them: the server has ended by the
  // time its drive is deleted.
  ServerProcess server;
  std::string program = ServerProgram(server_program);
  if (!server.Start(program, config, drive)) {
    close(slave);
    return fail(std::string("cannot start the server: ") + std::strerror(errno));
  }
  options.server_pid = server.pid();
  // A raw terminal does not turn LF into CR LF, so the messages bring their own CR.
  std::string end = options.raw_terminal ? "\r\n" : "\n";
  std::string banner = "quaylink-term: demo: " + program + " serves drive C: (" + drive +
                       ") on the virtual line " + slave_path + "." + end +
                       "quaylink-term: the drive, uploads " +
                       (keep ? "included, is kept when the demo ends."
                             : "included, is removed when the demo ends "
                               "(--keep keeps it).") +
                       end + "quaylink-term: type HELP, DIR, QUIT." + end + kKeyHint + end;
  if (write(STDERR_FILENO, banner.data(), banner.size()) < 0) {
    // Nothing to do: the demo runs without its banner.
  }
  options.hint_note = "quaylink-term: demo drive C: is " + drive +
                      (keep ? ", kept when the demo ends." : ", removed when the demo ends.");
  int status = RunTerminal(*line, options);
  // Held until the terminal has ended: on Linux, reads of the master fail once the last slave
  // descriptor is closed.
  close(slave);
  std::string farewell =
      "quaylink-term: the demo drive " + drive + (keep ? " is kept." : " has been removed.") + end;
  if (write(STDERR_FILENO, farewell.data(), farewell.size()) < 0) {
    // Nothing to do.
  }
  return status;
}

}  // namespace quaylink::remote
