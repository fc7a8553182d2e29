// The text rules every command shares: where its argument starts, how two
// names are split, and the clear-screen text. Plain text work on the command
// line, below shell/ and the transfer families, which take their arguments by
// them.
#ifndef QUAYLINK_CORE_COMMAND_TEXT_H_
#define QUAYLINK_CORE_COMMAND_TEXT_H_

#include <cstddef>
#include <string>

namespace quaylink {

inline constexpr char kClearScreenText[] = "\f\f";

// The longest command line kept; further bytes are dropped without echo
// until CR or DEL, so a line without end cannot eat the PC's memory.
inline constexpr size_t kMaxCommandLine = 4096;

// Trims bytes of value 32 or less from both ends of `text`.
std::string TrimLine(const std::string& text);

// The argument of a command word of `word_length` bytes: the line from
// position word_length+2 on (the byte right after the word is skipped,
// whatever it is), trimmed of bytes of value 32 or less at both ends.
std::string CommandArgument(const std::string& line, size_t word_length);

// Splits an argument at its first blank; no blank: first name empty.
void SplitTwoNames(const std::string& argument, std::string* first_name, std::string* second_name);

}  // namespace quaylink

#endif  // QUAYLINK_CORE_COMMAND_TEXT_H_
