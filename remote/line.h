// The line to the PC as quaylink-term sees it: a serial device, or in the
// demo the master side of a pseudo-terminal.
#ifndef QUAYLINK_REMOTE_LINE_H_
#define QUAYLINK_REMOTE_LINE_H_

#include <memory>
#include <string>
#include <string_view>

namespace quaylink::remote {

enum class LineRead { kData, kNothing, kFailed };

class Line {
 public:
  virtual ~Line() = default;
  // Writes all of `bytes`; false when the line has failed or gone away.
  virtual bool Write(std::string_view bytes) = 0;
  // Waits at most `timeout_ms` (0: just looks) for bytes and appends what has
  // arrived to `*into`. kFailed when the line has gone away.
  virtual LineRead Read(std::string* into, int timeout_ms) = 0;
  // A descriptor that poll() reports readable when Read() has something, or
  // -1 when the line must be read with a time-out instead.
  virtual int PollHandle() const { return -1; }
};

// A line over an open descriptor, which it owns and closes.
std::unique_ptr<Line> MakeDescriptorLine(int fd);

// Opens and configures a serial device for 8 data bits, no parity, one stop
// bit at `speed`. Null with `*error` set when that fails.
std::unique_ptr<Line> OpenDeviceLine(const std::string& path, long speed, std::string* error);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_LINE_H_
