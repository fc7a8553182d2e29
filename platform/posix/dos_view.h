// The host file system seen as DOS drives.
//
// Drives come from the settings section [Drives] (key a letter, value a host
// directory); with none listed, C: is the host root "/". Each drive keeps its
// own current directory as a list of host names below its root. A DOS path
// ("\" and "/" separate, runs of separators count as one, an optional "X:"
// names a drive, a leading separator starts at the drive's root) is resolved
// one component at a time from the root or the current directory: ".." stops
// at the root, each name is found by its exact spelling first, else by the
// first case-insensitive match in sorted order. Symbolic links count only
// while they lead to a place inside one of the drive roots; any other link
// counts as absent. So a resolved host path never leaves the drive roots.
#ifndef QUAYLINK_PLATFORM_POSIX_DOS_VIEW_H_
#define QUAYLINK_PLATFORM_POSIX_DOS_VIEW_H_

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quaylink {

class ProfileFile;

// The outcome of resolving a DOS path.
struct ResolvedPath {
  char drive = 'C';
  // Host names below the drive root; the last one as found, or as given when
  // it does not exist.
  std::vector<std::string> components;
  std::string host;                 // the full host path
  std::string parent_host;          // the host directory holding the last component
  bool exists = false;              // false only for an absent last component
  bool trailing_separator = false;  // the DOS path ended in a separator
  struct stat info {};              // the target (links followed) when it exists

  bool AtRoot() const { return components.empty(); }
  bool IsDirectory() const { return exists && S_ISDIR(info.st_mode); }
  const std::string& LastName() const;
};

class DosView {
 public:
  struct Drive {
    char letter;       // upper case
    std::string root;  // host directory, resolved when it exists
    std::vector<std::string> current;
  };

  // Drives as [Drives] of `settings` lists them; current drive and directory
  // from the host working directory `host_cwd` (the drive whose root holds it,
  // the longest root winning; else the first drive's root).
  DosView(const ProfileFile& settings, const std::string& host_cwd);

  // Resolves `dos_path` (cut at a NUL byte). Fails for an unmapped drive, a
  // missing or non-directory intermediate component, or a missing last
  // component unless `allow_missing_last`.
  bool Resolve(std::string_view dos_path, bool allow_missing_last, ResolvedPath* out) const;

  // Makes the directory `dos_path` (or "X:", that drive's current directory)
  // current; false, with nothing changed, when it is not a reachable directory.
  bool SetCurrentDirectory(std::string_view dos_path);
  // "C:\" at the root, else "C:\dir\sub" with host case.
  std::string GetCurrentDirectory() const;

  // True when the host path `real_path` (no links in it) lies in a drive root.
  bool IsInside(const std::string& real_path) const;
  // For an entry at `host_path` found by lstat: true unless it is a link that
  // leads nowhere or outside the drive roots.
  bool EntryUsable(const std::string& host_path, const struct stat& link_info) const;
  // The host path of `components` below `drive`'s root.
  std::string HostPath(char drive, const std::vector<std::string>& components) const;

  const std::vector<Drive>& drives() const { return drives_; }

 private:
  const Drive* FindDrive(char letter) const;
  Drive* FindDrive(char letter);
  // Looks `name` up in the host directory `dir`; sets `*found` to the stored
  // name. False when no usable entry matches.
  bool LookUp(const std::string& dir, const std::string& name, std::string* found) const;

  std::vector<Drive> drives_;
  char current_drive_ = 'C';
};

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

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_DOS_VIEW_H_
