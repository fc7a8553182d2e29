// A local file as the data of a frame to the PC.
#ifndef QUAYLINK_REMOTE_FILE_SOURCE_H_
#define QUAYLINK_REMOTE_FILE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/posix/unique_fd.h"
#include "remote/frame_sender.h"

namespace quaylink::remote {

// Reads one regular file; owns its descriptor.
class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() override = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens a regular file (never blocking on a FIFO or a device); false with
  // `*error` set ("PATH: reason", "PATH is not a regular file") otherwise.
  bool Open(const std::string& path, std::string* error);
  bool Read(char* buffer, size_t count, size_t* delivered) override;
  // The file's size when it was opened.
  uint64_t size() const { return size_; }

 private:
  UniqueFd fd_;
  uint64_t size_ = 0;
};

// The name a local file goes under in its frame: the part after the last "/".
std::string FrameName(const std::string& path);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_FILE_SOURCE_H_
