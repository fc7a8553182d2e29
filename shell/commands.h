// The commands the command loop dispatches, one procedure each. Every command
// reads `CommandLine` and `LineLength` as the loop left them, sends at most its
// own messages, and empties `CommandLine` when it ends.
#ifndef QUAYLINK_SHELL_COMMANDS_H_
#define QUAYLINK_SHELL_COMMANDS_H_

#include "app/server_state.h"

namespace quaylink {

// shell/file_commands.cc
void ChangeDirectory(ServerState& state);    // CHDIR
void ChangeDevice(ServerState& state);       // CHDEV
void EraseFile(ServerState& state);          // ERASE
void DeleteFileCommand(ServerState& state);  // DELETE
void RenameFile(ServerState& state);         // RENAME

// shell/copy.cc
void CopyOneFile(ServerState& state);  // COPY

// shell/listings.cc
void ListTextFile(ServerState& state);   // LIST
void ListDirectory(ServerState& state);  // DIR
// After each listed line: false means stop the listing.
bool PagePause(ServerState& state);

// transfer/download.cc
void DownloadFiles(ServerState& state);  // DOWNLOAD

// transfer/upload.cc
void ReceiveUpload(ServerState& state);  // UPLOAD

}  // namespace quaylink

#endif  // QUAYLINK_SHELL_COMMANDS_H_
