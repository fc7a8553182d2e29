// The serial port class of serial_port.h, for that file and its tests; every
// other user opens one through OpenPosixSerialPort or AdoptPosixSerialPort.
#ifndef QUAYLINK_PLATFORM_POSIX_POSIX_SERIAL_PORT_H_
#define QUAYLINK_PLATFORM_POSIX_POSIX_SERIAL_PORT_H_

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/arrival_watch.h"
#include "platform/posix/termios_settings.h"
#include "platform/posix/unique_fd.h"

namespace quaylink {

// What a failed system call means for the port: try again at once, wait for
// the device to be ready, the device has no such function (a modem-line
// request on a pty), or the port has failed. LastCallError() is the one place
// where errno values are read; callers take anything they do not expect as a
// failure.
enum class CallError { kInterrupted, kNotReady, kNotSupported, kFailed };
CallError LastCallError();

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(UniqueFd fd, bool exclusive_set);
  ~PosixSerialPort() override { Close(); }

  bool Setup(size_t receive_queue, size_t transmit_queue) override;
  bool GetState() override;
  bool BuildState(const std::string& definition) override;
  DefinitionFault BuildFault() const override { return build_fault_; }
  bool SetState() override;
  bool SetTimeouts(int read_timeout_ms, int write_timeout_ms) override;
  bool Write(std::string_view text, size_t* written) override;
  bool WaitWatchingLine(int milliseconds) override;
  ReadResult ReadAttempt(uint8_t* byte, int timeout_ms) override;
  void Close() override;
  std::string LastError() const override { return last_error_; }
  std::string LineSettings() override;

 private:
  using Clock = std::chrono::steady_clock;

  // Keeps the reason of the failed call that just set errno; false.
  bool NoteFailure();

  // Waits until at most `allowance` bytes are pending in the driver, or until
  // `deadline`, or (when `until_stop`) until a stop signal has come. False
  // when the device fails meanwhile.
  bool WaitForOutputQueue(size_t allowance, Clock::time_point deadline, bool until_stop);

  // A read attempt that does not wait.
  ReadResult Look(uint8_t* byte);
  // Reads what the driver holds: the first byte, the rest held.
  ReadResult TakeArrived(uint8_t* byte);

  UniqueFd fd_;
  bool exclusive_set_ = false;
  // The driver's queue tells how much is pending: not on a pseudo-terminal,
  // whose queue always reads empty.
  bool queue_tells_ = true;
  ArrivalWatch arrivals_;
  // The last read from the driver found bytes: it may hold more, and a wait
  // reads before it polls.
  bool last_read_found_ = false;
  size_t transmit_queue_ = 256;
  // Bytes written since the driver's queue was last looked at.
  size_t unchecked_ = 0;
  int read_timeout_ms_ = 100;
  int write_timeout_ms_ = 1000;

  bool have_original_ = false;
  termios original_{};

  // What BuildState() made and SetState() writes.
  bool have_built_ = false;
  TermiosRequest built_;
  DefinitionFault build_fault_;
  bool state_set_ = false;
  std::string last_error_;

  // The last burst taken from the driver in one read, held for Read() to
  // deliver, so that a stream of bytes costs one system call per burst
  // instead of two per byte.
  uint8_t received_[4096];
};

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_POSIX_SERIAL_PORT_H_
