/*
 * Estimates DOWNLOAD's pace from the poll time-out and line speed, and words a note when it is
 * slow.
 */
#include "app/download_rate.h"

#include <algorithm>

namespace quaylink {

int64_t DownloadBytesPerSecond(int poll_timeout_ms, int32_t speed) {
  if (poll_timeout_ms <= 0) return 0;
  int64_t by_polls = 4000 / poll_timeout_ms;
  if (speed <= 0) return by_polls;
  // At 100 ms and speed 1200, 1200 / 40 = 30 wins over 40.
  return std::min<int64_t>(by_polls, speed / 40);
}

std::string SlowDownloadNote(int poll_timeout_ms, int32_t speed) {
  if (poll_timeout_ms < 50) return "";
  return "DOWNLOAD moves about " + std::to_string(DownloadBytesPerSecond(poll_timeout_ms, speed)) +
         " bytes a second; Polltimeout=0 is the setting for a fast line";
}

}  // namespace quaylink
