/*
 * Cuts command lines into arguments by byte position and blanks.
 */
#include "core/command_text.h"

#include <cstdint>

namespace quaylink {

namespace {

// The cast matters where char is signed: byte 0xE9 would be negative there and pass for a blank.
bool IsBlankOrControl(char c) {
  return static_cast<uint8_t>(c) <= 32;
}

}  // namespace

std::string TrimLine(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string CommandArgument(const std::string& line, size_t word_length) {
  // Nothing follows the skipped byte; without this test, substr would throw for a line shorter
  // than word_length + 1.
  if (line.size() <= word_length + 1) return std::string();
  return TrimLine(line.substr(word_length + 1));
}

void SplitTwoNames(const std::string& argument, std::string* first_name, std::string* second_name) {
  size_t blank = argument.find(' ');
  if (blank == std::string::npos) {
    first_name->clear();
    *second_name = argument;
    return;
  }
  *first_name = argument.substr(0, blank);
  *second_name = argument.substr(blank + 1);
}

}  // namespace quaylink
