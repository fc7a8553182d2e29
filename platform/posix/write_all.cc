/*
 * Sends a text through one loop of write() and poll() that both WriteAll() overloads share:
 * without a deadline poll() waits endlessly, with one it gets what MillisecondsUntil() has left.
 * write() is tried first, and poll() runs only after it has found no room. A deadline that has
 * passed therefore stops the loop only at that point; bytes the descriptor still takes go out.
 */
#include "platform/posix/write_all.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quaylink {
namespace {

bool NotReady(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

bool WriteUntil(int fd, std::string_view bytes, std::optional<SteadyTime> deadline,
                size_t* written) {
  size_t sent = 0;
  // Each return goes through here, so the count is stored on failure too; errno is set last.
  auto done = [&](bool complete, int error) {
    if (written != nullptr) *written = sent;
    if (!complete) errno = error;
    return complete;
  };
  while (sent < bytes.size()) {
    ssize_t count = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (count > 0) {
      sent += static_cast<size_t>(count);
      continue;
    }
    if (count == 0) return done(false, ENOSPC);
    if (errno == EINTR) continue;
    if (!NotReady(errno)) return done(false, errno);
    // The descriptor takes no more for now: wait for room.
    int timeout_ms = -1;
    if (deadline) {
      timeout_ms = MillisecondsUntil(*deadline);
      if (timeout_ms == 0) return done(false, ETIMEDOUT);
    }
    pollfd waiting{fd, POLLOUT, 0};
    int ready = poll(&waiting, 1, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return done(false, errno);
    }
    if (ready == 0) return done(false, ETIMEDOUT);
    if (waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) return done(false, EIO);
  }
  return done(true, 0);
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, size_t* written) {
  return WriteUntil(fd, bytes, std::nullopt, written);
}

bool WriteAll(int fd, std::string_view bytes, SteadyTime deadline, size_t* written) {
  return WriteUntil(fd, bytes, deadline, written);
}

int MillisecondsUntil(SteadyTime deadline) {
  // Rounding up turns 0.3 ms left into a wait of 1, since 0 tells the loop that the deadline has
  // passed.
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
          .count();
  return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT32_MAX));
}

}  // namespace quaylink
