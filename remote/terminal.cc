#include "remote/terminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "remote/downloads.h"
#include "remote/elapsed.h"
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

// True once the demo's server has ended; `*status` is then its exit status.
bool ServerEnded(pid_t pid, int* status) {
  int raw = 0;
  pid_t r = waitpid(pid, &raw, WNOHANG);
  if (r == 0) return false;
  *status = r == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : kExitFailure;
  return true;
}

}  // namespace

int RunTerminal(Line& line, const SessionOptions& options) {
  Screen screen(options);
  Keyboard* keyboard_ptr = nullptr;
  Downloads downloads(screen, options, [&](std::string_view text) {
    if (keyboard_ptr) keyboard_ptr->Watch(text);
  });
  FrameReceiver receiver;
  LineFeed feed(line, receiver, downloads);
  bool terminal = isatty(STDIN_FILENO);
  Keyboard keyboard(line, screen, options, receiver, downloads, terminal);
  keyboard_ptr = &keyboard;

  bool keyboard_open = true;
  Clock::time_point last_line = Clock::now();
  Clock::time_point keyboard_end;
  while (true) {
    if (StopSignal()) {
      screen.Message("stopped by signal " + std::to_string(StopSignal()));
      return kExitFailure;
    }
    int server_status = 0;
    if (options.server_pid > 0 && ServerEnded(options.server_pid, &server_status)) {
      // The server's last words may still be on their way.
      while (feed.Pump(100) == LineRead::kData) {
      }
      if (server_status != 0) {
        screen.Message("the server ended with status " + std::to_string(server_status));
        return kExitFailure;
      }
      return kExitSuccess;
    }

    int line_fd = line.PollHandle();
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
        if (!keyboard.Take(std::string_view(keys, static_cast<size_t>(n)))) {
          if (keyboard.leaving()) return kExitSuccess;
          screen.Message("the line has gone away");
          return kExitFailure;
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        keyboard_open = false;
        keyboard_end = Clock::now();
      }
    }

    LineRead result = feed.Pump(line_fd >= 0 ? 0 : 20);
    if (result == LineRead::kFailed) {
      screen.Message("the line has gone away");
      return kExitFailure;
    }
    if (result == LineRead::kData) last_line = Clock::now();
    if (!keyboard_open && options.server_pid <= 0 && !receiver.InFrame() &&
        Milliseconds(Clock::now() - last_line) >= kLingerMs &&
        Milliseconds(Clock::now() - keyboard_end) >= kLingerMs) {
      return kExitSuccess;
    }
  }
}

}  // namespace quaylink::remote
