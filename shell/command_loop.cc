#include "shell/command_loop.h"

#include <cstdint>

#include "core/command_text.h"
#include "core/event_log.h"
#include "kermit/kermit_commands.h"
#include "link/link.h"
#include "modem/modem_commands.h"
#include "protocol/reply_texts.h"
#include "shell/copy.h"
#include "shell/file_commands.h"
#include "shell/kermit_server_commands.h"
#include "shell/listings.h"
#include "shell/typed_byte.h"
#include "transfer/download.h"
#include "transfer/upload.h"

namespace quaylink {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kCr = 13;
constexpr uint8_t kDel = 127;

constexpr const char* kHelpPage1[] = {
    "CHDEV driveletter     - changes the diskdrive\r\n",
    "CHDIR drive:\\catalogs - changes the catalog\r\n",
    "CLS                   - clears the screen\r\n",
    "COPY from to          - copies a file\r\n",
    "DIR                   - lists the current directory\r\n",
    "DELETE filename       - erases a pc file\r\n",
    "DOWNLOAD filename     - receives file(s) from the host\r\n",
};
constexpr const char* kHelpPage2[] = {
    "ERASE filename        - erase a pc file\r\n",
    "HALT                  - terminates QUAYLINK\r\n",
    "LIST filename         - lists a text file\r\n",
    "QUIT                  - terminates QUAYLINK\r\n",
    "RENAME from to        - renames a file\r\n",
    "UPLOAD                - sends a file to the pc\r\n",
};

constexpr const char* kHelpPage3[] = {
    "SZ filename(s)        - sends file(s) by ZMODEM\r\n",
    "SB filename(s)        - sends file(s) by YMODEM\r\n",
    "SX filename           - sends a file by XMODEM\r\n",
    "RZ                    - receives file(s) by ZMODEM\r\n",
    "RB                    - receives file(s) by YMODEM\r\n",
    "RX filename           - receives a file by XMODEM\r\n",
    "KSEND filename(s)     - sends file(s) by Kermit\r\n",
    "KRECEIVE              - receives file(s) by Kermit\r\n",
    "KSERVER               - Kermit server: GET, SEND, REMOTE, FINISH\r\n",
};

void ShowHelp(ServerState& state) {
  SendText(state, kClearScreenText);
  for (const char* line : kHelpPage1) SendText(state, line);
  state.ReceivedByte = ReceiveTypedByte(state);
  SendText(state, kClearScreenText);
  for (const char* line : kHelpPage2) SendText(state, line);
  if (!state.Protocols) return;
  state.ReceivedByte = ReceiveTypedByte(state);
  SendText(state, kClearScreenText);
  for (const char* line : kHelpPage3) SendText(state, line);
}

void Quit(ServerState& state) {
  LogEvent(state, state.CommandLine == "halt" ? "HALT: the remote user ends the server"
                                              : "QUIT: the remote user ends the server");
  SendText(state, "Bye.");
  state.Running = false;
}

void ClearScreen(ServerState& state) {
  SendText(state, kClearScreenText);
  state.CommandLine.clear();
}

// One row of the command table. A whole-line command matches only a line equal
// to its word and leaves the line as it is; a prefix command matches every line
// that begins with its word and empties the line, so the rows after it see an
// empty line. The words of the commands live beside each command.
//
// A line no longer than `missing_at` names no argument: the command's handler
// does not run, and `missing_reply` (if any) is sent instead. A missing_at of
// 0 means the command has no such branch: it takes no argument, or (DIR) it
// has a default of its own. So every handler starts at its argument.
struct CommandRow {
  std::string_view word;
  bool whole_line;
  size_t missing_at;
  std::string_view missing_reply;
  void (*handler)(ServerState&);
};

constexpr CommandRow kCommandTable[] = {
    {"help", true, 0, "", ShowHelp},
    {"?", true, 0, "", ShowHelp},
    {"quit", true, 0, "", Quit},
    {"halt", true, 0, "", Quit},
    {"cls", false, 0, "", ClearScreen},
    {kCopyWord, false, kCopyMissingAt, "No filenames given.\r\n", CopyOneFile},
    {kChdirWord, false, kChdirWord.size(), "No directory given.\r\n", ChangeDirectory},
    {kChdevWord, false, kChdevWord.size(), "No device given.\r\n", ChangeDevice},
    {kEraseWord, false, kEraseWord.size(), "No filename given.\r\n", EraseFile},
    {kDeleteWord, false, kDeleteWord.size(), "No filename given.\r\n", DeleteFileCommand},
    {kRenameWord, false, kRenameWord.size(), "No filenames given.\r\n", RenameFile},
    {kListWord, false, kListWord.size(), "", ListTextFile},
    {transfer::kDownloadWord, false, transfer::kDownloadWord.size(), protocol::kNoFilenameGiven,
     transfer::DownloadFiles},
    {transfer::kUploadWord, false, 0, "", transfer::ReceiveUpload},
    {kDirWord, false, 0, "", ListDirectory},
};

// The commands of [General] Protocols=1, looked at after the table above.
// Each matches its word alone or followed by a blank, never a longer word.
constexpr CommandRow kProtocolTable[] = {
    {modem::kSzWord, false, modem::kSzWord.size(), protocol::kNoFilenameGiven, modem::SzCommand},
    {modem::kSbWord, false, modem::kSbWord.size(), protocol::kNoFilenameGiven, modem::SbCommand},
    {modem::kSxWord, false, modem::kSxWord.size(), protocol::kNoFilenameGiven, modem::SxCommand},
    {modem::kRzWord, false, 0, "", modem::RzCommand},
    {modem::kRbWord, false, 0, "", modem::RbCommand},
    {modem::kRxWord, false, modem::kRxWord.size(), protocol::kNoFilenameGiven, modem::RxCommand},
    {kermit::kKsendWord, false, kermit::kKsendWord.size(), protocol::kNoFilenameGiven,
     kermit::KsendCommand},
    {kermit::kKermitSendWord, false, kermit::kKermitSendWord.size(), protocol::kNoFilenameGiven,
     kermit::KsendCommand},
    {kermit::kKreceiveWord, false, 0, "", kermit::KreceiveCommand},
    {kermit::kKermitReceiveWord, false, 0, "", kermit::KreceiveCommand},
    {kKserverWord, false, 0, "", KserverCommand},
    {kKermitServerWord, false, 0, "", KserverCommand},
};

bool MatchesWord(const CommandRow& row, const std::string& line) {
  if (line.size() < row.word.size() || line.compare(0, row.word.size(), row.word) != 0) {
    return false;
  }
  return line.size() == row.word.size() || line[row.word.size()] == ' ';
}

// Runs the command of a matched row, or its missing-argument branch.
void RunRow(const CommandRow& row, ServerState& state) {
  if (row.missing_at > 0 && state.LineLength <= row.missing_at) {
    if (!row.missing_reply.empty()) SendText(state, row.missing_reply);
    return;
  }
  row.handler(state);
}

bool Matches(const CommandRow& row, const std::string& line) {
  if (row.whole_line) return line == row.word;
  return line.size() >= row.word.size() && line.compare(0, row.word.size(), row.word) == 0;
}

// The escape filter: true when `byte` goes on to the line editor.
bool PassesEscapeFilter(bool* in_escape, uint8_t byte) {
  if (!*in_escape) {
    if (byte == kEsc) {
      *in_escape = true;
      return false;
    }
    return true;
  }
  if (byte == kEsc) return false;  // a new escape starts
  *in_escape = false;
  switch (byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return false;
    default:
      return true;
  }
}

void EditLine(ServerState& state, uint8_t byte) {
  if (byte == kCr) {
    EndOfLine(state);
    return;
  }
  if (byte == kDel) {
    if (state.CommandLine.empty()) return;
    state.CommandLine.pop_back();
    state.LineLength = state.CommandLine.size();
    SendText(state, "\b \b");
    return;
  }
  if (state.CommandLine.size() >= kMaxCommandLine) return;
  state.CommandLine.push_back(static_cast<char>(byte));
  SendText(state, std::string_view(&state.CommandLine.back(), 1));
}

// Sends "\r", the current directory and ">" in one write.
void SendPrompt(ServerState& state) {
  SendText(state, "\r" + state.platform.GetCurrentDirectory() + ">");
}

}  // namespace

void NormaliseLine(ServerState& state) {
  state.CommandLine = TrimLine(state.CommandLine);
  state.platform.LowerCase(&state.CommandLine);
  state.LineLength = state.CommandLine.size();
}

void EndOfLine(ServerState& state) {
  SendText(state, "\r\n");
  NormaliseLine(state);
  if (!state.CommandLine.empty()) LogEvent(state, "command: " + state.CommandLine);
  for (const CommandRow& row : kCommandTable) {
    if (!Matches(row, state.CommandLine)) continue;
    RunRow(row, state);
    if (!row.whole_line) state.CommandLine.clear();
  }
  if (state.Protocols) {
    for (const CommandRow& row : kProtocolTable) {
      if (!MatchesWord(row, state.CommandLine)) continue;
      RunRow(row, state);
      state.CommandLine.clear();
    }
  }
  SendPrompt(state);
  state.CommandLine.clear();
  state.LineLength = 0;
}

void RunCommandLoop(ServerState& state) {
  state.platform.SetCurrentDirectory(state.Settings.InitialDirectory);
  SendText(state, "\f\f\a");
  SendText(state, "--- Quaylink," + state.VersionText + " ---\r\n");
  SendPrompt(state);
  state.Running = true;
  state.CommandLine.clear();
  bool in_escape = false;
  while (state.Running) {
    state.ReceivedByte = ReceiveTypedByte(state);
    if (PassesEscapeFilter(&in_escape, state.ReceivedByte)) EditLine(state, state.ReceivedByte);
  }
  SendText(state, "Bye\r\n");
  state.PortHandle->Close();
  LogEvent(state, "end: status 0");
  state.platform.EndProcess(0);
}

}  // namespace quaylink
