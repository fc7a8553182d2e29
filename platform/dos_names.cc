/*
 * Judges and cuts up file names and paths purely as text; nothing here asks the file system.
 * Letter case is folded through code page 1252 for patterns and device names, while host paths are
 * compared byte for byte. MatchesPattern tries GlobMatch with up to three forms of the pattern,
 * and WindowsRefusesName applies PcCannotHoldName before it looks for device names.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cstdint>

#include "platform/code_page.h"

namespace quaylink {
namespace {

uint8_t Upper(char c) {
  return UpperCase1252(static_cast<uint8_t>(c));
}

// Only the latest star needs remembering: on a mismatch it takes in one more byte and matching
// restarts after it. With "*ab" and "aab", the second "a" fails against "b", so the star swallows
// the first "a" and the rest matches.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool IsAtOrBelow(std::string_view path, std::string_view root) {
  if (root == "/" || path == root) return true;
  // The byte after the root must be a slash, so "/srv/database" is not below "/srv/data".
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != text.npos;
}

bool PcCannotHoldName(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as below 32.
    return static_cast<unsigned char>(c) < 32 ||
           std::string_view("\\:*?\"<>|").find(c) != std::string_view::npos;
  });
}

bool WindowsRefusesName(std::string_view name) {
  // The empty test must come first, since back() on an empty view is undefined.
  if (name.empty() || PcCannotHoldName(name) || name.back() == '.' || name.back() == ' ') {
    return true;
  }
  // The device is named by what comes before the first dot, blanks after
  // it left out: "nul.txt" and "CON .log" are devices too.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper.push_back(static_cast<char>(Upper(c)));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (upper == device) return true;
  }
  // The exact length of four keeps "COM10" out; the digit range keeps "COM0" out.
  if (upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0)) {
    uint8_t unit = static_cast<uint8_t>(upper[3]);
    return (unit >= '1' && unit <= '9') || unit == 0xB9 || unit == 0xB2 || unit == 0xB3;
  }
  return false;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      GlobMatch(pattern.substr(0, pattern.size() - 2), name)) {
    return true;
  }
  if (!pattern.empty() && pattern.back() == '.' && name.find('.') == name.npos &&
      GlobMatch(pattern.substr(0, pattern.size() - 1), name)) {
    return true;
  }
  return false;
}

std::vector<std::string> HostComponents(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    path.remove_prefix(slash == path.npos ? path.size() : slash + 1);
  }
  return parts;
}

// Both parts are views into `path`, so its text must outlive them. "C:*.txt" gives "C:" and
// "*.txt".
SearchPathParts SplitSearchPath(std::string_view path) {
  size_t sep = path.find_last_of("\\/");
  if (sep != path.npos) return {path.substr(0, sep + 1), path.substr(sep + 1)};
  if (path.size() >= 2 && path[1] == ':') return {path.substr(0, 2), path.substr(2)};
  return {{}, path};
}

// Separators go only between components, so an empty list gives "C:\" for drive C.
std::string DosPathText(char drive, const std::vector<std::string>& components) {
  std::string text(1, drive);
  text += ":\\";
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '\\';
    text += components[i];
  }
  return text;
}

}  // namespace quaylink
