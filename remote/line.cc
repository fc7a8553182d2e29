#include "remote/line.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/serial_port.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_all.h"

namespace quaylink::remote {
namespace {

constexpr size_t kReadChunk = 16384;

class DescriptorLine final : public Line {
 public:
  explicit DescriptorLine(int fd) : fd_(fd) {}

  bool Write(std::string_view bytes) override { return WriteAll(fd_.get(), bytes); }

  LineRead Read(std::string* into, int timeout_ms) override {
    pollfd p{fd_.get(), POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? LineRead::kNothing : LineRead::kFailed;
    if (ready == 0) return LineRead::kNothing;
    char buffer[kReadChunk];
    ssize_t n = read(fd_.get(), buffer, sizeof buffer);
    if (n > 0) {
      into->append(buffer, static_cast<size_t>(n));
      return LineRead::kData;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return LineRead::kNothing;
    // End of file, or EIO once the other side of a pseudo-terminal has closed.
    return LineRead::kFailed;
  }

  int PollHandle() const override { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// A serial device through the platform's port: one byte per read attempt, so
// a read gathers whatever is already waiting after the first byte.
class PortLine final : public Line {
 public:
  explicit PortLine(std::unique_ptr<SerialPort> port) : port_(std::move(port)) {}

  // Every byte goes: what a write's bound left is written again.
  bool Write(std::string_view bytes) override {
    do {
      size_t written = 0;
      if (!port_->Write(bytes, &written)) return false;
      bytes.remove_prefix(written);
    } while (!bytes.empty());
    return true;
  }

  LineRead Read(std::string* into, int timeout_ms) override {
    uint8_t byte = 0;
    ReadResult result = port_->Read(&byte, timeout_ms);
    if (result == ReadResult::kFailed) return LineRead::kFailed;
    if (result == ReadResult::kNothing) return LineRead::kNothing;
    into->push_back(static_cast<char>(byte));
    for (size_t i = 1; i < kReadChunk; ++i) {
      result = port_->Read(&byte, 0);
      if (result != ReadResult::kByte) break;
      into->push_back(static_cast<char>(byte));
    }
    return LineRead::kData;
  }

 private:
  std::unique_ptr<SerialPort> port_;
};

}  // namespace

std::unique_ptr<Line> MakeDescriptorLine(int fd) {
  return std::make_unique<DescriptorLine>(fd);
}

std::unique_ptr<Line> OpenDeviceLine(const std::string& path, long speed, std::string* error) {
  std::unique_ptr<SerialPort> port = OpenPosixSerialPort(path);
  if (!port) {
    *error = "cannot open " + path + " (missing, not permitted, or held by another program)";
    return nullptr;
  }
  std::string definition = "baud=" + std::to_string(speed) + " parity=N data=8 stop=1";
  if (!port->Setup(4096, 4096) || !port->GetState()) {
    *error = path + " is not a serial device";
    return nullptr;
  }
  if (!port->BuildState(definition) || !port->SetState()) {
    *error = path + " does not take " + definition;
    return nullptr;
  }
  // Writes wait as long as the PC holds the line back; only a read waits
  // briefly, so the keyboard stays served.
  if (!port->SetTimeouts(100, 60000)) {
    *error = "cannot set the time-outs of " + path;
    return nullptr;
  }
  return std::make_unique<PortLine>(std::move(port));
}

}  // namespace quaylink::remote
