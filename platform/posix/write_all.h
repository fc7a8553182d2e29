// The one write loop of the POSIX code: every byte of a text to a descriptor,
// with or without a deadline.
#ifndef QUAYLINK_PLATFORM_POSIX_WRITE_ALL_H_
#define QUAYLINK_PLATFORM_POSIX_WRITE_ALL_H_

#include <chrono>
#include <cstddef>
#include <string_view>

namespace quaylink {

using SteadyTime = std::chrono::steady_clock::time_point;

// Writes every byte of `bytes` to `fd`, in as many write() calls as it takes:
// again after EINTR, on after a short write. When a non-blocking `fd` takes
// nothing for now (EAGAIN), waits for room with poll(), as long as it takes.
//
// True when every byte went. Else false, with errno telling why:
//  - ENOSPC: write() took nothing and reported no error;
//  - EIO: the descriptor hung up or failed while waited on;
//  - ETIMEDOUT (only with a deadline): the deadline came first;
//  - else that of the failed write() or poll().
// `*written`, when given, is the number of bytes that went, in either case.
bool WriteAll(int fd, std::string_view bytes, size_t* written = nullptr);

// The same, waiting for room only until `deadline`.
bool WriteAll(int fd, std::string_view bytes, SteadyTime deadline, size_t* written = nullptr);

// Milliseconds left until `deadline`, rounded up, never negative: a time-out
// for poll() that waits toward the deadline.
int MillisecondsUntil(SteadyTime deadline);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_WRITE_ALL_H_
