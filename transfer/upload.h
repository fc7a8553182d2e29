// UPLOAD: receives one file from the remote computer in the transfer format
// (transfer/format.h), with the PC as file receiver, and stores it under the
// name its frame carries.
#ifndef QUAYLINK_TRANSFER_UPLOAD_H_
#define QUAYLINK_TRANSFER_UPLOAD_H_

#include <cstddef>
#include <string_view>

#include "core/server_state.h"

namespace quaylink::transfer {

inline constexpr std::string_view kUploadWord = "upload";

// UPLOAD: says it waits, then receives passes until one file has reached its
// file end. Empties `CommandLine` when it ends.
void ReceiveUpload(ServerState& state);

// At most this many bytes of a received name are kept; a longer name is
// refused (no file is created) and its frame's data are read and dropped.
inline constexpr size_t kUploadNameCap = 4096;

// Received bytes wait in a buffer of this size at most, and only while more
// bytes are already waiting on the link: before any read that would wait, and
// at file end before the XOFF that precedes the close, the buffer goes to the
// file, so a link failure leaves every received byte in it.
inline constexpr size_t kUploadWriteBlock = 4096;

}  // namespace quaylink::transfer

#endif  // QUAYLINK_TRANSFER_UPLOAD_H_
