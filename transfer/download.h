// DOWNLOAD: sends one file, or every file a pattern with "*" matches, to the
// remote computer in the transfer format (transfer/format.h), with the PC as
// file sender.
#ifndef QUAYLINK_TRANSFER_DOWNLOAD_H_
#define QUAYLINK_TRANSFER_DOWNLOAD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/server_state.h"
#include "platform/platform.h"

namespace quaylink::transfer {

inline constexpr std::string_view kDownloadWord = "download";

// DOWNLOAD: the file the argument names, or every entry its pattern matches
// in the pattern's directory, each as one frame; after a pattern's last file
// the batch end. The first file that opens is announced, and sent only after
// the announcement wait. Reads `CommandLine` as the command loop left it (a
// line longer than the word) and empties it when it ends.
void DownloadFiles(ServerState& state);

// A poll for pause follows every 16 bytes of escaped data.
inline constexpr int kPollInterval = 16;

// The name a file frame carries for `name`: the part before the first "." cut
// to 12 bytes, then "." and at most 3 bytes after it when there is a "." at
// all. Works on the whole name, a directory part included
// ("sub.dir\notes.txt" gives "sub.dir").
std::string HeaderName(std::string_view name);

}  // namespace quaylink::transfer

#endif  // QUAYLINK_TRANSFER_DOWNLOAD_H_
