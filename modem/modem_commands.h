// The six standard-protocol commands, present when the settings turn them
// on ([General] Protocols=1): SZ, SB and SX send from the PC by ZMODEM,
// YMODEM and XMODEM; RZ, RB and RX receive into the current directory.
// Each word is matched alone or followed by a blank and its argument. Each
// handler reads `CommandLine` as the command loop left it.
#ifndef QUAYLINK_TRANSFER_MODEM_COMMANDS_H_
#define QUAYLINK_TRANSFER_MODEM_COMMANDS_H_

#include <string_view>

#include "core/server_state.h"

namespace quaylink {

inline constexpr std::string_view kSzWord = "sz";
inline constexpr std::string_view kSbWord = "sb";
inline constexpr std::string_view kSxWord = "sx";
inline constexpr std::string_view kRzWord = "rz";
inline constexpr std::string_view kRbWord = "rb";
inline constexpr std::string_view kRxWord = "rx";

// SZ PATTERN: the files a name or a "*"/"?" pattern names, by ZMODEM.
void SendByZmodem(ServerState& state);
// SB PATTERN: the same by YMODEM batch.
void SendByYmodem(ServerState& state);
// SX NAME: one file by XMODEM.
void SendByXmodem(ServerState& state);
// RZ: a ZMODEM batch into the current directory.
void ReceiveByZmodem(ServerState& state);
// RB: a YMODEM batch into the current directory.
void ReceiveByYmodem(ServerState& state);
// RX NAME: one file by XMODEM, stored as NAME.
void ReceiveByXmodem(ServerState& state);

}  // namespace quaylink

#endif  // QUAYLINK_TRANSFER_MODEM_COMMANDS_H_
