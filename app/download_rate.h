// How fast DOWNLOAD can move a file with the settings read: it looks for a
// pause after every 4 file bytes (16 bytes on the line), and a look that finds
// nothing waits the whole poll time-out.
#ifndef QUAYLINK_APP_DOWNLOAD_RATE_H_
#define QUAYLINK_APP_DOWNLOAD_RATE_H_

#include <cstdint>
#include <string>

namespace quaylink {

// File bytes a second: 4 per poll time-out, and no more than the line carries
// (4 file bytes are 16 line bytes of 10 bits, the line sending while the
// server waits). 0 for a poll time-out of 0: the line alone sets the pace.
int64_t DownloadBytesPerSecond(int poll_timeout_ms, int32_t speed);

// "DOWNLOAD moves about N bytes a second; Polltimeout=0 is the setting for a
// fast line" for a poll time-out of 50 ms or more; empty below.
std::string SlowDownloadNote(int poll_timeout_ms, int32_t speed);

}  // namespace quaylink

#endif  // QUAYLINK_APP_DOWNLOAD_RATE_H_
