#include "platform/posix/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/major.h>
#include <poll.h>
#include <signal.h>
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

#include "platform/posix/comm_definition.h"
#include "platform/posix/line_speed.h"
#include "platform/posix/output_drain.h"
#include "platform/posix/speed_constants.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_all.h"

namespace quaylink {
namespace {

using Clock = std::chrono::steady_clock;

// Small writes look at the driver's queue only once every this many bytes.
constexpr size_t kQueueCheckStride = 64;

// Counted by SIGIO: bytes have arrived on a port that watches arrivals. The
// signal does not tell which port; each port keeps the count it last saw, so
// one port's arrivals only make another ask its driver once more.
volatile sig_atomic_t arrivals = 0;

extern "C" void NoteArrival(int) {
  arrivals = (arrivals + 1) & 0x3fffffff;
}

// True for either side of a pseudo-terminal (Linux's device numbers).
bool IsPseudoTerminal(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  unsigned int number = major(info.st_rdev);
  return (number >= UNIX98_PTY_MASTER_MAJOR &&
          number < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) ||
         number == PTY_MASTER_MAJOR || number == PTY_SLAVE_MAJOR;
}

// What a failed system call means for the port: try again at once, wait for
// the device to be ready, the device has no such function (a modem-line
// request on a pty), or the port has failed. The one place where errno values
// are read; callers take anything they do not expect as a failure.
enum class CallError { kInterrupted, kNotReady, kNotSupported, kFailed };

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

// True when the driver's speed is the asked one, give or take what a UART
// divisor may miss by (2%). Zero input speed means "as the output".
bool SpeedMatches(uint32_t wanted, uint32_t output_speed, uint32_t input_speed) {
  auto near = [wanted](uint32_t actual) {
    uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
    return difference * 50 <= wanted;
  };
  return near(output_speed) && (input_speed == 0 || near(input_speed));
}

// Turns off everything the terminal driver does to the bytes, and its own
// flow control; CLOCAL and CREAD on; HUPCL, the character size, parity and
// speed stay as they are.
void MakeRaw(termios* settings) {
  settings->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF | IXANY | INPCK);
#ifdef IUCLC
  settings->c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
#ifdef IMAXBEL
  settings->c_iflag &= ~static_cast<tcflag_t>(IMAXBEL);
#endif
  settings->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings->c_lflag &=
      ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | TOSTOP);
#ifdef CRTSCTS
  settings->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  settings->c_cflag |= CLOCAL | CREAD;
  // One byte makes a read complete, so a read of nothing is EAGAIN and a
  // read of 0 bytes means the line has hung up.
  settings->c_cc[VMIN] = 1;
  settings->c_cc[VTIME] = 0;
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

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(UniqueFd fd, bool exclusive_set)
      : fd_(std::move(fd)),
        exclusive_set_(exclusive_set),
        queue_tells_(!IsPseudoTerminal(fd_.get())) {}
  ~PosixSerialPort() override { Close(); }

  bool Setup(size_t receive_queue, size_t transmit_queue) override {
    (void)receive_queue;
    if (!fd_.valid()) return false;
    if (!isatty(fd_.get())) {
      last_error_ = "not a terminal device";
      return false;
    }
    transmit_queue_ = transmit_queue;
    return true;
  }

  bool GetState() override {
    if (!fd_.valid()) return false;
    if (tcgetattr(fd_.get(), &original_) != 0) return NoteFailure();
    have_original_ = true;
    return true;
  }

  bool BuildState(const std::string& definition) override;
  bool SetState() override;

  bool SetTimeouts(int read_timeout_ms, int write_timeout_ms) override {
    if (!fd_.valid() || read_timeout_ms < 0 || write_timeout_ms < 0) return false;
    read_timeout_ms_ = read_timeout_ms;
    write_timeout_ms_ = write_timeout_ms;
    return true;
  }

  bool Write(std::string_view text, size_t* written) override;
  bool WaitWatchingLine(int milliseconds) override;
  ReadResult ReadAttempt(uint8_t* byte, int timeout_ms) override;
  void Close() override;
  std::string LastError() const override { return last_error_; }
  std::string LineSettings() override;

 private:
  // Keeps the reason of the failed call that just set errno; false.
  bool NoteFailure() {
    last_error_ = std::strerror(errno);
    return false;
  }

  // Waits until at most `allowance` bytes are pending in the driver, or until
  // `deadline`, or (when `until_stop`) until a stop signal has come. False
  // when the device fails meanwhile.
  bool WaitForOutputQueue(size_t allowance, Clock::time_point deadline, bool until_stop);

  // A read attempt that does not wait.
  ReadResult Look(uint8_t* byte);
  // Reads what the driver holds: the first byte, the rest held.
  ReadResult TakeArrived(uint8_t* byte);
  // Turns the arrival signal (SIGIO) of the port on or off; true when it is
  // on. Only looks without waiting use it, as they come many times a second
  // in a transfer; waits poll the port, and the signal would only interrupt
  // them.
  bool WatchArrivals(bool on);

  UniqueFd fd_;
  bool exclusive_set_ = false;
  // The driver's queue tells how much is pending: not on a pseudo-terminal,
  // whose queue always reads empty.
  bool queue_tells_ = true;
  bool watching_arrivals_ = false;
  bool arrival_signal_failed_ = false;
  // The arrivals count at the last read, and when a look asks the driver
  // next even without an arrival.
  int arrivals_seen_ = 0;
  bool read_again_ = false;
  unsigned quiet_looks_ = 0;
  static constexpr unsigned kLooksPerClock = 32;
  Clock::time_point next_check_{};
  size_t transmit_queue_ = 256;
  // Bytes written since the driver's queue was last looked at.
  size_t unchecked_ = 0;
  int read_timeout_ms_ = 100;
  int write_timeout_ms_ = 1000;

  bool have_original_ = false;
  termios original_{};

  // What BuildState() made and SetState() writes.
  bool have_built_ = false;
  termios built_{};
  std::optional<uint32_t> speed_;
  std::optional<bool> dtr_up_;
  std::optional<bool> rts_up_;
  bool asks_unsupported_ = false;
  bool state_set_ = false;
  std::string last_error_;

  // The last burst taken from the driver in one read, held for Read() to
  // deliver, so that a stream of bytes costs one system call per burst
  // instead of two per byte.
  uint8_t received_[4096];
};

bool PosixSerialPort::BuildState(const std::string& text) {
  if (!fd_.valid() || !have_original_) return false;
  CommDefinition definition;
  std::string bad_item;
  if (!ParseCommDefinition(text, &definition, &bad_item)) {
    last_error_ = "\"" + bad_item + "\"";
    return false;
  }

  termios settings = original_;
  MakeRaw(&settings);
  asks_unsupported_ = false;
  speed_ = definition.baud;
  if (definition.parity) {
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
#ifdef CMSPAR
    settings.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    switch (*definition.parity) {
      case Parity::kNone:
        break;
      case Parity::kEven:
        settings.c_cflag |= PARENB;
        break;
      case Parity::kOdd:
        settings.c_cflag |= PARENB | PARODD;
        break;
      case Parity::kMark:
      case Parity::kSpace:
#ifdef CMSPAR
        settings.c_cflag |= PARENB | CMSPAR;
        if (*definition.parity == Parity::kMark) settings.c_cflag |= PARODD;
#else
        asks_unsupported_ = true;
#endif
        break;
    }
  }
  if (definition.data_bits) {
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag |= kSizes[*definition.data_bits - 5];
  }
  if (definition.stop_bits) {
    if (*definition.stop_bits == StopBits::kOne) {
      settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    } else {
      // A UART sends 1.5 stop bits for "two" when the character has 5 bits.
      settings.c_cflag |= CSTOPB;
    }
  }
  // So 1.5 goes only with 5 data bits, and 2 only with more.
  if (definition.stop_bits && *definition.stop_bits != StopBits::kOne &&
      (*definition.stop_bits == StopBits::kOnePointFive) != ((settings.c_cflag & CSIZE) == CS5)) {
    asks_unsupported_ = true;
  }
  if (definition.xon.value_or(false)) settings.c_iflag |= IXON | IXOFF;
  bool hardware_flow =
      definition.out_cts.value_or(false) || definition.rts == LineControl::kHandshake;
  if (hardware_flow) {
#ifdef CRTSCTS
    settings.c_cflag |= CRTSCTS;
#else
    asks_unsupported_ = true;
#endif
  }
  if (definition.out_dsr.value_or(false) || definition.in_dsr.value_or(false) ||
      definition.dtr == LineControl::kHandshake || definition.rts == LineControl::kToggle) {
    asks_unsupported_ = true;
  }
  dtr_up_.reset();
  rts_up_.reset();
  if (definition.dtr == LineControl::kOn || definition.dtr == LineControl::kOff) {
    dtr_up_ = definition.dtr == LineControl::kOn;
  }
  if (definition.rts == LineControl::kOn || definition.rts == LineControl::kOff) {
    rts_up_ = definition.rts == LineControl::kOn;
  }
  built_ = settings;
  have_built_ = true;
  return true;
}

bool PosixSerialPort::SetState() {
  if (!fd_.valid() || !have_built_) return false;
  if (asks_unsupported_) {
    last_error_ = "the definition asks for what this port cannot do";
    return false;
  }
  if (speed_ && *speed_ == 0) {  // speed 0 would hang the line up
    last_error_ = "speed 0 is no speed";
    return false;
  }
  termios settings = built_;
  std::optional<speed_t> constant;
  if (speed_) constant = SpeedConstant(*speed_);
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
  if (speed_) {
    if (!constant && !SetLineSpeed(fd_.get(), *speed_)) return NoteFailure();
    uint32_t output_speed = 0;
    uint32_t input_speed = 0;
    if (!GetLineSpeed(fd_.get(), &output_speed, &input_speed)) return NoteFailure();
    if (!SpeedMatches(*speed_, output_speed, input_speed)) {
      last_error_ = "the driver does not take " + std::to_string(*speed_) + " baud";
      return false;
    }
  }
  auto set_line = [this](int line, bool up) {
    if (ioctl(fd_.get(), up ? TIOCMBIS : TIOCMBIC, &line) == 0) return true;
    return LastCallError() == CallError::kNotSupported;
  };
  if (dtr_up_ && !set_line(TIOCM_DTR, *dtr_up_)) return NoteFailure();
  if (rts_up_ && !set_line(TIOCM_RTS, *rts_up_)) return NoteFailure();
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
  tcflag_t size = now.c_cflag & CSIZE;
  int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  const char* parity = "no parity";
  if (now.c_cflag & PARENB) {
    parity = (now.c_cflag & PARODD) ? "odd parity" : "even parity";
#ifdef CMSPAR
    if (now.c_cflag & CMSPAR) parity = (now.c_cflag & PARODD) ? "mark parity" : "space parity";
#endif
  }
  const char* stop =
      (now.c_cflag & CSTOPB) ? (bits == 5 ? "1.5 stop bits" : "2 stop bits") : "1 stop bit";
  std::string text = std::to_string(output_speed) + " baud, " + std::to_string(bits) +
                     " data bits, " + parity + ", " + stop;
  if (now.c_iflag & IXON) text += ", XON/XOFF by the driver";
#ifdef CRTSCTS
  if (now.c_cflag & CRTSCTS) text += ", RTS/CTS by the driver";
#endif
  return text;
}

ReadResult PosixSerialPort::ReadAttempt(uint8_t* byte, int timeout_ms) {
  if (!fd_.valid()) return ReadResult::kFailed;
  if (timeout_ms < 0) timeout_ms = read_timeout_ms_;
  if (timeout_ms == 0) return Look(byte);
  WatchArrivals(false);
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
  if (WatchArrivals(true)) {
    // Nothing has arrived since a read last found the driver empty: no call
    // is needed to tell. A hang-up raises no signal, so the driver is asked
    // at least every kStopCheckMs all the same.
    // After a read that found bytes the driver may hold more than it took.
    // The clock is read only every kLooksPerClock quiet looks.
    int count = arrivals;
    if (!read_again_ && count == arrivals_seen_ &&
        (++quiet_looks_ % kLooksPerClock != 0 || Clock::now() < next_check_)) {
      return ReadResult::kNothing;
    }
    next_check_ = Clock::now() + std::chrono::milliseconds(kStopCheckMs);
    // Taken before the read: what arrives after it counts again.
    arrivals_seen_ = count;
  }
  // The port does not block: a read finds nothing (EAGAIN), the bytes there,
  // or the hang-up (end of file, EIO).
  ReadResult result = TakeArrived(byte);
  read_again_ = result == ReadResult::kByte;
  return result;
}

ReadResult PosixSerialPort::TakeArrived(uint8_t* byte) {
  for (;;) {
    ssize_t count = read(fd_.get(), received_, sizeof received_);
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

bool PosixSerialPort::WatchArrivals(bool on) {
  if (on == watching_arrivals_) return on;
  if (on && !arrival_signal_failed_) {
    // The handler first: SIGIO's default action ends the process.
    static const bool handler_set = [] {
      struct sigaction action {};
      action.sa_handler = NoteArrival;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      return sigaction(SIGIO, &action, nullptr) == 0;
    }();
    int flags = fcntl(fd_.get(), F_GETFL);
    if (handler_set && flags >= 0 && fcntl(fd_.get(), F_SETOWN, getpid()) == 0 &&
        fcntl(fd_.get(), F_SETFL, flags | O_ASYNC) == 0) {
      // What came before the signals were on is looked for at the next look.
      arrivals_seen_ = arrivals - 1;
      watching_arrivals_ = true;
      return true;
    }
    arrival_signal_failed_ = true;  // looks then ask the driver each time
    return false;
  }
  if (!on) {
    int flags = fcntl(fd_.get(), F_GETFL);
    if (flags >= 0) fcntl(fd_.get(), F_SETFL, flags & ~O_ASYNC);
    watching_arrivals_ = false;
  }
  return false;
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

}  // namespace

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
