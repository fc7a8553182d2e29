#include "app/download_rate.h"

#include <gtest/gtest.h>

namespace quaylink {
namespace {

TEST(DownloadRate, FourFileBytesEachPollTimeoutAtMostWhatTheLineCarries) {
  struct Case {
    int poll_timeout;
    int32_t speed;
    int64_t bytes;
  } cases[] = {
      {100, 2400, 40},    // 2000 bytes in 50 s
      {100, 115200, 40},  // the polls set the pace, not the line
      {100, 1200, 30},    // 16 line bytes of 10 bits take 133 ms
      {50, 9600, 80},    {1000, 9600, 4},
      {100, -5, 40},  // a speed the port refuses: the polls alone
      {0, 9600, 0},   // no waiting: the line alone
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadBytesPerSecond(c.poll_timeout, c.speed), c.bytes)
        << c.poll_timeout << " ms at " << c.speed;
  }
}

TEST(DownloadRate, NoteFromFiftyMilliseconds) {
  EXPECT_EQ(SlowDownloadNote(100, 2400),
            "DOWNLOAD moves about 40 bytes a second; Polltimeout=0 is the setting for a fast line");
  EXPECT_EQ(SlowDownloadNote(50, 115200),
            "DOWNLOAD moves about 80 bytes a second; Polltimeout=0 is the setting for a fast line");
  EXPECT_EQ(SlowDownloadNote(49, 115200), "");
  EXPECT_EQ(SlowDownloadNote(0, 2400), "");
}

}  // namespace
}  // namespace quaylink
