/*
 * Keeps the first stop request in one atomic integer, where 0 means none.
 */
#include "platform/stop_request.h"

#include <atomic>

namespace quaylink {
namespace {

std::atomic<int> requested_signal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the stop flag is set from signal handlers and other threads");

}  // namespace

void NoteStopRequest(int signal) {
  int none = 0;
  // Swaps only while the flag is 0: SIGTERM, then SIGINT, leaves SIGTERM.
  requested_signal.compare_exchange_strong(none, signal);
}

int StopRequestSignal() {
  return requested_signal.load();
}

}  // namespace quaylink
