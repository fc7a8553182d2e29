// The Kermit commands of [General] Protocols=1: KSEND sends the files a
// name or pattern names, KRECEIVE receives a batch into the current
// directory; "kermit -s PATTERN" and "kermit -r" are their other spellings,
// as a Unix host's Kermit takes them. Each handler reads `CommandLine` as
// the command loop left it.
#ifndef QUAYLINK_KERMIT_KERMIT_COMMANDS_H_
#define QUAYLINK_KERMIT_KERMIT_COMMANDS_H_

#include <string_view>

#include "core/server_state.h"
#include "kermit/kermit_line.h"

namespace quaylink::kermit {

inline constexpr std::string_view kKsendWord = "ksend";
inline constexpr std::string_view kKreceiveWord = "kreceive";
inline constexpr std::string_view kKermitSendWord = "kermit -s";
inline constexpr std::string_view kKermitReceiveWord = "kermit -r";

// KSEND PATTERN (and "kermit -s PATTERN").
void KsendCommand(ServerState& state);
// KRECEIVE (and the line "kermit -r" alone).
void KreceiveCommand(ServerState& state);

// The engines behind them, with the time rules given.
void SendFiles(ServerState& state, std::string_view word, std::string_view argument,
               const Timing& timing);
void ReceiveFiles(ServerState& state, std::string_view word, const Timing& timing);

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_KERMIT_COMMANDS_H_
