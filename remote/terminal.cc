#include "remote/terminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/stop_request.h"
#include "remote/downloads.h"
#include "remote/elapsed.h"
#include "remote/frame_gate.h"
#include "remote/frame_receiver.h"
#include "remote/keyboard.h"
#include "remote/line_feed.h"
#include "remote/screen.h"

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

// Standard input: the one reader of the keys typed, for the whole session.
class KeyInput {
 public:
  enum class Result { kKeys, kNothing, kEnd };

  // Waits at most `timeout_ms` (0: just looks) for keys; keys() holds them
  // after kKeys. kEnd once standard input has ended or failed, and from then
  // on.
  Result Read(int timeout_ms) {
    if (!open_) return Result::kEnd;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return Result::kNothing;
    return ReadReady();
  }
  // Reads what poll() has found waiting.
  Result ReadReady() {
    ssize_t n = read(STDIN_FILENO, buffer_, sizeof buffer_);
    if (n > 0) {
      size_ = static_cast<size_t>(n);
      return Result::kKeys;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Result::kNothing;
    open_ = false;
    ended_ = Clock::now();
    return Result::kEnd;
  }
  std::string_view keys() const { return std::string_view(buffer_, size_); }
  // True while standard input has not ended.
  bool open() const { return open_; }
  // When it ended.
  Clock::time_point ended() const { return ended_; }

 private:
  char buffer_[4096];
  size_t size_ = 0;
  bool open_ = true;
  Clock::time_point ended_;
};

// The terminal's parts, built in the order they need each other: the line's
// frames go through the gate to the receiver, the receiver reports to the
// session (the store, and the keyboard following the PC's text), the
// keyboard types on the line and reads its keys from the one input.
class Session final : public FrameSink {
 public:
  Session(Line& line, const SessionOptions& options, const Reconnect* reconnect)
      : line_(line),
        options_(options),
        reconnect_(reconnect),
        screen_(options),
        receiver_(&gate_),
        downloads_(screen_, options, &gate_),
        feed_(line, receiver_, *this),
        terminal_(isatty(STDIN_FILENO)),
        keyboard_(line, screen_, options, receiver_, *this, terminal_, &gate_,
                  terminal_ ? std::function<bool()>([this] { return CancelTyped(); }) : nullptr) {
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

  // What the receiver reports goes to the store; the keyboard follows the
  // PC's text after the screen has it.
  void OnText(std::string_view text) override {
    downloads_.OnText(text);
    keyboard_.Watch(text);
  }
  void OnFileStart(const std::string& name) override { downloads_.OnFileStart(name); }
  void OnFileData(std::string_view data) override { downloads_.OnFileData(data); }
  void OnFileEnd() override { downloads_.OnFileEnd(); }
  void OnBatchEnd() override { downloads_.OnBatchEnd(); }
  void OnBadFrame(const std::string& name) override { downloads_.OnBadFrame(name); }
  void Tick() override { downloads_.Tick(); }

 private:
  int Loop();
  // The line has gone away: ends the session (the status), or waits for the
  // device and goes on (-1).
  int LineLost();
  // True when a Ctrl-C is among the keys typed so far; the other keys typed
  // during a file send are dropped.
  bool CancelTyped() {
    return input_.Read(0) == KeyInput::Result::kKeys &&
           input_.keys().find(kCancelKey) != std::string_view::npos;
  }

  Line& line_;
  const SessionOptions& options_;
  const Reconnect* reconnect_;
  Screen screen_;
  FrameGate gate_;
  FrameReceiver receiver_;
  Downloads downloads_;
  LineFeed feed_;
  KeyInput input_;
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
  while (true) {
    if (StopRequestSignal()) {
      screen_.Message("stopped by signal " + std::to_string(StopRequestSignal()));
      return kExitFailure;
    }
    if (!input_.open()) {
      poll(nullptr, 0, 100);
    } else if (input_.Read(100) == KeyInput::Result::kKeys &&
               input_.keys().find(kLeaveKey) != std::string_view::npos) {
      return kExitSuccess;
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
  Clock::time_point last_line = Clock::now();
  while (true) {
    if (StopRequestSignal()) {
      screen_.Message("stopped by signal " + std::to_string(StopRequestSignal()));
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
    bool keyboard_open = input_.open();
    if (keyboard_open) fds[count++] = {STDIN_FILENO, POLLIN, 0};
    if (line_fd >= 0) fds[count++] = {line_fd, POLLIN, 0};
    int ready = poll(fds, count, line_fd >= 0 ? 100 : 0);
    if (ready < 0 && errno != EINTR) return kExitFailure;

    if (keyboard_open && ready > 0 && fds[0].revents != 0 &&
        input_.ReadReady() == KeyInput::Result::kKeys && !keyboard_.Take(input_.keys())) {
      if (keyboard_.leaving()) return kExitSuccess;
      int status = LineLost();
      if (status >= 0) return status;
      continue;
    }

    LineRead result = feed_.Pump(line_fd >= 0 ? 0 : 20);
    if (result == LineRead::kFailed) {
      int status = LineLost();
      if (status >= 0) return status;
      continue;
    }
    if (result == LineRead::kData) last_line = Clock::now();
    if (!input_.open() && options_.server_pid <= 0 && !receiver_.InFrame() &&
        Milliseconds(Clock::now() - last_line) >= kLingerMs &&
        Milliseconds(Clock::now() - input_.ended()) >= kLingerMs) {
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
