#include "platform/posix/dos_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_all.h"

namespace quaylink {
namespace {

class PosixFile final : public File {
 public:
  explicit PosixFile(UniqueFd fd) : fd_(std::move(fd)) {}

  bool Read(void* buffer, size_t count, size_t* delivered) override {
    for (;;) {
      if (!fd_.valid()) return false;
      ssize_t got = read(fd_.get(), buffer, count);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      *delivered = static_cast<size_t>(got);
      return true;
    }
  }

  bool Write(const void* buffer, size_t count, size_t* taken) override {
    size_t done = 0;
    if (!fd_.valid()) return false;
    if (!WriteAll(fd_.get(), std::string_view(static_cast<const char*>(buffer), count), &done) &&
        done == 0 && errno != ENOSPC && errno != EDQUOT) {
      return false;
    }
    // Fewer than asked for when the disk is full, or when an error (the
    // file-size limit: EFBIG) came after some bytes went: those are in the
    // file, and the next call fails.
    *taken = done;
    return true;
  }

  bool SkipHole() override {
    if (!fd_.valid()) return false;
    off_t at = lseek(fd_.get(), 0, SEEK_CUR);
    if (at < 0) return false;
    off_t data = lseek(fd_.get(), at, SEEK_DATA);
    if (data >= 0) return true;
    // No data from here on: only a hole up to the end of the file.
    if (errno == ENXIO) return lseek(fd_.get(), 0, SEEK_END) >= 0;
    lseek(fd_.get(), at, SEEK_SET);
    return false;
  }

  bool FindData(uint64_t offset, uint64_t* data_start, uint64_t* data_end) override {
    if (!fd_.valid()) return false;
    off_t at = lseek(fd_.get(), 0, SEEK_CUR);
    if (at < 0) return false;
    bool known = false;
    off_t data = lseek(fd_.get(), static_cast<off_t>(offset), SEEK_DATA);
    if (data >= 0) {
      off_t hole = lseek(fd_.get(), data, SEEK_HOLE);
      known = hole >= data;
      *data_start = static_cast<uint64_t>(data);
      *data_end = static_cast<uint64_t>(hole);
    } else if (errno == ENXIO) {
      // Nothing but a hole from `offset` to the end, or `offset` past it.
      uint64_t size = 0;
      known = Size(&size);
      *data_start = *data_end = std::max(size, offset);
    }
    return lseek(fd_.get(), at, SEEK_SET) == at && known;
  }

  SystemCopy CopyInSystem(File& target, size_t count, size_t* copied) override {
    auto* to = dynamic_cast<PosixFile*>(&target);
    if (to == nullptr || !fd_.valid() || !to->fd_.valid()) return SystemCopy::kRefused;
    for (;;) {
      ssize_t got = copy_file_range(fd_.get(), nullptr, to->fd_.get(), nullptr, count, 0);
      if (got >= 0) {
        *copied = static_cast<size_t>(got);
        return SystemCopy::kCopied;
      }
      if (errno == EINTR) continue;
      // Two file systems, a file system or a kernel that cannot copy by
      // itself, a kind of file it does not copy.
      // (ENOTSUP is EOPNOTSUPP on Linux.)
      if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        return SystemCopy::kRefused;
      }
      return SystemCopy::kFailed;
    }
  }

  bool Close() override {
    if (!fd_.valid()) return closed_well_;
    // Linux releases the descriptor also when close() is interrupted.
    closed_well_ = close(fd_.Release()) == 0 || errno == EINTR;
    return closed_well_;
  }

  bool Size(uint64_t* size) override {
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
  }

  FileIdentity Identity() override {
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) return FileIdentity{};
    return IdentityOfStat(info);
  }

  bool Seek(uint64_t offset) override {
    return lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
  }

  bool LastWriteSeconds(int64_t* seconds) override {
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) return false;
    *seconds = static_cast<int64_t>(info.st_mtime);
    return true;
  }

 private:
  UniqueFd fd_;
  bool closed_well_ = true;
};

uint32_t AttributesOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return kAttrDirectory;
  uint32_t attributes = kAttrArchive;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  return attributes;
}

LocalTime LocalTimeOf(time_t when) {
  struct tm parts {};
  LocalTime time;
  if (localtime_r(&when, &parts) == nullptr) return time;
  time.year = parts.tm_year + 1900;
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  time.second = std::min(parts.tm_sec, 59) / 2 * 2;
  return time;
}

void FillEntry(const std::string& name, const struct stat& info, SearchEntry* entry) {
  entry->name = name;
  entry->attributes = AttributesOf(info);
  entry->size = S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
  entry->last_write = LocalTimeOf(info.st_mtime);
}

// The key a name sorts by: its upper-case form (code page 1252), compared
// byte by byte as unsigned values. Names whose keys are equal sort by their
// own bytes.
std::string SortKey(const std::string& name) {
  std::string key(name.size(), '\0');
  for (size_t i = 0; i < name.size(); ++i) {
    key[i] = static_cast<char>(UpperCase1252(static_cast<uint8_t>(name[i])));
  }
  return key;
}

// A search over one host directory, held open: the matching names, sorted,
// looked at only when they are delivered.
class PosixSearch final : public DirectorySearch {
 public:
  // `dir` is the directory searched, `came_from` the one its DOS path
  // passed before it (delivered as ".."); `dots` the dot names to deliver.
  PosixSearch(const DosView& view, HostPlace dir, UniqueFd came_from, std::vector<std::string> dots,
              std::vector<std::string> names, uint32_t mask)
      : view_(view),
        dir_(std::move(dir)),
        came_from_(std::move(came_from)),
        dots_(std::move(dots)),
        names_(std::move(names)),
        mask_(mask) {}

  bool FindNext(SearchEntry* entry) override {
    const uint32_t excluded = (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory) & ~mask_;
    while (next_dot_ < dots_.size()) {
      const std::string& name = dots_[next_dot_++];
      struct stat info;
      if (fstat(name == "." ? dir_.fd.get() : came_from_.get(), &info) != 0) continue;
      FillEntry(name, info, entry);
      if ((entry->attributes & excluded) == 0) return true;
    }
    while (next_ < names_.size()) {
      const std::string& name = names_[next_++];
      // The entry itself, never through a link: a name from the listing is
      // one component without a separator. Only a link is followed, and only
      // by the walk, which keeps it inside the drives.
      struct stat info;
      if (fstatat(dir_.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISLNK(info.st_mode)) {
        HostPlace place;
        if (!view_.LookAt(dir_, name, &place)) continue;
        info = place.info;
      }
      FillEntry(name, info, entry);
      if ((entry->attributes & excluded) == 0) return true;
    }
    return false;
  }

 private:
  const DosView& view_;
  HostPlace dir_;
  UniqueFd came_from_;
  std::vector<std::string> dots_;
  std::vector<std::string> names_;
  uint32_t mask_;
  size_t next_dot_ = 0;
  size_t next_ = 0;
};

// The name the DOS path gives for its last component ("" when it has none).
std::string LastGivenName(std::string_view path) {
  path = path.substr(0, path.find('\0'));
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  size_t sep = path.find_last_of("\\/");
  std::string_view last = sep == path.npos ? path : path.substr(sep + 1);
  if (sep == path.npos && last.size() >= 2 && last[1] == ':') last.remove_prefix(2);
  return std::string(last);
}

// Renames the entry `from_name` of the directory `from` to `to_name` in `to`,
// never replacing an entry there.
bool RenameNoReplace(int from, const std::string& from_name, int to, const std::string& to_name,
                     bool is_directory) {
  if (renameat2(from, from_name.c_str(), to, to_name.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // The file system cannot rename without replacing.
  if (!is_directory) {
    if (linkat(from, from_name.c_str(), to, to_name.c_str(), 0) != 0) return false;
    if (unlinkat(from, from_name.c_str(), 0) != 0) {
      unlinkat(to, to_name.c_str(), 0);
      return false;
    }
    return true;
  }
  struct stat info;
  if (fstatat(to, to_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return false;
  }
  return renameat(from, from_name.c_str(), to, to_name.c_str()) == 0;
}

// Opens the target of `target` (a regular file reached by a walk) with
// `flags`, never through a link, and only when it is still that file.
UniqueFd OpenTarget(const ResolvedPath& target, int flags, struct stat* info) {
  const HostPlace& place = target.target;
  if (!place.parent.valid() || place.names.empty()) return UniqueFd();
  UniqueFd fd(
      openat(place.parent.get(), place.Name().c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || fstat(fd.get(), info) != 0 || !S_ISREG(info->st_mode) ||
      !IdentityOfStat(*info).SameAs(IdentityOfStat(place.info))) {
    return UniqueFd();
  }
  return fd;
}

// Opens the existing writable regular file `target` with `flags`, its
// descriptor set back to blocking.
UniqueFd OpenWritable(const ResolvedPath& target, int flags) {
  if (!S_ISREG(target.info().st_mode) || (target.info().st_mode & S_IWUSR) == 0) return UniqueFd();
  struct stat info;
  UniqueFd fd = OpenTarget(target, flags | O_NONBLOCK, &info);
  if (!fd.valid() || (info.st_mode & S_IWUSR) == 0) return UniqueFd();
  int now = fcntl(fd.get(), F_GETFL);
  if (now < 0 || fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
}

}  // namespace

bool DosFiles::DeleteFile(const std::string& name) const {
  ResolvedPath target;
  if (!ResolveFile(name, false, &target) || target.AtRoot()) return false;
  if (target.IsDirectory() || (target.info().st_mode & S_IWUSR) == 0) return false;
  return unlinkat(target.entry_parent.fd.get(), target.entry_name.c_str(), 0) == 0;
}

bool DosFiles::MoveFile(const std::string& old_name, const std::string& new_name) const {
  if (HasWildcard(old_name) || HasWildcard(new_name)) return false;
  ResolvedPath from, to;
  if (!view_.Resolve(old_name, false, &from) || from.AtRoot()) return false;
  bool is_directory = from.IsDirectory();
  if (from.trailing_separator && !is_directory) return false;
  if (!view_.Resolve(new_name, true, &to) || to.AtRoot()) return false;
  if (to.trailing_separator && !is_directory) return false;
  struct stat entry;
  if (fstatat(from.entry_parent.fd.get(), from.entry_name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) !=
      0) {
    return false;
  }
  std::string target = to.entry_name;
  if (to.exists) {
    // Only the same entry goes through: under its own name it stays as it
    // is, as on the PC; a change of case renames it.
    std::string given = LastGivenName(new_name);
    if (!IdentityOfStat(from.entry_parent.info).SameAs(IdentityOfStat(to.entry_parent.info)) ||
        to.entry_name != from.entry_name || given.empty() ||
        !EqualsIgnoringCase(given, from.entry_name)) {
      return false;
    }
    if (given == from.entry_name) return true;
    target = given;
  }
  if (is_directory && HoldsCurrentDirectory(entry)) return false;
  return RenameNoReplace(from.entry_parent.fd.get(), from.entry_name, to.entry_parent.fd.get(),
                         target, is_directory);
}

std::unique_ptr<File> DosFiles::OpenForReading(const std::string& name) const {
  ResolvedPath target;
  if (!ResolveFile(name, false, &target) || !S_ISREG(target.info().st_mode)) return nullptr;
  // O_NONBLOCK stays: it changes nothing for a real file, and a special
  // file that poses as one (/proc/kmsg) then fails a read instead of
  // blocking the server for good.
  struct stat info;
  UniqueFd fd = OpenTarget(target, O_RDONLY | O_NONBLOCK, &info);
  if (!fd.valid()) return nullptr;
  return std::make_unique<PosixFile>(std::move(fd));
}

std::unique_ptr<File> DosFiles::CreateForWriting(const std::string& name) const {
  ResolvedPath target;
  if (!ResolveFile(name, true, &target) || target.AtRoot()) return nullptr;
  if (!target.exists) {
    UniqueFd fd(openat(target.entry_parent.fd.get(), target.entry_name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd.valid()) return nullptr;
    return std::make_unique<PosixFile>(std::move(fd));
  }
  UniqueFd fd = OpenWritable(target, O_WRONLY);
  if (!fd.valid() || ftruncate(fd.get(), 0) != 0) return nullptr;
  return std::make_unique<PosixFile>(std::move(fd));
}

std::unique_ptr<File> DosFiles::OpenForAppending(const std::string& name) const {
  ResolvedPath target;
  if (!ResolveFile(name, false, &target) || target.AtRoot()) return nullptr;
  UniqueFd fd = OpenWritable(target, O_WRONLY | O_APPEND);
  if (!fd.valid()) return nullptr;
  return std::make_unique<PosixFile>(std::move(fd));
}

bool DosFiles::SetLastWriteTime(const std::string& name, int64_t seconds) const {
  ResolvedPath target;
  if (!ResolveFile(name, false, &target) || target.AtRoot()) return false;
  UniqueFd fd = OpenWritable(target, O_WRONLY);
  if (!fd.valid()) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = 0;
  return futimens(fd.get(), times) == 0;
}

FileIdentity DosFiles::IdentityOf(const std::string& name) const {
  ResolvedPath target;
  if (!view_.Resolve(name, false, &target)) return FileIdentity{};
  return IdentityOfStat(target.info());
}

std::unique_ptr<DirectorySearch> DosFiles::FindFirst(const std::string& pattern_path,
                                                     uint32_t attribute_mask,
                                                     SearchEntry* entry) const {
  std::string_view path = pattern_path;
  path = path.substr(0, path.find('\0'));
  SearchPathParts parts = SplitSearchPath(path);
  std::string_view dir_part = parts.dir_part;
  std::string_view pattern = parts.pattern;
  if (pattern.empty() || HasWildcard(dir_part)) return nullptr;
  ResolvedPath dir;
  if (!view_.Resolve(dir_part, false, &dir) || !dir.IsDirectory()) return nullptr;

  std::vector<std::string> found;
  if (!DosView::ReadNames(dir.target, &found)) return nullptr;
  found.erase(
      std::remove_if(found.begin(), found.end(),
                     [&](const std::string& name) { return !MatchesPattern(pattern, name); }),
      found.end());
  // Each key made once, not again in every comparison of the sort: all of
  // them in one string, the order sorted as indexes.
  std::string keys;
  std::vector<size_t> starts;
  starts.reserve(found.size() + 1);
  for (const std::string& name : found) {
    starts.push_back(keys.size());
    keys += SortKey(name);
  }
  starts.push_back(keys.size());
  std::vector<uint32_t> order(found.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto key = [&](uint32_t i) {
    return std::string_view(keys).substr(starts[i], starts[i + 1] - starts[i]);
  };
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    int by_key = key(a).compare(key(b));
    return by_key != 0 ? by_key < 0 : found[a] < found[b];
  });
  std::vector<std::string> names;
  names.reserve(found.size());
  for (uint32_t i : order) names.push_back(std::move(found[i]));

  std::vector<std::string> dots;
  if (!dir.AtRoot()) {
    for (const char* dot : {".", ".."}) {
      if (MatchesPattern(pattern, dot)) dots.emplace_back(dot);
    }
  }
  auto search =
      std::make_unique<PosixSearch>(view_, std::move(dir.target), std::move(dir.entry_parent.fd),
                                    std::move(dots), std::move(names), attribute_mask);
  if (!search->FindNext(entry)) return nullptr;
  return search;
}

bool DosFiles::ResolveFile(const std::string& name, bool allow_missing,
                           ResolvedPath* target) const {
  if (HasWildcard(name)) return false;
  if (!view_.Resolve(name, allow_missing, target) || target->trailing_separator) return false;
  return true;
}

bool DosFiles::HoldsCurrentDirectory(const struct stat& entry) const {
  std::vector<FileIdentity> holders = view_.CurrentDirectoryHolders();
  FileIdentity identity = IdentityOfStat(entry);
  return std::any_of(holders.begin(), holders.end(),
                     [&](const FileIdentity& holder) { return holder.SameAs(identity); });
}

}  // namespace quaylink
