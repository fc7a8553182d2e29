// The clock quaylink-term measures its waits and transfers by, and the
// lengths it reads off it.
#ifndef QUAYLINK_REMOTE_ELAPSED_H_
#define QUAYLINK_REMOTE_ELAPSED_H_

#include <chrono>

namespace quaylink::remote {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

inline int Milliseconds(Clock::duration d) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_ELAPSED_H_
