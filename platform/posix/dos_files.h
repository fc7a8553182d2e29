// The file operations of the POSIX platform, over the DOS view: opening,
// creating, deleting, renaming and searching files by DOS path. Every path is
// resolved by the view, and each operation acts on the descriptors that
// resolution opened (the directory holding an entry, the entry itself), never
// on a path looked up again; so no operation reaches outside the drive roots,
// whatever changes on the host meanwhile. Names the PC could not hold (a
// byte below 32, or one of \ : * ? " < > |) are neither found nor made. The contracts are those of
// the same calls of `Platform` (platform/platform.h).
#ifndef QUAYLINK_PLATFORM_POSIX_DOS_FILES_H_
#define QUAYLINK_PLATFORM_POSIX_DOS_FILES_H_

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/dos_view.h"

namespace quaylink {

class DosFiles {
 public:
  // `view` must outlive this object; its current directories are read at
  // each call.
  explicit DosFiles(const DosView& view) : view_(view) {}

  // Never a directory, never a file without write permission.
  bool DeleteFile(const std::string& name) const;
  // Never replaces an existing entry; a change of case of the same entry goes
  // through, and the same entry under its own name succeeds and changes
  // nothing. A directory holding a drive's current directory stays.
  bool MoveFile(const std::string& old_name, const std::string& new_name) const;
  // A regular file only, opened without blocking and without becoming a
  // controlling terminal.
  std::unique_ptr<File> OpenForReading(const std::string& name) const;
  // A new file (never through a link), or an existing writable regular file
  // emptied.
  std::unique_ptr<File> CreateForWriting(const std::string& name) const;
  // An existing writable regular file, never through a link, written after
  // its end.
  std::unique_ptr<File> OpenForAppending(const std::string& name) const;
  // Sets the last-write time through a descriptor of the file itself.
  bool SetLastWriteTime(const std::string& name, int64_t seconds) const;
  // Device and inode of what `name` resolves to.
  FileIdentity IdentityOf(const std::string& name) const;
  // Names sorted as the PC sorts them (upper case in code page 1252), "." and
  // ".." first below a drive root; each entry looked at when it is delivered.
  std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern, uint32_t attribute_mask,
                                             SearchEntry* entry) const;

 private:
  // Resolves a name that must name a file: no wildcard, no trailing separator.
  bool ResolveFile(const std::string& name, bool allow_missing, ResolvedPath* target) const;
  // True when the entry `entry` (not followed) is, or holds, the current
  // directory of a drive, or a directory above a drive's root.
  bool HoldsCurrentDirectory(const struct stat& entry) const;

  const DosView& view_;
};

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_DOS_FILES_H_
