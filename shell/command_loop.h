// The command loop: greeting, prompt, escape filter, line editor, and the
// dispatch of every finished line through the command table, the one place
// that knows every command.
#ifndef QUAYLINK_SHELL_COMMAND_LOOP_H_
#define QUAYLINK_SHELL_COMMAND_LOOP_H_

#include "core/server_state.h"

namespace quaylink {

// Changes to the initial directory, greets the remote terminal and serves
// command lines until QUIT or HALT; then says goodbye, closes the port and
// ends the process with status 0. Never returns.
[[noreturn]] void RunCommandLoop(ServerState& state);

// Trims bytes of value 32 or less from both ends and lower-cases the rest.
void NormaliseLine(ServerState& state);

// The end of a line (CR): echo, normalise, dispatch, prompt.
void EndOfLine(ServerState& state);

}  // namespace quaylink

#endif  // QUAYLINK_SHELL_COMMAND_LOOP_H_
