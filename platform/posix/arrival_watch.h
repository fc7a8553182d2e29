// Looks without waiting on a serial port, told by SIGIO when to ask the
// driver. Looks come many times a second in a transfer (DOWNLOAD's polls with
// Polltimeout=0); while the port watches arrivals, a look asks the driver only
// after the signal has told of one, after a read that found bytes (the driver
// may hold more than it gave), and at least every kStopCheckMs all the same,
// as a hang-up raises no signal. Waits poll the port and turn the watch off:
// the signal would only interrupt them.
#ifndef QUAYLINK_PLATFORM_POSIX_ARRIVAL_WATCH_H_
#define QUAYLINK_PLATFORM_POSIX_ARRIVAL_WATCH_H_

#include <chrono>

namespace quaylink {

class ArrivalWatch {
 public:
  // Turns the arrival signal of `fd` on or off; true when it is on. When it
  // cannot be turned on it is not tried again: looks then ask the driver
  // each time.
  bool Watch(int fd, bool on);
  // For a look while the signal is on: false when nothing can have arrived
  // since the last read, so the driver need not be asked.
  bool LookNeedsRead();
  // After a look's read: whether it found bytes.
  void Read(bool found) { read_again_ = found; }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr unsigned kLooksPerClock = 32;

  bool watching_ = false;
  bool signal_failed_ = false;
  // The arrivals count at the last read, and when a look asks the driver
  // next even without an arrival.
  int seen_ = 0;
  bool read_again_ = false;
  unsigned quiet_looks_ = 0;
  Clock::time_point next_check_{};
};

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_ARRIVAL_WATCH_H_
