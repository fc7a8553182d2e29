// DOWNLOAD: sends one file, or every file a pattern with "*" matches, to the
// remote computer in the transfer format (transfer/format.h), with the PC as
// file sender. The command itself is `DownloadFiles` (shell/commands.h).
#ifndef QUAYLINK_TRANSFER_DOWNLOAD_H_
#define QUAYLINK_TRANSFER_DOWNLOAD_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quaylink::transfer {

// Every entry a pattern matches is tried: read-only, hidden, system, volume
// label, directory and archive.
inline constexpr uint32_t kDownloadAttributeMask = 63;
// The wait after the announcement, so the remote user can start the receiver.
inline constexpr int kAnnouncementWaitMs = 15000;
// A poll for pause follows every 16 bytes of escaped data.
inline constexpr int kPollInterval = 16;

// The name a file frame carries for `name`: the part before the first "." cut
// to 12 bytes, then "." and at most 3 bytes after it when there is a "." at
// all. Works on the whole name, a directory part included
// ("sub.dir\notes.txt" gives "sub.dir").
std::string HeaderName(std::string_view name);

}  // namespace quaylink::transfer

#endif  // QUAYLINK_TRANSFER_DOWNLOAD_H_
