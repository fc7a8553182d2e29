#include "remote/terminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "remote/downloads.h"
#include "remote/elapsed.h"
#include "remote/frame_gate.h"
#include "remote/frame_receiver.h"
#include "remote/keyboard.h"
#include "remote/line_feed.h"
#include "remote/screen.h"
#include "remote/stop_signals.h"

namespace quaylink::remote {
namespace {

// Without a terminal, how long the line must be quiet after the end of
// standard input before the relay ends.
constexpr int kLingerMs = 2000;
// How often a device that went away is looked for.
constexpr int kReopenEveryMs = 500;

// True once the demo's server has ended; `*status` is then its exit status.
bool ServerEnded(pid_t pid, int* status) {
  int raw = 0;
  pid_t r = waitpid(pid, &raw, WNOHANG);
  if (r == 0) return false;
  *status = r == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : kExitFailure;
  return true;
}

// True when a Ctrl-C is among the keys typed so far; the other keys typed
// during a file send are dropped.
bool CancelTyped() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char keys[256];
  ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
  return n > 0 &&
         std::string_view(keys, static_cast<size_t>(n)).find(kCancelKey) != std::string_view::npos;
}

class Session {
 public:
  Session(Line& line, const SessionOptions& options, const Reconnect* reconnect)
      : line_(line),
        options_(options),
        reconnect_(reconnect),
        screen_(options),
        downloads_(screen_, options, [this](std::string_view text) { keyboard_.Watch(text); }),
        feed_(line, receiver_, downloads_),
        terminal_(isatty(STDIN_FILENO)),
        keyboard_(line, screen_, options, receiver_, downloads_, terminal_) {
    receiver_.set_gate(&gate_);
    downloads_.set_gate(&gate_);
    keyboard_.set_gate(&gate_);
    if (terminal_) keyboard_.set_cancel_check(CancelTyped);
    std::string line_end = options.raw_terminal ? "\r\n" : "\n";
    screen_.set_hint(options.hint_note.empty() ? std::string(kKeyHint)
                                               : options.hint_note + line_end + kKeyHint);
    screen_.set_log(options.log_fd);
  }

  int Run() {
    int status = Loop();
    screen_.Leave();
    return status;
  }

 private:
  int Loop();
  // The line has gone away: ends the session (the status), or waits for the
  // device and goes on (-1).
  int LineLost();

  Line& line_;
  const SessionOptions& options_;
  const Reconnect* reconnect_;
  Screen screen_;
  FrameGate gate_;
  FrameReceiver receiver_;
  Downloads downloads_;
  LineFeed feed_;
  bool terminal_;
  Keyboard keyboard_;
};

int Session::LineLost() {
  if (!reconnect_) {
    screen_.Message("the line has gone away");
    return kExitFailure;
  }
  downloads_.Abandon();
  receiver_.Reset();
  gate_ = FrameGate();
  reconnect_->line->Replace(nullptr);
  screen_.Message(reconnect_->device +
                  " has gone away; waiting for it to come back (Ctrl-] leaves)");
  Clock::time_point last_try = Clock::now();
  bool keyboard_open = true;
  while (true) {
    if (StopSignal()) {
      screen_.Message("stopped by signal " + std::to_string(StopSignal()));
      return kExitFailure;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (keyboard_open && poll(&p, 1, 100) > 0) {
      char keys[256];
      ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
      if (n > 0 && std::string_view(keys, static_cast<size_t>(n)).find(kLeaveKey) !=
                       std::string_view::npos) {
        return kExitSuccess;
      }
      if (n == 0) keyboard_open = false;
    } else if (!keyboard_open) {
      poll(nullptr, 0, 100);
    }
    if (Milliseconds(Clock::now() - last_try) < kReopenEveryMs) continue;
    last_try = Clock::now();
    std::unique_ptr<Line> line = reconnect_->reopen();
    if (!line) continue;
    reconnect_->line->Replace(std::move(line));
    keyboard_.LineBack();
    screen_.Message(reconnect_->device + " is back; connected again");
    return -1;
  }
}

int Session::Loop() {
  bool keyboard_open = true;
  Clock::time_point last_line = Clock::now();
  Clock::time_point keyboard_end;
  while (true) {
    if (StopSignal()) {
      screen_.Message("stopped by signal " + std::to_string(StopSignal()));
      return kExitFailure;
    }
    if (keyboard_.LeaveDue()) return kExitSuccess;
    int server_status = 0;
    if (options_.server_pid > 0 && ServerEnded(options_.server_pid, &server_status)) {
      // The server's last words may still be on their way.
      while (feed_.Pump(100) == LineRead::kData) {
      }
      if (server_status != 0) {
        screen_.Message("the server ended with status " + std::to_string(server_status));
        return kExitFailure;
      }
      return kExitSuccess;
    }

    int line_fd = line_.PollHandle();
    pollfd fds[2];
    nfds_t count = 0;
    if (keyboard_open) fds[count++] = {STDIN_FILENO, POLLIN, 0};
    if (line_fd >= 0) fds[count++] = {line_fd, POLLIN, 0};
    int ready = poll(fds, count, line_fd >= 0 ? 100 : 0);
    if (ready < 0 && errno != EINTR) return kExitFailure;

    if (keyboard_open && ready > 0 && fds[0].revents != 0) {
      char keys[4096];
      ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
      if (n > 0) {
        if (!keyboard_.Take(std::string_view(keys, static_cast<size_t>(n)))) {
          if (keyboard_.leaving()) return kExitSuccess;
          int status = LineLost();
          if (status >= 0) return status;
          continue;
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        keyboard_open = false;
        keyboard_end = Clock::now();
      }
    }

    LineRead result = feed_.Pump(line_fd >= 0 ? 0 : 20);
    if (result == LineRead::kFailed) {
      int status = LineLost();
      if (status >= 0) return status;
      continue;
    }
    if (result == LineRead::kData) last_line = Clock::now();
    if (!keyboard_open && options_.server_pid <= 0 && !receiver_.InFrame() &&
        Milliseconds(Clock::now() - last_line) >= kLingerMs &&
        Milliseconds(Clock::now() - keyboard_end) >= kLingerMs) {
      return kExitSuccess;
    }
  }
}

}  // namespace

int RunTerminal(Line& line, const SessionOptions& options) {
  Session session(line, options, nullptr);
  return session.Run();
}

int RunTerminal(const Reconnect& reconnect, const SessionOptions& options) {
  Session session(*reconnect.line, options, &reconnect);
  return session.Run();
}

}  // namespace quaylink::remote
