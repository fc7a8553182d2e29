#include "transfer/modem_commands.h"

#include <string>
#include <vector>

#include "core/command_text.h"
#include "link/link.h"
#include "transfer/modem_files.h"
#include "transfer/reply_texts.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem.h"

namespace quaylink {

namespace {

// The command's argument; empty after "No filename given." went out.
std::string NamedArgument(ServerState& state, std::string_view word) {
  std::string argument = CommandArgument(state.CommandLine, word.size());
  if (argument.empty()) SendText(state, transfer::kNoFilenameGiven);
  return argument;
}

void SendBatch(ServerState& state, std::string_view word,
               void (*protocol)(ServerState&, std::string_view,
                                const std::vector<modem::SendItem>&)) {
  std::string argument = NamedArgument(state, word);
  if (argument.empty()) return;
  std::vector<modem::SendItem> files = modem::FilesToSend(state, word, argument);
  if (files.empty()) {
    SendText(state, transfer::kFileNotFound);
    return;
  }
  protocol(state, word, files);
}

}  // namespace

void SendByZmodem(ServerState& state) {
  SendBatch(state, kSzWord, modem::ZmodemSend);
}

void SendByYmodem(ServerState& state) {
  SendBatch(state, kSbWord, modem::YmodemSend);
}

void SendByXmodem(ServerState& state) {
  std::string argument = NamedArgument(state, kSxWord);
  if (argument.empty()) return;
  if (argument.find_first_of("*?") != std::string::npos ||
      !state.platform.OpenForReading(argument)) {
    modem::LogFile(state, kSxWord, argument, 0, "", "not found");
    SendText(state, transfer::kFileNotFound);
    return;
  }
  modem::XmodemSend(state, kSxWord, argument);
}

void ReceiveByZmodem(ServerState& state) {
  modem::ZmodemReceive(state, kRzWord);
}

void ReceiveByYmodem(ServerState& state) {
  modem::YmodemReceive(state, kRbWord);
}

void ReceiveByXmodem(ServerState& state) {
  std::string argument = NamedArgument(state, kRxWord);
  if (argument.empty()) return;
  std::string name = modem::ReceivedName(argument);
  if (name.empty()) {
    // Nothing starts: the prompt comes back at once.
    modem::LogFile(state, kRxWord, argument, 0, "XMODEM", "refused (the name)");
    return;
  }
  modem::XmodemReceive(state, kRxWord, name);
}

}  // namespace quaylink
