// The Kermit server's generic commands (REMOTE CD, DIR, DELETE, RENAME,
// COPY, TYPE, SPACE, HELP) answered by the shell's own steps: each names
// what its typed command would name, goes through the same drive view and
// read-only drives, and logs the line that command logs. Where the typed
// command only shows text (DIR, LIST) the server logs a line of its own.
//
// The peer's arguments are taken as a typed line's: trimmed of blanks and
// control bytes at both ends and lower-cased, and then given to the same
// platform calls, which refuse what the typed command would not reach.
#ifndef QUAYLINK_SHELL_KERMIT_SERVER_COMMANDS_H_
#define QUAYLINK_SHELL_KERMIT_SERVER_COMMANDS_H_

#include <string>
#include <string_view>

#include "core/search_rec.h"
#include "core/server_state.h"
#include "kermit/server_commands.h"

namespace quaylink {

inline constexpr std::string_view kKserverWord = "kserver";
inline constexpr std::string_view kKermitServerWord = "kermit -x";

// KSERVER (and the line "kermit -x" alone): Kermit server mode over the
// shell's commands below. FINISH and two Ctrl-C from the remote user bring
// the prompt back; BYE ends the server as QUIT does.
void KserverCommand(ServerState& state);

class ShellServerCommands final : public kermit::ServerCommands {
 public:
  explicit ShellServerCommands(ServerState& state) : state_(state) {}

  // A lone letter is a drive, as CHDEV takes it, unless the current
  // directory holds a directory of that name; "X:" is a drive; anything
  // else a directory as CHDIR takes it. The ACK names the new current
  // directory.
  kermit::Reply Cwd(std::string_view directory) override;
  kermit::Reply Directory(std::string_view pattern) override;
  kermit::Reply Erase(std::string_view pattern) override;
  kermit::Reply Rename(std::string_view from, std::string_view to) override;
  kermit::Reply Copy(std::string_view from, std::string_view to) override;
  kermit::Reply Type(std::string_view name) override;
  kermit::Reply Space(std::string_view area) override;
  kermit::Reply Help(std::string_view topic) override;

 private:
  // The peer's text as the command loop leaves a typed argument.
  std::string Argument(std::string_view text);

  ServerState& state_;
};

// What REMOTE HELP answers.
inline constexpr char kServerHelpText[] =
    "Quaylink Kermit server: the PC's drives, as its shell shows them.\r\n"
    "GET files, SEND files, REMOTE CD (a directory, a drive letter or both),\r\n"
    "REMOTE DIRECTORY, DELETE, RENAME, COPY, TYPE, SPACE and HELP.\r\n"
    "FINISH returns to the shell's prompt; BYE ends the session.\r\n";

}  // namespace quaylink

#endif  // QUAYLINK_SHELL_KERMIT_SERVER_COMMANDS_H_
