// The file operations of the Windows platform over the mapped drives
// (mapped_drives.h): each path walked by the drives, each operation done on
// the handles that walk checked, never on a path looked up again. A file is
// created relative to its checked directory and never over an existing
// entry; a replaced file is emptied only after its handle passed the checks;
// deletion and renaming go by handle. Contracts as the same calls of
// `Platform` (platform/platform.h); a read-only file is neither emptied nor
// deleted.
#ifndef QUAYLINK_PLATFORM_WIN32_MAPPED_FILES_H_
#define QUAYLINK_PLATFORM_WIN32_MAPPED_FILES_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/win32/mapped_drives.h"

namespace quaylink::win32 {

class MappedFiles {
 public:
  // `drives` must outlive this object; its current directories are read at
  // each call.
  explicit MappedFiles(const MappedDrives& drives) : drives_(drives) {}

  bool DeleteFile(const std::string& name) const;
  // Never replaces an entry; the same entry under its own name succeeds and
  // changes nothing, a change of case renames it. A directory that is or
  // holds a drive's current directory or root stays.
  bool MoveFile(const std::string& old_name, const std::string& new_name) const;
  std::unique_ptr<File> OpenForReading(const std::string& name) const;
  std::unique_ptr<File> CreateForWriting(const std::string& name) const;
  std::unique_ptr<File> OpenForAppending(const std::string& name) const;
  bool SetLastWriteTime(const std::string& name, int64_t seconds) const;
  FileIdentity IdentityOf(const std::string& name) const;
  // Entries sorted as the PC sorts them (upper case in code page 1252), "."
  // and ".." first below a drive root; each entry opened and checked when
  // it is delivered, so a link leading outside is never listed.
  std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern, uint32_t attribute_mask,
                                             SearchEntry* entry) const;

 private:
  // Resolves a name that must name a file: no wildcard, no trailing
  // separator, not a drive's root.
  bool ResolveFile(const std::string& name, bool allow_missing, MappedPlace* place) const;
  // Opens the existing writable regular file of `place` for writing.
  UniqueHandle OpenWritable(const MappedPlace& place) const;

  const MappedDrives& drives_;
};

}  // namespace quaylink::win32

#endif  // QUAYLINK_PLATFORM_WIN32_MAPPED_FILES_H_
