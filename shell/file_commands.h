// CHDIR, CHDEV, ERASE, DELETE and RENAME: one platform call each on the
// command's argument, and at most one message. Each command reads
// `CommandLine` as the command loop left it and empties it when it ends. The
// command loop runs them only on a line longer than their word; a shorter one
// names nothing and gets the command table's missing-argument reply.
#ifndef QUAYLINK_SHELL_FILE_COMMANDS_H_
#define QUAYLINK_SHELL_FILE_COMMANDS_H_

#include <string_view>

#include "core/server_state.h"

namespace quaylink {

inline constexpr std::string_view kChdirWord = "chdir";
inline constexpr std::string_view kChdevWord = "chdev";
inline constexpr std::string_view kEraseWord = "erase";
inline constexpr std::string_view kDeleteWord = "delete";
inline constexpr std::string_view kRenameWord = "rename";

void ChangeDirectory(ServerState& state);    // CHDIR
void ChangeDevice(ServerState& state);       // CHDEV
void EraseFile(ServerState& state);          // ERASE
void DeleteFileCommand(ServerState& state);  // DELETE
void RenameFile(ServerState& state);         // RENAME

}  // namespace quaylink

#endif  // QUAYLINK_SHELL_FILE_COMMANDS_H_
