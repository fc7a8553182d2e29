// The command loop: greeting, prompt, escape filter, line editor, and the
// dispatch of every finished line through the command table.
#ifndef QUAYLINK_SHELL_COMMAND_LOOP_H_
#define QUAYLINK_SHELL_COMMAND_LOOP_H_

#include <string>
#include <string_view>

#include "app/server_state.h"

namespace quaylink {

inline constexpr char kClearScreenText[] = "\f\f";

// Changes to the initial directory, greets the remote terminal and serves
// command lines until QUIT or HALT; then says goodbye, closes the port and
// ends the process with status 0. Never returns.
[[noreturn]] void RunCommandLoop(ServerState& state);

// Sends "\r", the current directory and ">" in one write.
void SendPrompt(ServerState& state);

// The argument of a command word of `word_length` bytes: the line from
// position word_length+2 on (the byte right after the word is skipped,
// whatever it is), trimmed of bytes of value 32 or less at both ends.
std::string CommandArgument(const std::string& line, size_t word_length);

// Splits an argument at its first blank; no blank: first name empty.
void SplitTwoNames(const std::string& argument, std::string* first_name, std::string* second_name);

// Trims bytes of value 32 or less from both ends and lower-cases the rest.
void NormaliseLine(ServerState& state);

// The end of a line (CR): echo, normalise, dispatch, prompt.
void EndOfLine(ServerState& state);

}  // namespace quaylink

#endif  // QUAYLINK_SHELL_COMMAND_LOOP_H_
