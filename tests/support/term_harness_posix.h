// End-to-end harness for quaylink-term: a relay between two pseudo-terminal
// masters, quaylink-term as a child process, and picocom in tmux with
// quaylink-term as its transfer helper.
#ifndef QUAYLINK_TESTS_SUPPORT_TERM_HARNESS_POSIX_H_
#define QUAYLINK_TESTS_SUPPORT_TERM_HARNESS_POSIX_H_

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session_posix.h"

namespace quaylink::testing {

// Copies bytes both ways between two pty masters until destroyed.
class Relay {
 public:
  Relay(int a, int b) : a_(a) {
    for (int fd : {a, b}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this, a, b] { Run(a, b); });
  }
  ~Relay() {
    stop_ = true;
    thread_.join();
  }
  // Everything copied from `b` to `a` so far.
  std::string ToA() {
    std::lock_guard<std::mutex> lock(mutex_);
    return to_a_;
  }

 private:
  // Copies what `from` has; waits while `to` is full, unless asked to stop.
  void Copy(int from, int to) {
    char buffer[4096];
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n > 0 && to == a_) {
      std::lock_guard<std::mutex> lock(mutex_);
      to_a_.append(buffer, static_cast<size_t>(n));
    }
    for (ssize_t done = 0; n > 0 && done < n && !stop_;) {
      ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
      if (w > 0) {
        done += w;
      } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
        return;
      } else {
        pollfd room{to, POLLOUT, 0};
        poll(&room, 1, 20);
      }
    }
  }
  void Run(int a, int b) {
    while (!stop_) {
      pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
      if (poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) Copy(a, b);
      if (fds[1].revents & POLLIN) Copy(b, a);
      if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }

  int a_;
  std::mutex mutex_;
  std::string to_a_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// quaylink-term as a child process. Standard input is a pipe the test writes
// to, or the given terminal; standard output and error go to files.
class Term {
  using Clock = std::chrono::steady_clock;

 public:
  Term(const std::vector<std::string>& args, const TempDir& dir, int terminal = -1,
       const std::string& cwd = "") {
    int in[2] = {-1, -1};
    if (terminal < 0 && pipe(in) != 0) ADD_FAILURE() << "pipe";
    std::string out_path = dir.Path("term.out");
    std::string err_path = dir.Path("term.err");
    out_path_ = out_path;
    err_path_ = err_path;
    std::vector<std::string> argv_text{TermBinary()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      if (terminal >= 0) {
        setsid();
        ioctl(terminal, TIOCSCTTY, 0);
        dup2(terminal, 0);
      } else {
        dup2(in[0], 0);
        close(in[1]);
      }
      int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      for (std::string& a : argv_text) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (terminal < 0) {
      close(in[0]);
      input_ = in[1];
    }
  }
  ~Term() {
    CloseInput();
    if (pid_ > 0 && Wait(0) == -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void Type(const std::string& bytes) {
    ASSERT_EQ(write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  void Signal(int number) { kill(pid_, number); }
  // The exit status, or -1 when the program has not ended within `timeout_ms`.
  int Wait(int timeout_ms) {
    if (status_ >= 0) return status_;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        pid_ = -1;
        return status_;
      }
      if (Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string Output() const { return ReadAll(out_path_); }
  std::string Errors() const { return ReadAll(err_path_); }
  // Waits until standard output holds `text`.
  bool WaitForOutput(const std::string& text, int timeout_ms = 5000) const {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Output().find(text) == std::string::npos) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  static std::string ReadAll(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
  }

  pid_t pid_ = -1;
  int status_ = -1;
  int input_ = -1;
  std::string out_path_;
  std::string err_path_;
};

// A terminal program in a detached tmux session on a tmux server of its own:
// keys typed with send-keys, the screen read with capture-pane.
class TmuxScreen {
  using Clock = std::chrono::steady_clock;

 public:
  explicit TmuxScreen(const std::string& command)
      : socket_("quaylink-e2e-" + std::to_string(getpid()) + "-" + std::to_string(Next())) {
    Tmux({"new-session", "-d", "-s", "p", "-x", "160", "-y", "50", command});
  }
  ~TmuxScreen() { Tmux({"kill-server"}); }
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  void Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"send-keys", "-t", "p"};
    args.insert(args.end(), keys.begin(), keys.end());
    Tmux(args);
  }
  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "p", "-S", "-200"}); }
  bool WaitForScreen(const std::string& text, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Screen().find(text) == std::string::npos) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  // `text` quoted for sh.
  static std::string Quoted(const std::string& text) {
    std::string quoted;
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "'" + quoted + "'";
  }

  static bool Installed(const std::string& program) {
    return system(("command -v " + program + " >/dev/null 2>&1 && command -v tmux >/dev/null 2>&1")
                      .c_str()) == 0;
  }

 private:
  static int Next() {
    static int count = 0;
    return ++count;
  }
  // Runs tmux on this session's own server; its standard output.
  std::string Tmux(const std::vector<std::string>& args) {
    std::string command = "tmux -L " + socket_;
    for (const std::string& arg : args) command += " " + Quoted(arg);
    std::string out;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

  std::string socket_;
};

// picocom in a tmux session of its own, quaylink-term its transfer helper.
class Picocom : public TmuxScreen {
 public:
  Picocom(const std::string& device, const std::string& cwd)
      : TmuxScreen("cd '" + cwd + "' && picocom --baud 2400 --send-cmd '" + TermBinary() +
                   " --stdio --put' --receive-cmd '" + TermBinary() + " --stdio --get' " + device) {
  }

  static bool Present() { return Installed("picocom"); }
};

// GNU screen on `device` in a tmux session of its own, as the documentation
// opens the line (no flow control of its own), with `home` as its HOME and
// its socket folder, and quaylink-term first on its PATH.
class GnuScreen : public TmuxScreen {
 public:
  GnuScreen(const std::string& device, const std::string& home)
      : TmuxScreen("mkdir -m 700 -p " + Quoted(home + "/screens") + " && cd " + Quoted(home) +
                   " && HOME=" + Quoted(home) + " SCREENDIR=" + Quoted(home + "/screens") +
                   " PATH=" + Quoted(TermBinary().substr(0, TermBinary().rfind('/'))) +
                   ":\"$PATH\" TERM=xterm screen " + Quoted(device) + " 2400,-ixon,-ixoff") {}

  static bool Present() { return Installed("screen"); }
};

// minicom in a tmux session of its own, with `home` as its HOME (where
// .minirc.dfl is read) and quaylink-term first on its PATH.
class Minicom : public TmuxScreen {
 public:
  Minicom(const std::string& device, const std::string& home)
      : TmuxScreen("cd " + Quoted(home) + " && HOME=" + Quoted(home) +
                   " PATH=" + Quoted(TermBinary().substr(0, TermBinary().rfind('/'))) +
                   ":\"$PATH\" TERM=xterm minicom -o -b 2400 -D " + Quoted(device)) {}

  static bool Present() { return Installed("minicom"); }

  // Picks the entry `name` of the protocol menu on the screen (Ctrl-A S or
  // Ctrl-A R opened it): as many Down keys as entries stand above it, Enter.
  bool ChooseProtocol(const std::string& name) {
    std::string screen = Screen();
    size_t top = screen.rfind("-[Upload]-");
    if (top == std::string::npos) top = screen.rfind("-[Download]-");
    if (top == std::string::npos) return false;
    size_t at = screen.find("| " + name, top);
    if (at == std::string::npos) return false;
    int downs = 0;
    for (size_t line = screen.find('\n', top); line != std::string::npos && line < at;
         line = screen.find('\n', line + 1)) {
      ++downs;
    }
    for (int i = 1; i < downs; ++i) Keys({"Down"});
    Keys({"Enter"});
    return true;
  }
};

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_TERM_HARNESS_POSIX_H_
