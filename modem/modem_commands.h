// The six standard-protocol commands, present when the settings turn them
// on ([General] Protocols=1): SZ, SB and SX send from the PC by ZMODEM,
// YMODEM and XMODEM; RZ, RB and RX receive into the current directory.
// Each word is matched alone or followed by a blank and its argument. Each
// handler reads `CommandLine` as the command loop left it.
#ifndef QUAYLINK_MODEM_MODEM_COMMANDS_H_
#define QUAYLINK_MODEM_MODEM_COMMANDS_H_

#include <string_view>

#include "core/server_state.h"

namespace quaylink::modem {

inline constexpr std::string_view kSzWord = "sz";
inline constexpr std::string_view kSbWord = "sb";
inline constexpr std::string_view kSxWord = "sx";
inline constexpr std::string_view kRzWord = "rz";
inline constexpr std::string_view kRbWord = "rb";
inline constexpr std::string_view kRxWord = "rx";

// SZ PATTERN: the files a name or a "*"/"?" pattern names, by ZMODEM.
void SzCommand(ServerState& state);
// SB PATTERN: the same by YMODEM batch.
void SbCommand(ServerState& state);
// SX NAME: one file by XMODEM.
void SxCommand(ServerState& state);
// RZ: a ZMODEM batch into the current directory.
void RzCommand(ServerState& state);
// RB: a YMODEM batch into the current directory.
void RbCommand(ServerState& state);
// RX NAME: one file by XMODEM, stored as NAME.
void RxCommand(ServerState& state);

}  // namespace quaylink::modem

#endif  // QUAYLINK_MODEM_MODEM_COMMANDS_H_
