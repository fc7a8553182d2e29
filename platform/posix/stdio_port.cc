#include "platform/posix/stdio_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/posix/serial_port.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/write_all.h"

namespace quaylink {
namespace {

using Clock = std::chrono::steady_clock;

// Errors that mean the far end has gone: a reset or dropped connection, a
// pipe without reader, a hung-up terminal (EIO, also what WriteAll reports
// for a descriptor that hung up while it waited).
bool FarEndGone(int error) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ESHUTDOWN:
    case ETIMEDOUT:
    case EIO:
      return true;
    default:
      return false;
  }
}

// Hang-up or error on a descriptor whose reading side is watched without
// reading: the far end has shut its side (POLLRDHUP on a socket).
constexpr short kGoneEvents = POLLERR | POLLHUP
#ifdef POLLRDHUP
                              | POLLRDHUP
#endif
    ;

// What the input is, for the PC's user.
const char* KindOf(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return "stream";
  if (S_ISSOCK(info.st_mode)) return "socket";
  if (S_ISFIFO(info.st_mode)) return "pipe";
  if (S_ISCHR(info.st_mode)) return "character device";
  return "file";
}

class StreamPort final : public SerialPort {
 public:
  StreamPort(UniqueFd input, UniqueFd output, int output_flags,
             std::unique_ptr<SerialPort> terminal)
      : input_(std::move(input)),
        output_(std::move(output)),
        output_flags_(output_flags),
        terminal_(std::move(terminal)) {}
  ~StreamPort() override { Close(); }

  // The line settings are the terminal's, when the input is one; a socket
  // or a pipe has none, and its steps succeed.
  bool Setup(size_t receive_queue, size_t transmit_queue) override {
    return Step([&](SerialPort& t) { return t.Setup(receive_queue, transmit_queue); });
  }
  bool GetState() override {
    return Step([](SerialPort& t) { return t.GetState(); });
  }
  bool BuildState(const std::string& definition) override {
    return Step([&](SerialPort& t) { return t.BuildState(definition); });
  }
  DefinitionFault BuildFault() const override {
    return terminal_ ? terminal_->BuildFault() : DefinitionFault{};
  }
  bool SetState() override {
    return Step([](SerialPort& t) { return t.SetState(); });
  }
  bool SetTimeouts(int read_timeout_ms, int write_timeout_ms) override {
    if (!input_.valid() || read_timeout_ms < 0 || write_timeout_ms < 0) return false;
    read_timeout_ms_ = read_timeout_ms;
    write_timeout_ms_ = write_timeout_ms;
    return true;
  }

  bool Write(std::string_view text, size_t* written) override;
  bool WaitWatchingLine(int milliseconds) override;
  ReadResult ReadAttempt(uint8_t* byte, int timeout_ms) override;
  void Close() override;

  std::string LastError() const override { return last_error_; }
  bool LineClosed() const override { return line_closed_; }
  std::string LineSettings() override {
    if (terminal_) return terminal_->LineSettings();
    if (!input_.valid()) return std::string();
    return std::string("a ") + KindOf(input_.get()) + ", no line settings";
  }

 private:
  template <typename Call>
  bool Step(Call call) {
    if (!input_.valid()) return false;
    if (!terminal_) return true;
    if (call(*terminal_)) return true;
    last_error_ = terminal_->LastError();
    return false;
  }

  // Notes the far end's leaving (`why`, for the PC's user).
  ReadResult Left(const char* why) {
    line_closed_ = true;
    last_error_ = why;
    return ReadResult::kFailed;
  }
  bool NoteFailure(int error) {
    if (FarEndGone(error)) line_closed_ = true;
    last_error_ = std::strerror(error);
    return false;
  }

  UniqueFd input_;
  UniqueFd output_;
  int output_flags_ = 0;
  std::unique_ptr<SerialPort> terminal_;
  int read_timeout_ms_ = 100;
  int write_timeout_ms_ = 1000;
  bool line_closed_ = false;
  std::string last_error_;
  // The last burst read, held for Read() to hand out.
  uint8_t received_[4096];
};

ReadResult StreamPort::ReadAttempt(uint8_t* byte, int timeout_ms) {
  if (!input_.valid()) return ReadResult::kFailed;
  if (timeout_ms < 0) timeout_ms = read_timeout_ms_;
  const bool no_limit = timeout_ms == kNoTimeLimit;
  Clock::time_point deadline =
      no_limit ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout_ms);
  const int stop = StopWakeDescriptor();
  for (;;) {
    if (PendingStopSignal() != 0) return ReadResult::kNothing;
    // The stop descriptor ends the wait as soon as a stop request comes;
    // without one the flag is looked at in slices.
    int wait = no_limit ? -1 : MillisecondsUntil(deadline);
    if (stop < 0 && (wait < 0 || wait > kStopCheckMs)) wait = kStopCheckMs;
    // The output is watched too, so that a pipe whose reader has gone ends
    // the session while the server waits for input.
    pollfd watching[3] = {{input_.get(), POLLIN, 0}, {output_.get(), 0, 0}, {stop, POLLIN, 0}};
    int ready = poll(watching, stop < 0 ? 2 : 3, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      NoteFailure(errno);
      return ReadResult::kFailed;
    }
    if (ready == 0) {
      if (!no_limit && MillisecondsUntil(deadline) == 0) return ReadResult::kNothing;
      continue;  // a slice that ended
    }
    if ((watching[0].revents | watching[1].revents) & POLLNVAL) {
      last_error_ = "the descriptor is not open";
      return ReadResult::kFailed;
    }
    if (watching[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t count = read(input_.get(), received_, sizeof received_);
      if (count > 0) {
        Hold(received_ + 1, received_ + count);
        *byte = received_[0];
        return ReadResult::kByte;
      }
      if (count == 0) return Left("end of input");
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      NoteFailure(errno);
      return ReadResult::kFailed;
    }
    if (watching[1].revents & (POLLERR | POLLHUP)) return Left("the output is closed");
    // Else a stop request, seen at the top.
  }
}

bool StreamPort::Write(std::string_view text, size_t* written) {
  *written = 0;
  if (!output_.valid()) return false;
  if (text.empty()) return true;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(write_timeout_ms_);
  for (;;) {
    Clock::time_point slice_end =
        std::min(deadline, Clock::now() + std::chrono::milliseconds(kStopCheckMs));
    size_t went = 0;
    bool complete = WriteAll(output_.get(), text.substr(*written), slice_end, &went);
    int error = errno;
    *written += went;
    if (complete) return true;
    if (error != ETIMEDOUT) return NoteFailure(error);
    if (Clock::now() >= deadline || PendingStopSignal() != 0) return true;
  }
}

bool StreamPort::WaitWatchingLine(int milliseconds) {
  if (!input_.valid()) return false;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (PendingStopSignal() != 0) return true;
    int left = MillisecondsUntil(deadline);
    if (left == 0) return true;
    // Nothing is read: only the end of either side is looked for.
    pollfd watching[2] = {{input_.get(), kGoneEvents, 0}, {output_.get(), 0, 0}};
    int ready = poll(watching, 2, std::min(left, kStopCheckMs));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return NoteFailure(errno);
    }
    if (ready == 0) continue;
    if ((watching[0].revents | watching[1].revents) & POLLNVAL) {
      last_error_ = "the descriptor is not open";
      return false;
    }
    if (watching[0].revents & kGoneEvents) {
      Left("end of input");
      return false;
    }
    if (watching[1].revents & (POLLERR | POLLHUP)) {
      Left("the output is closed");
      return false;
    }
  }
}

void StreamPort::Close() {
  if (!input_.valid()) return;
  // The terminal's own settings and its exclusive hold go back first.
  if (terminal_) terminal_->Close();
  fcntl(output_.get(), F_SETFL, output_flags_);
  DropHeld();
  input_.Reset();
  output_.Reset();
}

// True when `fd` is open for `direction` (O_RDONLY or O_WRONLY; a
// descriptor open both ways serves either).
bool OpenFor(int fd, int direction) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  int mode = flags & O_ACCMODE;
  return mode == O_RDWR || mode == direction;
}

}  // namespace

std::unique_ptr<SerialPort> OpenStreamPort(UniqueFd input, UniqueFd output, std::string* reason) {
  auto fail = [reason](const std::string& why) -> std::unique_ptr<SerialPort> {
    if (reason != nullptr) *reason = why;
    return nullptr;
  };
  if (!input.valid() || !OpenFor(input.get(), O_RDONLY)) {
    return fail("standard input is not open for reading");
  }
  if (!output.valid() || !OpenFor(output.get(), O_WRONLY)) {
    return fail("standard output is not open for writing");
  }
  std::unique_ptr<SerialPort> terminal;
  if (isatty(input.get())) {
    // The line settings and the exclusive hold go through a descriptor of
    // the terminal's own, as for a device.
    UniqueFd settings(fcntl(input.get(), F_DUPFD_CLOEXEC, 3));
    if (!settings.valid()) return fail(std::strerror(errno));
    std::string why;
    terminal = AdoptPosixSerialPort(std::move(settings), &why);
    if (!terminal) return fail("standard input: " + why);
  }
  int flags = fcntl(output.get(), F_GETFL);
  if (flags < 0 || fcntl(output.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(std::strerror(errno));
  }
  return std::make_unique<StreamPort>(std::move(input), std::move(output), flags,
                                      std::move(terminal));
}

std::unique_ptr<SerialPort> OpenStandardStreamPort(std::string* reason) {
  UniqueFd input(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
  UniqueFd output(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  std::unique_ptr<SerialPort> port = OpenStreamPort(std::move(input), std::move(output), reason);
  if (!port) return nullptr;
  int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing >= 0) {
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    if (nothing > STDERR_FILENO) close(nothing);
  }
  return port;
}

}  // namespace quaylink
