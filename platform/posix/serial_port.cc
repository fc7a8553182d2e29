#include "platform/posix/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/major.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/posix/line_speed.h"
#include "platform/posix/output_drain.h"
#include "platform/posix/posix_serial_port.h"
#include "platform/posix/speed_constants.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_all.h"

namespace quaylink {
namespace {

using Clock = std::chrono::steady_clock;

// Small writes look at the driver's queue only once every this many bytes.
constexpr size_t kQueueCheckStride = 64;

// True for either side of a pseudo-terminal (Linux's device numbers).
bool IsPseudoTerminal(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  unsigned int number = major(info.st_rdev);
  return (number >= UNIX98_PTY_MASTER_MAJOR &&
          number < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) ||
         number == PTY_MASTER_MAJOR || number == PTY_SLAVE_MAJOR;
}

// The driver's output queue of an open port, for the drain at its close.
class PortOutputQueue final : public OutputQueue {
 public:
  explicit PortOutputQueue(int fd) : fd_(fd) {}

  bool Pending(size_t* bytes) override {
    int pending = 0;
    if (ioctl(fd_, TIOCOUTQ, &pending) != 0) return false;
    *bytes = pending > 0 ? static_cast<size_t>(pending) : 0;
    return true;
  }
  uint32_t BitsPerSecond() override {
    uint32_t speed = 0;
    uint32_t input_speed = 0;
    return GetLineSpeed(fd_, &speed, &input_speed) ? speed : 0;
  }
  bool Wait(int milliseconds) override {
    // No events asked for: poll() reports only a hang-up or an error.
    pollfd watching{fd_, 0, 0};
    int ready = poll(&watching, 1, milliseconds);
    if (ready < 0) return LastCallError() == CallError::kInterrupted;
    return ready == 0 || (watching.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
  }
  bool StopAsked() override { return PendingStopSignal() != 0; }
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
  }

 private:
  int fd_;
};

}  // namespace

CallError LastCallError() {
  switch (errno) {
    case EINTR:
      return CallError::kInterrupted;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return CallError::kNotReady;
    case EINVAL:
    case ENOTTY:
    case ENOTSUP:
      return CallError::kNotSupported;
    default:
      return CallError::kFailed;
  }
}

PosixSerialPort::PosixSerialPort(UniqueFd fd, bool exclusive_set)
    : fd_(std::move(fd)),
      exclusive_set_(exclusive_set),
      queue_tells_(!IsPseudoTerminal(fd_.get())) {}

bool PosixSerialPort::Setup(size_t receive_queue, size_t transmit_queue) {
  (void)receive_queue;
  if (!fd_.valid()) return false;
  if (!isatty(fd_.get())) {
    last_error_ = "not a terminal device";
    return false;
  }
  transmit_queue_ = transmit_queue;
  return true;
}

bool PosixSerialPort::GetState() {
  if (!fd_.valid()) return false;
  if (tcgetattr(fd_.get(), &original_) != 0) return NoteFailure();
  have_original_ = true;
  return true;
}

bool PosixSerialPort::SetTimeouts(int read_timeout_ms, int write_timeout_ms) {
  if (!fd_.valid() || read_timeout_ms < 0 || write_timeout_ms < 0) return false;
  read_timeout_ms_ = read_timeout_ms;
  write_timeout_ms_ = write_timeout_ms;
  return true;
}

bool PosixSerialPort::NoteFailure() {
  last_error_ = std::strerror(errno);
  return false;
}

bool PosixSerialPort::BuildState(const std::string& text) {
  if (!fd_.valid() || !have_original_) return false;
  CommDefinition definition;
  build_fault_ = DefinitionFault{};
  if (!ParseCommDefinition(text, &definition, &build_fault_)) {
    last_error_ = "the definition item \"" + build_fault_.text + "\" does not parse";
    return false;
  }
  built_ = MapDefinition(original_, definition);
  have_built_ = true;
  return true;
}

bool PosixSerialPort::SetState() {
  if (!fd_.valid() || !have_built_) return false;
  if (built_.asks_unsupported) {
    last_error_ = "the definition asks for what this port cannot do";
    return false;
  }
  const std::optional<uint32_t>& speed = built_.speed;
  if (speed && *speed == 0) {  // speed 0 would hang the line up
    last_error_ = "speed 0 is no speed";
    return false;
  }
  termios settings = built_.settings;
  std::optional<speed_t> constant;
  if (speed) constant = SpeedConstant(*speed);
  if (constant) {
    cfsetispeed(&settings, *constant);
    cfsetospeed(&settings, *constant);
  }
  int result;
  do {
    result = tcsetattr(fd_.get(), TCSANOW, &settings);
  } while (result != 0 && LastCallError() == CallError::kInterrupted);
  if (result != 0) return NoteFailure();
  state_set_ = true;
  if (speed) {
    if (!constant && !SetLineSpeed(fd_.get(), *speed)) return NoteFailure();
    uint32_t output_speed = 0;
    uint32_t input_speed = 0;
    if (!GetLineSpeed(fd_.get(), &output_speed, &input_speed)) return NoteFailure();
    if (!SpeedMatches(*speed, output_speed, input_speed)) {
      last_error_ = "the driver does not take " + std::to_string(*speed) + " baud";
      return false;
    }
  }
  auto set_line = [this](int line, bool up) {
    if (ioctl(fd_.get(), up ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
    return LastCallError() == CallError::kNotSupported;
  };
  if (built_.dtr_up && !set_line(TIOCM_DTR, *built_.dtr_up)) return NoteFailure();
  if (built_.rts_up && !set_line(TIOCM_RTS, *built_.rts_up)) return NoteFailure();
  return true;
}

std::string PosixSerialPort::LineSettings() {
  termios now{};
  uint32_t output_speed = 0;
  uint32_t input_speed = 0;
  if (!fd_.valid() || tcgetattr(fd_.get(), &now) != 0 ||
      !GetLineSpeed(fd_.get(), &output_speed, &input_speed)) {
    return std::string();
  }
  return DescribeTermios(now, output_speed);
}

ReadResult PosixSerialPort::ReadAttempt(uint8_t* byte, int timeout_ms) {
  if (!fd_.valid()) return ReadResult::kFailed;
  if (timeout_ms < 0) timeout_ms = read_timeout_ms_;
  if (timeout_ms == 0) return Look(byte);
  if (last_read_found_ && PendingStopSignal() == 0) {
    // While bytes stream in, a read finds the next ones without a poll
    // first; only when it finds none does the wait begin.
    ReadResult result = TakeArrived(byte);
    if (result != ReadResult::kNothing) return result;
  }
  arrivals_.Watch(fd_.get(), false);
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
    pollfd waiting[2] = {{fd_.get(), POLLIN, 0}, {stop, POLLIN, 0}};
    int ready = poll(waiting, stop < 0 ? 1 : 2, wait);
    if (ready < 0) {
      if (LastCallError() == CallError::kInterrupted) continue;
      return ReadResult::kFailed;
    }
    if (waiting[0].revents == 0) {
      if (!no_limit && MillisecondsUntil(deadline) == 0) return ReadResult::kNothing;
      continue;  // a stop request, or a slice that ended
    }
    if ((waiting[0].revents & POLLIN) == 0) {  // hang-up, error
      last_error_ = "the device hung up";
      return ReadResult::kFailed;
    }
    return TakeArrived(byte);
  }
}

ReadResult PosixSerialPort::Look(uint8_t* byte) {
  // After a read that found bytes the driver is asked at once, the watch
  // left as it is: while bytes stream in, looks and waits alike read.
  if (!last_read_found_ && arrivals_.Watch(fd_.get(), true) && !arrivals_.LookNeedsRead()) {
    return ReadResult::kNothing;
  }
  // The port does not block: a read finds nothing (EAGAIN), the bytes there,
  // or the hang-up (end of file, EIO).
  ReadResult result = TakeArrived(byte);
  arrivals_.Read(result == ReadResult::kByte);
  return result;
}

ReadResult PosixSerialPort::TakeArrived(uint8_t* byte) {
  for (;;) {
    ssize_t count = read(fd_.get(), received_, sizeof received_);
    last_read_found_ = count > 0;
    if (count > 0) {
      Hold(received_ + 1, received_ + count);
      *byte = received_[0];
      return ReadResult::kByte;
    }
    if (count == 0) {  // a hung-up terminal reads as end of file
      last_error_ = "the device hung up";
      return ReadResult::kFailed;
    }
    switch (LastCallError()) {
      case CallError::kInterrupted:
        continue;
      case CallError::kNotReady:
        return ReadResult::kNothing;
      case CallError::kNotSupported:
      case CallError::kFailed:
        NoteFailure();
        return ReadResult::kFailed;
    }
  }
}

bool PosixSerialPort::Write(std::string_view text, size_t* written) {
  *written = 0;
  if (!fd_.valid()) return false;
  if (text.empty()) return true;
  // Most writes go at once, and need no clock: the bound starts when the
  // driver first takes less than all.
  ssize_t count;
  do {
    count = write(fd_.get(), text.data(), text.size());
  } while (count < 0 && LastCallError() == CallError::kInterrupted);
  if (count < 0 && LastCallError() != CallError::kNotReady) return NoteFailure();
  if (count > 0) *written = static_cast<size_t>(count);
  Clock::time_point deadline = Clock::time_point::max();
  auto bound = [&]() {
    if (deadline == Clock::time_point::max()) {
      deadline = Clock::now() + std::chrono::milliseconds(write_timeout_ms_);
    }
    return deadline;
  };
  // While the driver takes no more, wait for room until the bound ends, in
  // slices that look for a stop signal; what has not gone then is left to the
  // caller. A device that has gone away fails the write at once.
  while (*written < text.size()) {
    Clock::time_point slice_end =
        std::min(bound(), Clock::now() + std::chrono::milliseconds(kStopCheckMs));
    size_t went = 0;
    bool complete = WriteAll(fd_.get(), text.substr(*written), slice_end, &went);
    int error = errno;
    *written += went;
    if (complete) break;
    if (error != ETIMEDOUT) {
      errno = error;
      return NoteFailure();
    }
    if (Clock::now() >= deadline || PendingStopSignal() != 0) return true;
  }
  // Looking at the driver's queue costs a system call; small writes look
  // only every kQueueCheckStride bytes, so the queue holds at most that much
  // beyond its size.
  if (!queue_tells_) return true;
  unchecked_ += text.size();
  if (unchecked_ < kQueueCheckStride) return true;
  unchecked_ = 0;
  return WaitForOutputQueue(transmit_queue_, bound(), true);
}

bool PosixSerialPort::WaitWatchingLine(int milliseconds) {
  if (!fd_.valid()) return false;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  const int stop = StopWakeDescriptor();
  for (;;) {
    if (PendingStopSignal() != 0) return true;
    int left = MillisecondsUntil(deadline);
    if (left == 0) return true;
    // No events asked for on the port: poll() reports only a hang-up or an
    // error there, and nothing is read from the line.
    pollfd watching[2] = {{fd_.get(), 0, 0}, {stop, POLLIN, 0}};
    int ready = poll(watching, stop < 0 ? 1 : 2, stop < 0 ? std::min(left, kStopCheckMs) : left);
    if (ready < 0 && LastCallError() != CallError::kInterrupted) return false;
    if (ready > 0 && (watching[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
}

bool PosixSerialPort::WaitForOutputQueue(size_t allowance, Clock::time_point deadline,
                                         bool until_stop) {
  for (;;) {
    if (until_stop && PendingStopSignal() != 0) return true;
    int pending = 0;
    if (ioctl(fd_.get(), TIOCOUTQ, &pending) != 0) return true;  // cannot tell: no wait
    if (pending <= 0 || static_cast<size_t>(pending) <= allowance) return true;
    int left = MillisecondsUntil(deadline);
    if (left == 0) return true;
    // Wait about as long as the excess takes to go out (10 bits a byte at the
    // speed in use), watching for a hang-up meanwhile.
    uint32_t speed = 0;
    uint32_t input_speed = 0;
    int wait_ms = std::min(left, kStopCheckMs);
    if (GetLineSpeed(fd_.get(), &speed, &input_speed) && speed > 0) {
      uint64_t excess = static_cast<uint64_t>(pending) - allowance;
      wait_ms = static_cast<int>(
          std::min<uint64_t>(static_cast<uint64_t>(wait_ms), excess * 10000 / speed + 1));
    }
    pollfd watching{fd_.get(), 0, 0};
    int ready = poll(&watching, 1, wait_ms);
    if (ready < 0 && LastCallError() != CallError::kInterrupted) return false;
    if (ready > 0 && (watching.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
}

void PosixSerialPort::Close() {
  if (!fd_.valid()) return;
  int fd = fd_.get();
  if (have_original_) {
    if (state_set_) {
      // Let what was sent go out at the speed it was sent with, the whole
      // queue (a goodbye behind a full queue on a slow line included); only
      // what a line holds back beyond that time, or a stop signal, leaves
      // bytes to drop, so that close never hangs. (Only the driver's own
      // queue is flushed: on a pty a flush would also throw away what the far
      // end has not read yet.)
      PortOutputQueue queue(fd);
      DrainOutput(queue);
      int pending = 0;
      if (ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0) tcflush(fd, TCOFLUSH);
    }
    tcsetattr(fd, TCSANOW, &original_);
  }
  if (exclusive_set_) ioctl(fd, TIOCNXCL);
  DropHeld();
  flock(fd, LOCK_UN);
  fd_.Reset();
}

std::unique_ptr<SerialPort> OpenPosixSerialPort(const std::string& device_path,
                                                std::string* reason) {
  constexpr char kHeld[] = "held by another program";
  auto fail = [reason](const char* why) -> std::unique_ptr<SerialPort> {
    if (reason != nullptr) *reason = why;
    return nullptr;
  };
  int raw_fd;
  do {
    raw_fd = open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (raw_fd < 0 && LastCallError() == CallError::kInterrupted);
  // Another holder's TIOCEXCL refuses the open itself with EBUSY.
  if (raw_fd < 0) return fail(errno == EBUSY ? kHeld : std::strerror(errno));
  return AdoptPosixSerialPort(UniqueFd(raw_fd), reason);
}

std::unique_ptr<SerialPort> AdoptPosixSerialPort(UniqueFd fd, std::string* reason) {
  constexpr char kHeld[] = "held by another program";
  auto fail = [reason](const char* why) -> std::unique_ptr<SerialPort> {
    if (reason != nullptr) *reason = why;
    return nullptr;
  };
  bool terminal = isatty(fd.get());
#ifdef TIOCGEXCL
  // Another holder's TIOCEXCL refuses a second open, except to root.
  int held = 0;
  if (terminal && ioctl(fd.get(), TIOCGEXCL, &held) == 0 && held != 0) return fail(kHeld);
#endif
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return fail(errno == EWOULDBLOCK ? kHeld : std::strerror(errno));
  }
  bool exclusive_set = terminal && ioctl(fd.get(), TIOCEXCL) == 0;
  return std::make_unique<PosixSerialPort>(std::move(fd), exclusive_set);
}

}  // namespace quaylink
