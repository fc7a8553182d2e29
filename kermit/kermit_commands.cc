#include "kermit/kermit_commands.h"

#include <string>

#include "core/command_text.h"
#include "kermit/receiver.h"
#include "kermit/sender.h"
#include "link/link.h"
#include "protocol/reply_texts.h"

namespace quaylink::kermit {

namespace {

// The word the line was typed with: the log names the command as typed.
std::string_view TypedWord(const ServerState& state, std::string_view word,
                           std::string_view other) {
  std::string_view line = state.CommandLine;
  return line.substr(0, other.size()) == other ? other : word;
}

}  // namespace

void SendFiles(ServerState& state, std::string_view word, std::string_view argument,
               const Timing& timing) {
  std::vector<protocol::SendItem> files = protocol::FilesToSend(state, word, std::string(argument));
  if (files.empty()) {
    SendText(state, protocol::kFileNotFound);
    return;
  }
  KermitLine line(state, timing);
  Sender sender(line, word);
  if (sender.Start()) sender.SendBatch(files, false);
  line.Drain();
}

void ReceiveFiles(ServerState& state, std::string_view word, const Timing& timing) {
  KermitLine line(state, timing);
  Receiver receiver(line, word);
  receiver.Run();
  line.Drain();
}

void KsendCommand(ServerState& state) {
  std::string_view word = TypedWord(state, kKsendWord, kKermitSendWord);
  std::string argument = CommandArgument(state.CommandLine, word.size());
  if (argument.empty()) {
    SendText(state, protocol::kNoFilenameGiven);
    return;
  }
  SendFiles(state, word, argument, Timing{});
}

void KreceiveCommand(ServerState& state) {
  std::string_view word = TypedWord(state, kKreceiveWord, kKermitReceiveWord);
  // "kermit -r" is taken only as the whole line, as a Unix host's Kermit
  // takes it; anything after it makes the line no command.
  if (word == kKermitReceiveWord && state.CommandLine != kKermitReceiveWord) return;
  ReceiveFiles(state, word, Timing{});
}

}  // namespace quaylink::kermit
