// A small FUSE file system with the faults that a real disk, NFS or CIFS may
// show and a temporary directory never does, for the end-to-end tests:
//
//   bad.bin      1 MiB (kBadSize bytes of FaultFsByte(i)); every read from
//                offset kBadReadableBytes on fails with EIO, as a bad sector
//                or a lost server does
//   endless.bin  1 TiB of "x", no line end: data, not holes
//   any other    created by the program under test, kept in memory; writes
//                are taken, but closing a file that was written fails with
//                EIO, as a delayed write error reported at close; renamed,
//                but never linked (no hard links, as on FAT)
//
//   quaylink_fault_fs MOUNTPOINT      (stays in the foreground; SIGTERM
//                                      unmounts and ends it)
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fuse.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "tests/support/fault_fs/fault_fs_layout.h"

namespace {

using quaylink::testing::FaultFsByte;
using quaylink::testing::kBadFileName;
using quaylink::testing::kBadReadableBytes;
using quaylink::testing::kBadSize;
using quaylink::testing::kEndlessFileName;
using quaylink::testing::kEndlessSize;

struct MemoryFile {
  std::string data;
  bool written = false;
};

std::map<std::string, MemoryFile>& Files() {
  static std::map<std::string, MemoryFile> files;
  return files;
}

std::string NameOf(const char* path) {
  return path[0] == '/' ? std::string(path + 1) : std::string(path);
}

bool IsBad(const char* path) {
  return NameOf(path) == kBadFileName;
}

bool IsEndless(const char* path) {
  return NameOf(path) == kEndlessFileName;
}

int GetAttr(const char* path, struct stat* info, struct fuse_file_info*) {
  memset(info, 0, sizeof *info);
  if (strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0755;
    info->st_nlink = 2;
    return 0;
  }
  info->st_nlink = 1;
  info->st_mode = S_IFREG | 0644;
  if (IsBad(path) || IsEndless(path)) {
    info->st_size = static_cast<off_t>(IsBad(path) ? kBadSize : kEndlessSize);
    return 0;
  }
  auto found = Files().find(NameOf(path));
  if (found == Files().end()) return -ENOENT;
  info->st_size = static_cast<off_t>(found->second.data.size());
  return 0;
}

int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
  fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kBadFileName, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  fill(buffer, kEndlessFileName, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const auto& [name, file] : Files()) {
    fill(buffer, name.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int Open(const char* path, struct fuse_file_info* info) {
  info->direct_io = 1;  // every read reaches us, at the program's offsets
  if (IsBad(path) || IsEndless(path)) {
    return (info->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
  }
  auto found = Files().find(NameOf(path));
  if (found == Files().end()) return -ENOENT;
  if (info->flags & O_TRUNC) found->second.data.clear();
  return 0;
}

int Create(const char* path, mode_t, struct fuse_file_info* info) {
  if (IsBad(path) || IsEndless(path)) return -EEXIST;
  info->direct_io = 1;
  Files()[NameOf(path)] = MemoryFile{};
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
  uint64_t at = static_cast<uint64_t>(offset);
  if (IsBad(path)) {
    if (at >= kBadReadableBytes) return -EIO;
    size_t count = static_cast<size_t>(std::min<uint64_t>(size, kBadReadableBytes - at));
    for (size_t i = 0; i < count; ++i) buffer[i] = FaultFsByte(at + i);
    return static_cast<int>(count);
  }
  if (IsEndless(path)) {
    if (at >= kEndlessSize) return 0;
    size_t count = static_cast<size_t>(std::min<uint64_t>(size, kEndlessSize - at));
    memset(buffer, 'x', count);
    return static_cast<int>(count);
  }
  auto found = Files().find(NameOf(path));
  if (found == Files().end()) return -ENOENT;
  const std::string& data = found->second.data;
  if (at >= data.size()) return 0;
  size_t count = std::min<size_t>(size, data.size() - static_cast<size_t>(at));
  memcpy(buffer, data.data() + at, count);
  return static_cast<int>(count);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
  auto found = Files().find(NameOf(path));
  if (found == Files().end()) return -EACCES;
  std::string& data = found->second.data;
  size_t at = static_cast<size_t>(offset);
  if (data.size() < at + size) data.resize(at + size);
  memcpy(data.data() + at, buffer, size);
  found->second.written = true;
  return static_cast<int>(size);
}

int Truncate(const char* path, off_t size, struct fuse_file_info*) {
  auto found = Files().find(NameOf(path));
  if (found == Files().end()) return IsBad(path) || IsEndless(path) ? -EACCES : -ENOENT;
  found->second.data.resize(static_cast<size_t>(size));
  return 0;
}

// The close of a file that was written reports the delayed write error.
int Flush(const char* path, struct fuse_file_info*) {
  auto found = Files().find(NameOf(path));
  if (found == Files().end() || !found->second.written) return 0;
  return -EIO;
}

// A rename, as the kernel asks it; there are no hard links (link fails), as
// on FAT and many network file systems.
int Rename(const char* from, const char* to, unsigned int flags) {
  if (IsBad(from) || IsEndless(from) || IsBad(to) || IsEndless(to)) return -EACCES;
  auto found = Files().find(NameOf(from));
  if (found == Files().end()) return -ENOENT;
  if (flags & ~static_cast<unsigned int>(RENAME_NOREPLACE)) return -EINVAL;
  if ((flags & RENAME_NOREPLACE) && Files().count(NameOf(to)) == 1) return -EEXIST;
  MemoryFile file = std::move(found->second);
  Files().erase(found);
  Files()[NameOf(to)] = std::move(file);
  return 0;
}

int Unlink(const char* path) {
  return Files().erase(NameOf(path)) == 1 ? 0 : -ENOENT;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s MOUNTPOINT\n", argv[0]);
    return 2;
  }
  struct fuse_operations operations {};
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.create = Create;
  operations.read = Read;
  operations.write = Write;
  operations.truncate = Truncate;
  operations.flush = Flush;
  operations.unlink = Unlink;
  operations.rename = Rename;
  char name[] = "quaylink_fault_fs";
  char foreground[] = "-f";
  char single[] = "-s";
  char* fuse_argv[] = {name, foreground, single, argv[1], nullptr};
  return fuse_main(4, fuse_argv, &operations, nullptr);
}
