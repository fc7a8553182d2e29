#include "platform/posix/arrival_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/posix/stop_signals.h"

namespace quaylink {
namespace {

// Counted by SIGIO: bytes have arrived on a port that watches arrivals. The
// signal does not tell which port; each port keeps the count it last saw, so
// one port's arrivals only make another ask its driver once more.
volatile sig_atomic_t arrivals = 0;

extern "C" void NoteArrival(int) {
  arrivals = (arrivals + 1) & 0x3fffffff;
}

}  // namespace

bool ArrivalWatch::Watch(int fd, bool on) {
  if (on == watching_) return on;
  if (on && !signal_failed_) {
    // The handler first: SIGIO's default action ends the process.
    static const bool handler_set = [] {
      struct sigaction action {};
      action.sa_handler = NoteArrival;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      return sigaction(SIGIO, &action, nullptr) == 0;
    }();
    int flags = fcntl(fd, F_GETFL);
    if (handler_set && flags >= 0 && fcntl(fd, F_SETOWN, getpid()) == 0 &&
        fcntl(fd, F_SETFL, flags | O_ASYNC) == 0) {
      // What came before the signals were on is looked for at the next look.
      seen_ = arrivals - 1;
      watching_ = true;
      return true;
    }
    signal_failed_ = true;
    return false;
  }
  if (!on) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_ASYNC);
    watching_ = false;
  }
  return false;
}

bool ArrivalWatch::LookNeedsRead() {
  // The clock is read only every kLooksPerClock quiet looks.
  int count = arrivals;
  if (!read_again_ && count == seen_ &&
      (++quiet_looks_ % kLooksPerClock != 0 || Clock::now() < next_check_)) {
    return false;
  }
  next_check_ = Clock::now() + std::chrono::milliseconds(kStopCheckMs);
  // Taken before the read: what arrives after it counts again.
  seen_ = count;
  return true;
}

}  // namespace quaylink
