#include "platform/posix/dos_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_all.h"

namespace quaylink {
namespace {

FileIdentity IdentityOfStat(const struct stat& info) {
  FileIdentity identity;
  identity.known = true;
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return identity;
}

class PosixFile final : public File {
 public:
  explicit PosixFile(UniqueFd fd) : fd_(std::move(fd)) {}

  bool Read(void* buffer, size_t count, size_t* delivered) override {
    for (;;) {
      ssize_t got = read(fd_.get(), buffer, count);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      *delivered = static_cast<size_t>(got);
      return true;
    }
  }

  bool Write(const void* buffer, size_t count, size_t* taken) override {
    size_t done = 0;
    if (!WriteAll(fd_.get(), std::string_view(static_cast<const char*>(buffer), count), &done) &&
        errno != ENOSPC && errno != EDQUOT) {
      return false;
    }
    *taken = done;  // fewer than asked for when the disk is full
    return true;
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

 private:
  UniqueFd fd_;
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

bool UpperLess(const std::string& a, const std::string& b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    uint8_t ua = UpperCase1252(static_cast<uint8_t>(a[i]));
    uint8_t ub = UpperCase1252(static_cast<uint8_t>(b[i]));
    if (ua != ub) return ua < ub;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// A search over one host directory: the matching names, sorted, looked at
// (stat) only when they are delivered.
class PosixSearch final : public DirectorySearch {
 public:
  PosixSearch(const DosView& view, std::string dir,
              std::vector<std::pair<std::string, std::string>> dots, std::vector<std::string> names,
              uint32_t mask)
      : view_(view),
        dir_(std::move(dir)),
        dots_(std::move(dots)),
        names_(std::move(names)),
        mask_(mask) {}

  bool FindNext(SearchEntry* entry) override {
    const uint32_t excluded = (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory) & ~mask_;
    while (next_dot_ < dots_.size()) {
      const auto& [name, host] = dots_[next_dot_++];
      struct stat info;
      if (stat(host.c_str(), &info) != 0) continue;
      FillEntry(name, info, entry);
      if ((entry->attributes & excluded) == 0) return true;
    }
    while (next_ < names_.size()) {
      const std::string& name = names_[next_++];
      std::string host = (dir_ == "/" ? std::string() : dir_) + "/" + name;
      struct stat info;
      if (lstat(host.c_str(), &info) != 0 || !view_.EntryUsable(host, info)) continue;
      if (S_ISLNK(info.st_mode) && stat(host.c_str(), &info) != 0) continue;
      FillEntry(name, info, entry);
      if ((entry->attributes & excluded) == 0) return true;
    }
    return false;
  }

 private:
  const DosView& view_;
  std::string dir_;
  std::vector<std::pair<std::string, std::string>> dots_;  // name, host path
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

bool RenameNoReplace(const std::string& from, const std::string& to, bool is_directory) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // The file system cannot rename without replacing.
  if (!is_directory) {
    if (link(from.c_str(), to.c_str()) != 0) return false;
    if (unlink(from.c_str()) != 0) {
      unlink(to.c_str());
      return false;
    }
    return true;
  }
  struct stat info;
  if (lstat(to.c_str(), &info) == 0 || errno != ENOENT) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

bool DosFiles::DeleteFile(const std::string& name) const {
  ResolvedPath target;
  if (!ResolveFile(name, false, &target)) return false;
  if (target.IsDirectory() || (target.info.st_mode & S_IWUSR) == 0) return false;
  return unlink(target.host.c_str()) == 0;
}

bool DosFiles::MoveFile(const std::string& old_name, const std::string& new_name) const {
  if (HasWildcard(old_name) || HasWildcard(new_name)) return false;
  ResolvedPath from, to;
  if (!view_.Resolve(old_name, false, &from) || from.AtRoot()) return false;
  bool is_directory = from.IsDirectory();
  if (from.trailing_separator && !is_directory) return false;
  if (!view_.Resolve(new_name, true, &to) || to.AtRoot()) return false;
  if (to.trailing_separator && !is_directory) return false;
  std::string target = to.host;
  if (to.exists) {
    // Only a change of case of the same entry goes through.
    std::string given = LastGivenName(new_name);
    if (to.host != from.host || given == from.LastName() || given.empty() ||
        !EqualsIgnoringCase(given, from.LastName())) {
      return false;
    }
    target = to.parent_host + (to.parent_host == "/" ? "" : "/") + given;
  }
  if (is_directory && HoldsCurrentDirectory(from.host)) return false;
  return RenameNoReplace(from.host, target, is_directory);
}

std::unique_ptr<File> DosFiles::OpenForReading(const std::string& name) const {
  ResolvedPath target;
  if (!ResolveFile(name, false, &target) || !S_ISREG(target.info.st_mode)) return nullptr;
  UniqueFd fd(open(target.host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  // O_NONBLOCK stays: it changes nothing for a real file, and a special
  // file that poses as one (/proc/kmsg) then fails a read instead of
  // blocking the server for good.
  return std::make_unique<PosixFile>(std::move(fd));
}

std::unique_ptr<File> DosFiles::CreateForWriting(const std::string& name) const {
  ResolvedPath target;
  if (!ResolveFile(name, true, &target) || target.AtRoot()) return nullptr;
  if (!target.exists) {
    UniqueFd fd(open(target.host.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) return nullptr;
    return std::make_unique<PosixFile>(std::move(fd));
  }
  if (!S_ISREG(target.info.st_mode) || (target.info.st_mode & S_IWUSR) == 0) return nullptr;
  UniqueFd fd(open(target.host.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0) {
    return nullptr;
  }
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
  if (ftruncate(fd.get(), 0) != 0) return nullptr;
  return std::make_unique<PosixFile>(std::move(fd));
}

FileIdentity DosFiles::IdentityOf(const std::string& name) const {
  ResolvedPath target;
  if (!view_.Resolve(name, false, &target)) return FileIdentity{};
  return IdentityOfStat(target.info);
}

std::unique_ptr<DirectorySearch> DosFiles::FindFirst(const std::string& pattern_path,
                                                     uint32_t attribute_mask,
                                                     SearchEntry* entry) const {
  std::string_view path = pattern_path;
  path = path.substr(0, path.find('\0'));
  size_t sep = path.find_last_of("\\/");
  std::string_view dir_part, pattern;
  if (sep != path.npos) {
    dir_part = path.substr(0, sep + 1);
    pattern = path.substr(sep + 1);
  } else if (path.size() >= 2 && path[1] == ':') {
    dir_part = path.substr(0, 2);
    pattern = path.substr(2);
  } else {
    pattern = path;
  }
  if (pattern.empty() || HasWildcard(dir_part)) return nullptr;
  ResolvedPath dir;
  if (!view_.Resolve(dir_part, false, &dir) || !dir.IsDirectory()) return nullptr;

  UniqueDir handle(opendir(dir.host.c_str()));
  if (!handle) return nullptr;
  std::vector<std::string> names;
  while (struct dirent* found = readdir(handle.get())) {
    std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    if (MatchesPattern(pattern, name)) names.emplace_back(name);
  }
  handle.reset();
  std::sort(names.begin(), names.end(), UpperLess);

  std::vector<std::pair<std::string, std::string>> dots;
  if (!dir.AtRoot()) {
    if (MatchesPattern(pattern, ".")) dots.emplace_back(".", dir.host);
    if (MatchesPattern(pattern, "..")) dots.emplace_back("..", dir.parent_host);
  }
  auto search = std::make_unique<PosixSearch>(view_, dir.host, std::move(dots), std::move(names),
                                              attribute_mask);
  if (!search->FindNext(entry)) return nullptr;
  return search;
}

bool DosFiles::ResolveFile(const std::string& name, bool allow_missing,
                           ResolvedPath* target) const {
  if (HasWildcard(name)) return false;
  if (!view_.Resolve(name, allow_missing, target) || target->trailing_separator) return false;
  return true;
}

bool DosFiles::HoldsCurrentDirectory(const std::string& host) const {
  for (const DosView::Drive& drive : view_.drives()) {
    if (IsAtOrBelow(view_.HostPath(drive.letter, drive.current), host)) return true;
  }
  return false;
}

}  // namespace quaylink
