#include "kermit/kermit_commands.h"

#include <string>

#include "core/command_text.h"
#include "kermit/receiver.h"
#include "kermit/sender.h"
#include "link/link.h"
#include "transfer/reply_texts.h"

namespace quaylink {

namespace {

// The word the line was typed with: the log names the command as typed.
std::string_view TypedWord(const ServerState& state, std::string_view word,
                           std::string_view other) {
  std::string_view line = state.CommandLine;
  return line.substr(0, other.size()) == other ? other : word;
}

}  // namespace

void kermit::SendFiles(ServerState& state, std::string_view word, std::string_view argument,
                       const Timing& timing) {
  std::vector<floor::SendItem> files = floor::FilesToSend(state, word, std::string(argument));
  if (files.empty()) {
    SendText(state, transfer::kFileNotFound);
    return;
  }
  KermitLine line(state, timing);
  Sender sender(line, word);
  if (sender.Start()) sender.SendBatch(files, false);
  line.Drain();
}

void kermit::ReceiveFiles(ServerState& state, std::string_view word, const Timing& timing) {
  KermitLine line(state, timing);
  Receiver receiver(line, word);
  receiver.Run();
  line.Drain();
}

void Ksend(ServerState& state) {
  std::string_view word = TypedWord(state, kKsendWord, kKermitSendWord);
  std::string argument = CommandArgument(state.CommandLine, word.size());
  if (argument.empty()) {
    SendText(state, transfer::kNoFilenameGiven);
    return;
  }
  kermit::SendFiles(state, word, argument, kermit::Timing{});
}

void Kreceive(ServerState& state) {
  kermit::ReceiveFiles(state, TypedWord(state, kKreceiveWord, kKermitReceiveWord),
                       kermit::Timing{});
}

}  // namespace quaylink
