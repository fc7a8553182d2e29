// YMODEM batch, both directions, on XMODEM's block layer
// (modem/xmodem.h): before each file a block 0 with its name, length
// and last-write time; after the last, a block 0 with no name. Data go in
// 1024-byte blocks (128 for a short rest) with CRC-16.
#ifndef QUAYLINK_MODEM_YMODEM_H_
#define QUAYLINK_MODEM_YMODEM_H_

#include <string_view>
#include <vector>

#include "core/server_state.h"
#include "protocol/protocol_files.h"

namespace quaylink::modem {

// SB: sends `files` as a batch; the batch ends early on a cancel or the
// idle bound.
void SendYmodemBatch(ServerState& state, std::string_view word,
                     const std::vector<protocol::SendItem>& files);

// RB: receives a batch into the current directory. A file that is refused
// has its blocks read and dropped.
void ReceiveYmodemBatch(ServerState& state, std::string_view word);

}  // namespace quaylink::modem

#endif  // QUAYLINK_MODEM_YMODEM_H_
