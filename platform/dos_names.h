// The name rules of the DOS view: DOS patterns, names that do not exist for
// the remote user, and host paths taken as text.
#ifndef QUAYLINK_PLATFORM_DOS_NAMES_H_
#define QUAYLINK_PLATFORM_DOS_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace quaylink {

// True when `name` matches the DOS pattern `pattern`: "*" any run of bytes,
// "?" any one byte, case ignored (code page 1252); a trailing ".*" may also
// match nothing (so "*.*" matches every name) and a trailing "." matches a
// name without a dot.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// True when the host path `path` is `root` or lies below it; every host path
// lies below "/". Both are taken as they are: no links are followed, no "."
// or ".." resolved.
bool IsAtOrBelow(std::string_view path, std::string_view root);

// True when `text` holds "*" or "?".
bool HasWildcard(std::string_view text);

// True when the PC's file system could not hold `name`: it holds a byte
// below 32 or one of \ : * ? " < > |. Such a name does not exist for the
// remote user (a host name "sub\x.txt" or "c:y.txt" would be read back as
// another file).
bool PcCannotHoldName(std::string_view name);

// True when Windows would read `name`, one component of a path, as other
// than a plain name in its directory, or when the PC could not hold it: a
// name of PcCannotHoldName (":" of a drive-relative "C:x" and of a data
// stream "a.txt:s" among them), one ending in "." or a blank, or a device
// name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, COM and LPT with a
// superscript 1, 2 or 3 of code page 1252, CONIN$, CONOUT$, CLOCK$), also
// with an extension or blanks before it, case ignored. "." and ".." are
// the walk's, not names, and count here as ending in ".".
bool WindowsRefusesName(std::string_view name);

// The components of a host path; empty ones and "." left out, ".." kept.
std::vector<std::string> HostComponents(std::string_view path);

// A directory search's path cut where its pattern starts: after the last
// separator, else after a lone drive prefix "X:"; `dir_part` keeps the
// separator (or the prefix) and is empty for a bare pattern.
struct SearchPathParts {
  std::string_view dir_part;
  std::string_view pattern;
};
SearchPathParts SplitSearchPath(std::string_view path);

// The text of a place on a drive as the remote user sees it: "C:" at the
// root, "C:\sub\deeper" below it.
std::string DosPathText(char drive, const std::vector<std::string>& components);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_DOS_NAMES_H_
