/*
 * Opens a path without waiting, accepts it only as a regular file, and then hands out its bytes in
 * sequence until a read delivers 0.
 */
#include "remote/file_source.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace quaylink::remote {

bool FileSource::Open(const std::string& path, std::string* error) {
  fd_ = UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd_.valid() || fstat(fd_.get(), &info) != 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + " is not a regular file";
    return false;
  }
  // O_NONBLOCK matters only to the open, which on a FIFO could wait for a writer; clearing it here
  // leaves close-on-exec alone, since that is a descriptor flag and not a status flag.
  fcntl(fd_.get(), F_SETFL, 0);
  size_ = static_cast<uint64_t>(info.st_size);
  return true;
}

bool FileSource::Read(char* buffer, size_t count, size_t* delivered) {
  while (true) {
    ssize_t n = read(fd_.get(), buffer, count);
    // A signal arriving before any byte was read is no read error, so the call is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    *delivered = static_cast<size_t>(n);
    return true;
  }
}

std::string FrameName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace quaylink::remote
