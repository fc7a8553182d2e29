// The drives of [Drives] on Windows: exactly the letters the section lists,
// each showing one folder of the PC ("C=C:\Retro", "D=\\server\share\games").
//
// Each folder is held open from the start, and every DOS path is walked from
// that handle one component at a time: each name opened relative to the
// handle of the directory before it, a reparse point opened as itself. What
// is opened counts only when it is no reparse point and the system places it
// at or below the folder (GetFinalPathNameByHandle, a second look that also
// catches a link the file system follows by itself); anything else, a
// junction, symbolic link or mount point leading anywhere included, is
// absent. An operation then opens its entry relative to the directory handle
// the walk checked, and works on that handle: no name is looked up by the
// system from a drive letter or a full path.
//
// A DOS path: "\" and "/" separate, runs of separators count as one, an
// optional "X:" names a drive, a leading separator starts at the drive's
// root, ".." goes back one name and stops at the root. Each drive keeps its
// own current directory as the names it was reached by, walked again at
// every use. Names Windows reads as more than a name (WindowsRefusesName:
// devices, data streams, trailing dots and blanks) are never looked up; case
// is ignored as the file system ignores it.
#ifndef QUAYLINK_PLATFORM_WIN32_MAPPED_DRIVES_H_
#define QUAYLINK_PLATFORM_WIN32_MAPPED_DRIVES_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/nt_files.h"

namespace quaylink::win32 {

// What a walk reached.
struct MappedPlace {
  char drive = 'C';
  // The names the DOS path reached its target by, as stored (the last one
  // as given when it does not exist).
  std::vector<std::string> components;
  bool exists = false;              // false only for an absent last component
  bool trailing_separator = false;  // the DOS path ended in a separator
  UniqueHandle parent;              // the directory holding the entry; at a root the root
  std::wstring name;                // the entry's name in `parent`; empty at a root
  UniqueHandle target;              // the entry itself, when it exists
  DWORD attributes = 0;             // of the target
  FileIdentity identity;            // of the target
  char parent_holder = 'C';         // the drive whose root holds `parent` (nested roots)
  char target_holder = 'C';         // and the one that holds the target

  bool AtRoot() const { return components.empty(); }
  bool IsDirectory() const { return exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

class MappedDrives {
 public:
  // `entries`: the keys and values of [Drives] in file order. Entries that
  // are no single letter A-Z with a folder are left out; the first of a
  // letter wins. The start directory is the process's current directory
  // when a drive's folder holds it (the deepest folder wins), else the root
  // of the first drive.
  explicit MappedDrives(const std::vector<std::pair<std::string, std::string>>& entries);

  // Why the server must not start: no valid letter at all. Empty otherwise.
  std::string Problem() const;
  // "C=C:\Retro D=E:\Games", each folder as the system spells it in full.
  std::string Mapping() const;
  std::vector<DriveReport> Describe() const;

  // Walks `dos_path` (cut at a NUL byte). Fails for an unmapped letter, a
  // missing or non-directory component on the way, a refused name, or a
  // missing last component unless `allow_missing_last`.
  bool Resolve(std::string_view dos_path, bool allow_missing_last, MappedPlace* out) const;
  // Opens the entry of `place` relative to its checked parent, with
  // `access`, `disposition` and `options` (see OpenRelative), checked as
  // the walk checks; an existing entry only when it is still the file the
  // walk found. At a root, the root again.
  OpenOutcome OpenEntry(const MappedPlace& place, ACCESS_MASK access, ULONG disposition,
                        ULONG options, UniqueHandle* out) const;

  bool SetCurrentDirectory(std::string_view dos_path);
  std::string GetCurrentDirectory() const;
  // The identities of every directory a drive's current directory lies in
  // or is, its root left out.
  std::vector<FileIdentity> CurrentDirectoryHolders() const;
  // The bytes free for this program on the disk of the current directory.
  bool FreeSpace(uint64_t* bytes) const;
  // True when the directory open as `dir` is a drive's root or holds one.
  bool HoldsRoot(HANDLE dir) const;
  // The letters of the drives holding the entry `dos_path` reaches and its
  // directory (a folder mapped inside another drive's folder).
  std::string DrivesHolding(std::string_view dos_path) const;

 private:
  struct Drive {
    char letter = 'C';
    std::string folder;     // in full, as the system spells it
    UniqueHandle root;      // invalid when the folder cannot be opened
    std::wstring place;     // where the system put the root at the start (FinalPath)
    FileIdentity identity;  // of the root
    std::string problem;    // why the root is not open
    std::vector<std::string> current;
  };

  const Drive* FindDrive(char letter) const;
  // OpenRelative, and then the checks: no reparse point, at or below the
  // drive's root.
  OpenOutcome OpenInside(const Drive& drive, HANDLE dir, const std::wstring& name,
                         ACCESS_MASK access, ULONG disposition, ULONG options,
                         UniqueHandle* out) const;
  // The letter of the drive whose root is the directory `identity`, or
  // `otherwise`.
  char RootLetter(const FileIdentity& identity, char otherwise) const;
  void StartInCurrentDirectory();

  std::vector<Drive> drives_;
  char current_drive_ = 'C';
};

}  // namespace quaylink::win32

#endif  // QUAYLINK_PLATFORM_WIN32_MAPPED_DRIVES_H_
