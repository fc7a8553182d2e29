#include "tests/support/pty_session_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quaylink::testing {

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::string ServerBinary() {
  const char* from_env = std::getenv("QUAYLINK_BINARY");
  return from_env && *from_env ? from_env : QUAYLINK_BINARY;
}

std::string TermBinary() {
  const char* from_env = std::getenv("QUAYLINK_TERM_BINARY");
  return from_env && *from_env ? from_env : QUAYLINK_TERM_BINARY;
}

PtyPair::PtyPair() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  slave_path_ = ptsname(master_);
  slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (slave_ >= 0 && tcgetattr(slave_, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
  }
}

PtyPair::~PtyPair() {
  Hangup();
}

void PtyPair::Hangup() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
}

PtySession::PtySession(SessionOptions options) {
  if (options.settings_text) {
    std::string text = *options.settings_text;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{DEVICE}", pty_.slave_path()},
                              {"{DRIVE}", drive_.path()}}) {
      for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    }
    settings_dir_.WriteFile("QUAYLINK.INI", text);
  } else if (!options.no_settings) {
    settings_dir_.WriteFile("QUAYLINK.INI", "[Comport]\nPort=2\n" + options.comport +
                                                "\n[Devices]\nCOM2=" + pty_.slave_path() +
                                                "\n[Drives]\nC=" + drive_.path() + "\n" +
                                                options.extra_settings);
  }
  if (options.prepare_drive) options.prepare_drive(drive_);
  std::string program = options.program.empty() ? ServerBinary() : options.program;
  std::string start_dir = drive_.Path(options.start_in);
  if (!options.start_in.empty()) drive_.MakeDirectory(options.start_in);
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::string stderr_path = settings_dir_.Path("stderr.txt");
  std::string config_home = settings_dir_.path();

  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    int null_fd = open("/dev/null", O_RDWR);
    int err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(err_fd, 2);
    if (chdir(start_dir.c_str()) != 0) _exit(126);
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(pty_.master(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ADD_FAILURE() << "write to pty: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool PtySession::Fill(int timeout_ms) {
  pollfd p{pty_.master(), POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(pty_.master(), buffer, sizeof buffer);
  if (n <= 0) {
    // EIO while nobody holds the slave: wait a little instead of spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

std::string PtySession::ReadUntil(std::string_view text, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t at;
  while ((at = pending_.find(text)) == std::string::npos) {
    if (MillisecondsLeft(deadline) == 0) {
      std::string all;
      all.swap(pending_);
      return all;
    }
    Fill(MillisecondsLeft(deadline));
  }
  std::string taken = pending_.substr(0, at + text.size());
  pending_.erase(0, at + text.size());
  return taken;
}

std::string PtySession::ReadBytes(size_t count, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pending_.size() < count && MillisecondsLeft(deadline) > 0) {
    Fill(MillisecondsLeft(deadline));
  }
  std::string taken = pending_.substr(0, count);
  pending_.erase(0, taken.size());
  return taken;
}

std::string PtySession::ReadFor(int ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (MillisecondsLeft(deadline) > 0) Fill(MillisecondsLeft(deadline));
  std::string all;
  all.swap(pending_);
  return all;
}

std::string PtySession::ReadGreeting(int timeout_ms) {
  return ReadUntil(">", timeout_ms);
}

bool PtySession::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) {
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_ = -1;
  return false;
}

int PtySession::WaitExit(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Running()) {
    if (MillisecondsLeft(deadline) == 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_status_;
}

std::string PtySession::StandardError() const {
  return settings_dir_.ReadFile("stderr.txt");
}

}  // namespace quaylink::testing
