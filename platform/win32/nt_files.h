// Files and directories reached through the native API, one name at a time:
// each opened relative to the handle of the directory that holds it, with a
// reparse point (junction, symbolic link, mount point) opened as itself,
// never followed. The pieces the mapped drives are built of.
#ifndef QUAYLINK_PLATFORM_WIN32_NT_FILES_H_
#define QUAYLINK_PLATFORM_WIN32_NT_FILES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/windows_api.h"

namespace quaylink::win32 {

// A handle owned: closed by destruction.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.Release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void Reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }
  // A second handle of the same file or directory; invalid when the system
  // refuses one.
  UniqueHandle Duplicate() const;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A second handle of what `handle` stands for; invalid when the system
// refuses one.
UniqueHandle DuplicateOf(HANDLE handle);

// The name in UTF-16 as the PC's ANSI code page reads its bytes; false when
// a byte has no character there.
bool WideName(std::string_view name, std::wstring* wide);
// The name in the ANSI code page; false when a character has no byte there
// (such a name cannot be typed by the remote user, nor given back exactly).
bool NarrowName(const wchar_t* text, size_t length, std::string* name);

enum class OpenOutcome { kOpened, kMissing, kFailed };

// Opens the entry `name` (one component, never a path) of the directory open
// as `dir` with `access`; `disposition` and `options` as NtCreateFile takes
// them (FILE_OPEN, FILE_CREATE; FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE).
// A reparse point is opened as itself. kMissing when there is no such entry
// (nor a directory on the way), kFailed for every other refusal.
OpenOutcome OpenRelative(HANDLE dir, const std::wstring& name, ACCESS_MASK access,
                         ULONG disposition, ULONG options, UniqueHandle* out);

// The attributes of what `handle` stands for; INVALID_FILE_ATTRIBUTES when
// they cannot be had.
DWORD AttributesOf(HANDLE handle);

// The full path the system gives the file open as `handle` ("\\?\C:\Retro\a.txt",
// "\\?\UNC\server\share\x"); empty when it cannot tell.
std::wstring FinalPath(HANDLE handle);

// True when `path` is `root` or lies below it, case ignored as the file
// system ignores it.
bool PathAtOrBelow(const std::wstring& path, const std::wstring& root);

// The last component of the name the file system stores for `handle`, in the
// ANSI code page; empty when it cannot be had.
std::string StoredName(HANDLE handle);

// Gives the file or directory open as `file` (with DELETE access) the name
// `name` in the directory open as `dir`, never replacing an entry there.
bool RenameByHandle(HANDLE file, HANDLE dir, const std::wstring& name);
// Deletes the file open as `file` (with DELETE access) when it is closed.
bool DeleteByHandle(HANDLE file);
// Empties the file open as `file` (with write access).
bool EmptyByHandle(HANDLE file);

// One entry of a directory as the directory lists it.
struct ListedEntry {
  std::wstring name;
  DWORD attributes = 0;
  uint64_t size = 0;
  FILETIME last_write{};
};
// Every entry of the directory open as `dir` (with FILE_LIST_DIRECTORY),
// "." and ".." left out; false when it cannot be read.
bool ListDirectory(HANDLE dir, std::vector<ListedEntry>* entries);

}  // namespace quaylink::win32

#endif  // QUAYLINK_PLATFORM_WIN32_NT_FILES_H_
