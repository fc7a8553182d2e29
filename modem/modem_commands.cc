/*
 * Runs the file transfer commands: checks what was typed, then hands over to the XMODEM, YMODEM or
 * ZMODEM engine together with the command word. The sending commands and RX need an argument and
 * return early when it is missing or unusable, while RZ and RB go straight to their engine.
 */
#include "modem/modem_commands.h"

#include <string>
#include <vector>

#include "core/command_text.h"
#include "link/link.h"
#include "modem/xmodem.h"
#include "modem/ymodem.h"
#include "modem/zmodem.h"
#include "protocol/protocol_files.h"
#include "protocol/reply_texts.h"

namespace quaylink::modem {

namespace {

// The command's argument; empty after "No filename given." went out.
std::string NamedArgument(ServerState& state, std::string_view word) {
  std::string argument = CommandArgument(state.CommandLine, word.size());
  if (argument.empty()) SendText(state, protocol::kNoFilenameGiven);
  return argument;
}

void SendBatch(ServerState& state, std::string_view word,
               void (*engine)(ServerState&, std::string_view,
                              const std::vector<protocol::SendItem>&)) {
  std::string argument = NamedArgument(state, word);
  if (argument.empty()) return;
  std::vector<protocol::SendItem> files = protocol::FilesToSend(state, word, argument);
  // The engine starts only with at least one file; an empty list is answered with plain text
  // instead.
  if (files.empty()) {
    SendText(state, protocol::kFileNotFound);
    return;
  }
  engine(state, word, files);
}

}  // namespace

void SzCommand(ServerState& state) {
  SendBatch(state, kSzWord, SendZmodemBatch);
}

void SbCommand(ServerState& state) {
  SendBatch(state, kSbWord, SendYmodemBatch);
}

void SxCommand(ServerState& state) {
  std::string argument = NamedArgument(state, kSxWord);
  if (argument.empty()) return;
  // SX sends a single file, so a pattern such as "*.txt" is turned down before the open is tried.
  // The open is only a test: its result is dropped, and the engine gets the name.
  if (argument.find_first_of("*?") != std::string::npos ||
      !state.platform.OpenForReading(argument)) {
    protocol::LogFile(state, kSxWord, argument, 0, "", "not found");
    SendText(state, protocol::kFileNotFound);
    return;
  }
  SendXmodemFile(state, kSxWord, argument);
}

void RzCommand(ServerState& state) {
  ReceiveZmodemBatch(state, kRzWord);
}

void RbCommand(ServerState& state) {
  ReceiveYmodemBatch(state, kRbWord);
}

void RxCommand(ServerState& state) {
  std::string argument = NamedArgument(state, kRxWord);
  if (argument.empty()) return;
  // The engine receives this converted name, while a refusal is logged with the argument as it was
  // typed.
  std::string name = protocol::StoredName(argument);
  if (name.empty()) {
    // Nothing starts: the prompt comes back at once.
    protocol::LogFile(state, kRxWord, argument, 0, "XMODEM", "refused (the name)");
    return;
  }
  ReceiveXmodemFile(state, kRxWord, name);
}

}  // namespace quaylink::modem
