/*
 * Tests WriteAll() against real pipes whose write end is non-blocking, so that a full pipe gives
 * EAGAIN. One case drains the pipe from a second thread, one leaves it full until a deadline
 * passes, and one uses an invalid descriptor. Each checks the reported byte count as well as the
 * result.
 */
#include "platform/posix/write_all.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/posix/unique_fd.h"

namespace quaylink {
namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

// Only the write end is made non-blocking; the read end still blocks, so the reader thread waits
// for data instead of stopping at EAGAIN.
Pipe NonBlockingPipe() {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  EXPECT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The i / 251 term shifts the sequence, which would otherwise repeat every 256 bytes: byte 0 is
  // 0 but byte 256 is 1. A lost or swapped block therefore shows up.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Far more than a pipe holds: the writer meets EAGAIN and short writes, and
// waits for room while a reader drains the pipe.
TEST(WriteAll, WaitsForRoomAndWritesEveryByteInOrder) {
  Pipe p = NonBlockingPipe();
  const std::string bytes = Pattern(1 << 20);
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    ssize_t got;
    while ((got = read(p.read_end.get(), buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<size_t>(got));
    }
  });
  size_t written = 0;
  bool complete = WriteAll(p.write_end.get(), bytes, &written);
  // Closing the only write end gives the reader its end of file; without it the join would never
  // return.
  p.write_end.Reset();
  reader.join();
  EXPECT_TRUE(complete);
  EXPECT_EQ(written, bytes.size());
  EXPECT_TRUE(received == bytes);
}

TEST(WriteAll, DeadlineEndsTheWaitAndCountsWhatWent) {
  Pipe p = NonBlockingPipe();
  const std::string bytes = Pattern(1 << 20);
  size_t written = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  EXPECT_FALSE(WriteAll(p.write_end.get(), bytes, deadline, &written));
  EXPECT_EQ(errno, ETIMEDOUT);
  // What the pipe took is all in it.
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, bytes.size());
  // Room for one byte more than was counted, so a surplus byte in the pipe would make the read
  // count differ.
  std::string received(written + 1, '\0');
  EXPECT_EQ(read(p.read_end.get(), received.data(), received.size()),
            static_cast<ssize_t>(written));
}

TEST(WriteAll, FailedWriteKeepsItsError) {
  // Starts at a wrong value to show that the count is set on failure too.
  size_t written = 99;
  EXPECT_FALSE(WriteAll(-1, "x", &written));
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(WriteAll(-1, ""));  // nothing to write, nothing written
}

}  // namespace
}  // namespace quaylink
