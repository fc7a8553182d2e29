// CHDIR, CHDEV, ERASE, DELETE and RENAME: one platform call each on the
// command's argument, and at most one message. Each command reads
// `CommandLine` as the command loop left it and empties it when it ends. The
// command loop runs them only on a line longer than their word; a shorter one
// names nothing and gets the command table's missing-argument reply.
//
// The step each command takes on its names stands on its own too, for the
// Kermit server's commands: it makes the platform call, logs the outcome as
// the typed command does, and tells whether it succeeded; the caller says so.
#ifndef QUAYLINK_SHELL_FILE_COMMANDS_H_
#define QUAYLINK_SHELL_FILE_COMMANDS_H_

#include <string>
#include <string_view>

#include "core/server_state.h"

namespace quaylink {

inline constexpr std::string_view kChdirWord = "chdir";
inline constexpr std::string_view kChdevWord = "chdev";
inline constexpr std::string_view kEraseWord = "erase";
inline constexpr std::string_view kDeleteWord = "delete";
inline constexpr std::string_view kRenameWord = "rename";

// The failure messages, without their line end.
inline constexpr std::string_view kDirectoryNotFound = "Directory not found.";
inline constexpr std::string_view kDeviceNotFound = "Device not found.";
inline constexpr std::string_view kEraseFailed = "Erase failed.";
inline constexpr std::string_view kRenameFailed = "Rename failed.";

void ChangeDirectory(ServerState& state);    // CHDIR
void ChangeDevice(ServerState& state);       // CHDEV
void EraseFile(ServerState& state);          // ERASE
void DeleteFileCommand(ServerState& state);  // DELETE
void RenameFile(ServerState& state);         // RENAME

// CHDIR's step: makes `path` current.
bool ChangeDirectoryTo(ServerState& state, const std::string& path);
// CHDEV's step: makes the drive `device` names current ("d" as "d:").
bool ChangeDeviceTo(ServerState& state, const std::string& device);
// ERASE's step (DELETE's under `word` "DELETE"): deletes the file `name`.
bool EraseNamedFile(ServerState& state, const std::string& name, std::string_view word = "ERASE");
// RENAME's step: gives `old_name` the name `new_name`; an empty old name
// names nothing and fails.
bool RenameNamedFile(ServerState& state, const std::string& old_name, const std::string& new_name);

}  // namespace quaylink

#endif  // QUAYLINK_SHELL_FILE_COMMANDS_H_
