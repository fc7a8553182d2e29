/*
 * Carries out file operations and directory searches on names given as DOS paths. An operation has
 * the drives resolve the name into a MappedPlace, refuses what it may not touch, opens the entry
 * again through OpenEntry and then works on that handle, not on a path. FindFirst reads a
 * directory once, filters and sorts the names, and returns a MappedSearch that opens each one
 * again before delivering it. That search refers to the drives object, which must outlive it.
 */
#include "platform/win32/mapped_files.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/dos_names.h"
#include "platform/win32/win32_file.h"

namespace quaylink::win32 {
namespace {

// Attributes that keep an entry out of a search unless the caller's mask names them. A mask with
// only kAttrDirectory lists directories but still leaves out hidden and system entries. Other
// attributes, such as read-only, do not filter.
constexpr uint32_t kFilteredAttributes = kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory;

// Attributes that cannot be read count as read-only, so a failed query refuses the change.
bool ReadOnly(DWORD attributes) {
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// The key a name sorts by: its upper-case form (code page 1252), compared
// byte by byte; names whose keys are equal sort by their own bytes.
std::string SortKey(const std::string& name) {
  std::string key(name.size(), '\0');
  for (size_t i = 0; i < name.size(); ++i) {
    key[i] = static_cast<char>(UpperCase1252(static_cast<uint8_t>(name[i])));
  }
  return key;
}

// The name the DOS path gives for its last component ("" when it has none).
std::string LastGivenName(std::string_view path) {
  path = path.substr(0, path.find('\0'));
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  size_t sep = path.find_last_of("\\/");
  std::string_view last = sep == path.npos ? path : path.substr(sep + 1);
  // Takes off a drive prefix that no separator follows: "C:doom" gives "doom", and "C:\", already
  // cut to "C:", gives "".
  if (sep == path.npos && last.size() >= 2 && last[1] == ':') last.remove_prefix(2);
  return std::string(last);
}

// A file of a disk only: a pipe or device would block or write nowhere.
std::unique_ptr<File> DiskFile(UniqueHandle handle) {
  if (!handle.valid() || GetFileType(handle.get()) != FILE_TYPE_DISK) return nullptr;
  return FileOfHandle(handle.Release());
}

// What a directory handle reports of itself, as a listed entry.
bool EntryOfHandle(HANDLE handle, const std::string& name, SearchEntry* entry) {
  // Used for "." and "..", which are described from open handles and not from the listing. On
  // failure `entry` is left as it was and FindNext passes over that dot entry.
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return false;
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(basic.LastWriteTime.QuadPart);
  written.dwHighDateTime = static_cast<DWORD>(basic.LastWriteTime.QuadPart >> 32);
  entry->name = name;
  entry->attributes = basic.FileAttributes;
  entry->size = 0;
  entry->last_write = LocalTimeOf(written);
  return true;
}

// An entry under both its names: `name` in the remote user's code page for matching, sorting and
// delivery, and the system's wide name inside `entry` for opening it.
struct Listed {
  std::string name;
  ListedEntry entry;
};

// A search over one directory, held open: the matching names, sorted, each
// opened through the drives' checks when it is delivered.
class MappedSearch final : public DirectorySearch {
 public:
  MappedSearch(const MappedDrives& drives, MappedPlace probe, UniqueHandle came_from,
               std::vector<std::string> dots, std::vector<Listed> listed, uint32_t mask)
      : drives_(drives),
        probe_(std::move(probe)),
        came_from_(std::move(came_from)),
        dots_(std::move(dots)),
        listed_(std::move(listed)),
        mask_(mask) {}

  // Delivers the dot entries first, then the sorted names. Both positions move on before an entry
  // is tested, so one that is skipped or delivered does not come up again.
  bool FindNext(SearchEntry* entry) override {
    const uint32_t excluded = kFilteredAttributes & ~mask_;
    while (next_dot_ < dots_.size()) {
      const std::string& name = dots_[next_dot_++];
      // `probe_.parent` is the searched directory itself, and `came_from_` the directory holding
      // it.
      HANDLE handle = name == "." ? probe_.parent.get() : came_from_.get();
      if (EntryOfHandle(handle, name, entry) && (entry->attributes & excluded) == 0) return true;
    }
    while (next_ < listed_.size()) {
      const Listed& item = listed_[next_++];
      if ((item.entry.attributes & excluded) != 0) continue;
      probe_.name = item.entry.name;
      UniqueHandle opened;
      // The handle is not used further; opening it proves that the entry still exists and passes
      // the drives' checks. Links and entries deleted since the listing are skipped. What is
      // reported comes from the listing.
      if (drives_.OpenEntry(probe_, 0, FILE_OPEN, 0, &opened) != OpenOutcome::kOpened) continue;
      entry->name = item.name;
      entry->attributes = item.entry.attributes;
      entry->size = (item.entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : item.entry.size;
      entry->last_write = LocalTimeOf(item.entry.last_write);
      return true;
    }
    return false;
  }

 private:
  // Held by reference, so a search must not be used after the drives are gone.
  const MappedDrives& drives_;
  MappedPlace probe_;  // the directory searched as `parent`, not yet an entry
  UniqueHandle came_from_;
  std::vector<std::string> dots_;
  std::vector<Listed> listed_;
  uint32_t mask_;
  size_t next_dot_ = 0;
  size_t next_ = 0;
};

}  // namespace

// For operations on a single file: wildcards, a name ending in a separator and a drive's root are
// refused. Directories still pass, so callers test for them where it matters. `place` may be
// filled in even when the result is false.
bool MappedFiles::ResolveFile(const std::string& name, bool allow_missing,
                              MappedPlace* place) const {
  if (HasWildcard(name)) return false;
  return drives_.Resolve(name, allow_missing, place) && !place->trailing_separator &&
         !place->AtRoot();
}

UniqueHandle MappedFiles::OpenWritable(const MappedPlace& place) const {
  UniqueHandle handle;
  // Tested here on what the walk saw and below on the opened handle, because the attribute can be
  // set between the two.
  if (place.IsDirectory() || ReadOnly(place.attributes)) return handle;
  if (drives_.OpenEntry(place, GENERIC_READ | GENERIC_WRITE, FILE_OPEN, FILE_NON_DIRECTORY_FILE,
                        &handle) != OpenOutcome::kOpened ||
      ReadOnly(AttributesOf(handle.get())) || GetFileType(handle.get()) != FILE_TYPE_DISK) {
    handle.Reset();
  }
  return handle;
}

bool MappedFiles::DeleteFile(const std::string& name) const {
  MappedPlace place;
  if (!ResolveFile(name, false, &place) || place.IsDirectory() || ReadOnly(place.attributes)) {
    return false;
  }
  UniqueHandle handle;
  if (drives_.OpenEntry(place, DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &handle) !=
          OpenOutcome::kOpened ||
      ReadOnly(AttributesOf(handle.get()))) {
    return false;
  }
  // Deletes through the handle just checked, so a file that has taken over the name meanwhile is
  // not touched.
  return DeleteByHandle(handle.get());
}

bool MappedFiles::MoveFile(const std::string& old_name, const std::string& new_name) const {
  if (HasWildcard(old_name) || HasWildcard(new_name)) return false;
  MappedPlace from, to;
  if (!drives_.Resolve(old_name, false, &from) || from.AtRoot()) return false;
  bool is_directory = from.IsDirectory();
  // A trailing separator says the name is a directory, so it is accepted on either name only when
  // a directory is moved.
  if (from.trailing_separator && !is_directory) return false;
  if (!drives_.Resolve(new_name, true, &to) || to.AtRoot()) return false;
  if (to.trailing_separator && !is_directory) return false;
  std::wstring target = to.name;
  if (to.exists) {
    // Only the same entry goes through: under its own name it stays as it
    // is, as on the PC; a change of case renames it.
    std::string given = LastGivenName(new_name);
    const std::string& stored = from.components.back();
    // The same identity is not enough, since hard links share it. The parents must match too,
    // which rules out a link in another directory, and the names must be equal apart from case,
    // which rules out a second link in the same one. Renaming doom.txt to DOOM.TXT passes.
    if (!from.identity.SameAs(to.identity) ||
        !HandleIdentity(from.parent.get()).SameAs(HandleIdentity(to.parent.get())) ||
        given.empty() || SortKey(given) != SortKey(stored)) {
      return false;
    }
    if (given == stored) return true;
    if (!WideName(given, &target)) return false;
  }
  if (is_directory) {
    // A drive's current directory and root stay where they are, and so do
    // the directories holding them.
    std::vector<FileIdentity> holders = drives_.CurrentDirectoryHolders();
    // HoldsRoot also covers directories that merely contain a mapped folder, whose place would
    // change with the move.
    if (drives_.HoldsRoot(from.target.get()) ||
        std::any_of(holders.begin(), holders.end(),
                    [&](const FileIdentity& holder) { return holder.SameAs(from.identity); })) {
      return false;
    }
  }
  UniqueHandle handle;
  // Renaming through a handle needs DELETE access. Options are 0 because the entry may be a file
  // or a directory.
  if (drives_.OpenEntry(from, DELETE, FILE_OPEN, 0, &handle) != OpenOutcome::kOpened) return false;
  // The new name is applied relative to the open target directory, so no full path is looked up
  // again.
  return RenameByHandle(handle.get(), to.parent.get(), target);
}

std::unique_ptr<File> MappedFiles::OpenForReading(const std::string& name) const {
  MappedPlace place;
  if (!ResolveFile(name, false, &place) || place.IsDirectory()) return nullptr;
  UniqueHandle handle;
  if (drives_.OpenEntry(place, GENERIC_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &handle) !=
      OpenOutcome::kOpened) {
    return nullptr;
  }
  return DiskFile(std::move(handle));
}

// A missing file is created with FILE_CREATE; an existing one is opened through OpenWritable and
// emptied in place, so read-only files and directories are refused before any content is lost.
std::unique_ptr<File> MappedFiles::CreateForWriting(const std::string& name) const {
  MappedPlace place;
  if (!ResolveFile(name, true, &place)) return nullptr;
  if (!place.exists) {
    // Never over an entry: one that came meanwhile, or one that counts as
    // absent (a link), makes the create fail.
    UniqueHandle handle;
    if (drives_.OpenEntry(place, GENERIC_READ | GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                          &handle) != OpenOutcome::kOpened) {
      return nullptr;
    }
    return DiskFile(std::move(handle));
  }
  UniqueHandle handle = OpenWritable(place);
  if (!handle.valid() || !EmptyByHandle(handle.get())) return nullptr;
  return DiskFile(std::move(handle));
}

std::unique_ptr<File> MappedFiles::OpenForAppending(const std::string& name) const {
  MappedPlace place;
  if (!ResolveFile(name, false, &place)) return nullptr;
  // A refusal by OpenWritable arrives as an invalid handle, which DiskFile turns into null for the
  // test below.
  std::unique_ptr<File> file = DiskFile(OpenWritable(place));
  uint64_t size = 0;
  // The position is moved to the current end, so the first write follows the existing content.
  if (!file || !file->Size(&size) || !file->Seek(size)) return nullptr;
  return file;
}

bool MappedFiles::SetLastWriteTime(const std::string& name, int64_t seconds) const {
  MappedPlace place;
  if (seconds < 0 || !ResolveFile(name, false, &place) || place.IsDirectory() ||
      ReadOnly(place.attributes)) {
    return false;
  }
  UniqueHandle handle;
  if (drives_.OpenEntry(place, FILE_WRITE_ATTRIBUTES, FILE_OPEN, FILE_NON_DIRECTORY_FILE,
                        &handle) != OpenOutcome::kOpened ||
      GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return false;
  }
  // FILETIME counts 100-nanosecond ticks from 1601, so the offset between the epochs is added
  // before scaling: 0 seconds becomes 116444736000000000 ticks. Negative values were refused
  // above, which keeps the unsigned cast valid.
  uint64_t ticks = (static_cast<uint64_t>(seconds) + kSecondsFrom1601To1970) * kTicksPerSecond;
  FILETIME written;
  written.dwLowDateTime = static_cast<DWORD>(ticks);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The null arguments leave the creation and last access times unchanged.
  return SetFileTime(handle.get(), nullptr, nullptr, &written) != FALSE;
}

// Unlike ResolveFile this accepts directories and roots. A name that does not resolve gives a
// default FileIdentity.
FileIdentity MappedFiles::IdentityOf(const std::string& name) const {
  MappedPlace place;
  if (!drives_.Resolve(name, false, &place)) return FileIdentity{};
  return place.identity;
}

std::unique_ptr<DirectorySearch> MappedFiles::FindFirst(const std::string& pattern_path,
                                                        uint32_t attribute_mask,
                                                        SearchEntry* entry) const {
  std::string_view path = pattern_path;
  path = path.substr(0, path.find('\0'));
  SearchPathParts parts = SplitSearchPath(path);
  std::string_view dir_part = parts.dir_part;
  std::string_view pattern = parts.pattern;
  // Wildcards are accepted in the last part of the path only.
  if (pattern.empty() || HasWildcard(dir_part)) return nullptr;
  MappedPlace dir;
  if (!drives_.Resolve(dir_part, false, &dir) || !dir.IsDirectory()) return nullptr;
  UniqueHandle listing;
  // The walk's handle was opened for attributes only, so the directory is opened again with the
  // right to list it.
  if (drives_.OpenEntry(dir, FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE, &listing) !=
      OpenOutcome::kOpened) {
    return nullptr;
  }
  std::vector<ListedEntry> found;
  if (!ListDirectory(listing.get(), &found)) return nullptr;
  std::vector<Listed> listed;
  for (ListedEntry& item : found) {
    std::string name;
    // Names the remote user could not give back in a DOS path are left out of the listing.
    if (!NarrowName(item.name.data(), item.name.size(), &name) || WindowsRefusesName(name) ||
        !MatchesPattern(pattern, name)) {
      continue;
    }
    listed.push_back(Listed{std::move(name), std::move(item)});
  }
  // Each key is built once and paired with its index, so the sort does not compute it anew for
  // every comparison.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(listed.size());
  for (size_t i = 0; i < listed.size(); ++i) keys.emplace_back(SortKey(listed[i].name), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    // Equal keys can occur in a case-sensitive directory: "A.TXT" and "a.txt" share one, and the
    // byte order then puts "A.TXT" first.
    return a.first != b.first ? a.first < b.first : listed[a.second].name < listed[b.second].name;
  });
  std::vector<Listed> sorted;
  sorted.reserve(listed.size());
  for (const auto& key : keys) sorted.push_back(std::move(listed[key.second]));

  std::vector<std::string> dots;
  // As in DOS, a drive's root has no "." or "..", even though the folder behind it has a parent on
  // the PC.
  if (!dir.AtRoot()) {
    for (const char* dot : {".", ".."}) {
      if (MatchesPattern(pattern, dot)) dots.emplace_back(dot);
    }
  }
  // The probe: entries of the searched directory, looked at by name.
  MappedPlace probe;
  probe.drive = dir.drive;
  probe.components = dir.components;
  // A placeholder that is not opened: FindNext puts the real name into `name`. Without it the
  // probe of a root would have no components, and OpenEntry would return the root for every entry.
  // `exists` stays false, so no identity is compared.
  probe.components.push_back("?");
  probe.parent = std::move(listing);
  auto search = std::make_unique<MappedSearch>(drives_, std::move(probe), std::move(dir.parent),
                                               std::move(dots), std::move(sorted), attribute_mask);
  // The first match is delivered here, and the caller goes on with FindNext. A search that finds
  // nothing is null, just like a directory that cannot be read.
  if (!search->FindNext(entry)) return nullptr;
  return search;
}

}  // namespace quaylink::win32
