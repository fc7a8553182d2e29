// Owners of POSIX resources: a file descriptor and an open directory stream,
// each closed when its owner goes.
#ifndef QUAYLINK_PLATFORM_POSIX_UNIQUE_FD_H_
#define QUAYLINK_PLATFORM_POSIX_UNIQUE_FD_H_

#include <dirent.h>
#include <unistd.h>

#include <memory>

namespace quaylink {

// Owns one file descriptor (none when negative) and closes it at the end of
// its life unless released.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor now.
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Closes a directory stream of opendir().
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_UNIQUE_FD_H_
