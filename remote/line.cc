#include "remote/line.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/serial_port.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/write_all.h"
#include "platform/stop_request.h"

namespace quaylink::remote {
namespace {

// The bytes in the output queue of the terminal device `fd`; 0 for any other
// descriptor, or when the driver does not tell.
uint64_t OutputQueued(int fd) {
  if (!isatty(fd)) return 0;
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<uint64_t>(queued);
}

constexpr size_t kReadChunk = 16384;
// The longest one round of a write waits for room before the write looks
// for a stop signal; the write itself goes on as long as it takes.
constexpr int kWriteRoundMs = 1000;

// A built-in serial port that has hardware behind it: the driver knows its
// type. One that cannot be opened (no permission) is counted as present.
bool PortAnswers(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return errno == EACCES || errno == EBUSY;
  serial_struct info{};
  return ioctl(fd.get(), TIOCGSERIAL, &info) != 0 || info.type != PORT_UNKNOWN;
}

class DescriptorLine final : public Line {
 public:
  // Reads `in`, writes `out` (not valid: `in` too); closes what it owns.
  explicit DescriptorLine(UniqueFd in, UniqueFd out = UniqueFd())
      : DescriptorLine(in.get(), out.valid() ? out.get() : in.get()) {
    in_ = std::move(in);
    out_ = std::move(out);
  }
  // Borrows `fd` and `out_fd`: neither is closed.
  DescriptorLine(int fd, int out_fd) : fd_(fd), out_fd_(out_fd) {}

  // Every byte goes, in rounds of at most kWriteRoundMs; between them a stop
  // signal ends the write, however long the far end holds the line back.
  bool Write(std::string_view bytes) override {
    for (;;) {
      size_t written = 0;
      auto round_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteRoundMs);
      if (WriteAll(out_fd_, bytes, round_end, &written)) return true;
      if (errno != ETIMEDOUT && errno != EINTR) return false;
      bytes.remove_prefix(written);
      if (StopRequestSignal() != 0) return false;
    }
  }

  LineRead Read(std::string* into, int timeout_ms) override {
    pollfd p{fd_, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready < 0) return errno == EINTR ? LineRead::kNothing : LineRead::kFailed;
    if (ready == 0) return LineRead::kNothing;
    char buffer[kReadChunk];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      into->append(buffer, static_cast<size_t>(n));
      return LineRead::kData;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return LineRead::kNothing;
    // End of file, or EIO once the other side of a pseudo-terminal has closed.
    return LineRead::kFailed;
  }

  int PollHandle() const override { return fd_; }
  uint64_t Unsent() const override { return OutputQueued(out_fd_); }

 private:
  int fd_;
  int out_fd_;
  UniqueFd in_;
  UniqueFd out_;
};

// A serial device through the platform's port: one byte per read attempt, so
// a read gathers whatever is already waiting after the first byte. `queue`
// (a second descriptor of the device, or none) tells what is still queued.
class PortLine final : public Line {
 public:
  PortLine(std::unique_ptr<SerialPort> port, UniqueFd queue)
      : port_(std::move(port)), queue_(std::move(queue)) {}
  ~PortLine() override { port_.reset(); }

  uint64_t Unsent() const override { return queue_.valid() ? OutputQueued(queue_.get()) : 0; }

  // Every byte goes: what a write's bound left is written again; between
  // two rounds a stop signal ends the write, however long the far end holds
  // the line back.
  bool Write(std::string_view bytes) override {
    do {
      if (StopRequestSignal() != 0) return false;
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
  UniqueFd queue_;
};

}  // namespace

std::unique_ptr<Line> MakeDescriptorLine(int fd) {
  return std::make_unique<DescriptorLine>(UniqueFd(fd));
}

std::unique_ptr<Line> MakeStdioLine() {
  return std::make_unique<DescriptorLine>(STDIN_FILENO, STDOUT_FILENO);
}

DefinitionValues DefinitionValuesOf(const DeviceSettings& settings) {
  return {std::to_string(settings.speed), std::string(1, settings.parity),
          std::to_string(settings.data_bits), settings.stop_bits, settings.xon};
}

std::string SettingsText(const DeviceSettings& settings) {
  return std::to_string(settings.speed) + " bit/s, " + std::to_string(settings.data_bits) +
         settings.parity + settings.stop_bits + (settings.xon ? ", XON/XOFF" : "");
}

namespace {

// Which of the usual three an open's failure was, from the reason the port
// gives: the system's text of the error, or "held by another program".
std::string OpenFailure(const std::string& reason) {
  if (reason == std::strerror(ENOENT) || reason == std::strerror(ENOTDIR) ||
      reason == std::strerror(ENXIO) || reason == std::strerror(ENODEV)) {
    return "missing (no such device)";
  }
  if (reason == std::strerror(EACCES) || reason == std::strerror(EPERM)) {
    return "not permitted (is the user in the device's group, such as dialout?)";
  }
  return reason;  // "held by another program", or the system's own text
}

}  // namespace

std::unique_ptr<Line> OpenDeviceLine(const std::string& path, const DeviceSettings& settings,
                                     std::string* error) {
  // Opened here, so that a second descriptor of the same open device can
  // tell what its output queue holds.
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Another holder's TIOCEXCL refuses the open itself with EBUSY.
    *error = "cannot open " + path + ": " +
             OpenFailure(errno == EBUSY ? "held by another program" : std::strerror(errno));
    return nullptr;
  }
  UniqueFd queue(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  std::string reason;
  std::unique_ptr<SerialPort> port = AdoptPosixSerialPort(UniqueFd(fd), &reason);
  if (!port) {
    *error = "cannot open " + path + ": " + OpenFailure(reason);
    return nullptr;
  }
  std::string definition = DefinitionText(DefinitionValuesOf(settings));
  if (!port->Setup(4096, 4096) || !port->GetState()) {
    *error = path + " is not a serial device";
    return nullptr;
  }
  if (!port->BuildState(definition) || !port->SetState()) {
    *error = path + " does not take " + definition;
    return nullptr;
  }
  // Writes wait as long as the PC holds the line back, in rounds that look
  // for a stop signal between them; a read waits briefly, so the keyboard
  // stays served.
  if (!port->SetTimeouts(100, kWriteRoundMs)) {
    *error = "cannot set the time-outs of " + path;
    return nullptr;
  }
  return std::make_unique<PortLine>(std::move(port), std::move(queue));
}

}  // namespace quaylink::remote

namespace quaylink::remote {

std::string ListSerialDevices() {
  std::string out;
  std::error_code error;
  std::vector<std::string> by_id;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/serial/by-id", error)) {
    std::error_code ignored;
    std::filesystem::path target = std::filesystem::canonical(entry.path(), ignored);
    by_id.push_back(entry.path().string() + " -> " + (ignored ? "?" : target.string()));
  }
  std::sort(by_id.begin(), by_id.end());
  for (const std::string& line : by_id) out += line + "\n";

  std::vector<std::string> ports;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    std::string name = entry.path().filename().string();
    bool numbered = name.find_first_of("0123456789") != std::string::npos;
    if (!numbered) continue;
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
      ports.push_back(entry.path().string());
    } else if (name.rfind("ttyS", 0) == 0 && PortAnswers(entry.path().string())) {
      ports.push_back(entry.path().string());
    }
  }
  std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
    size_t da = a.find_first_of("0123456789");
    size_t db = b.find_first_of("0123456789");
    if (a.compare(0, da, b, 0, db) != 0) return a.compare(0, da, b, 0, db) < 0;
    return std::atol(a.c_str() + da) < std::atol(b.c_str() + db);
  });
  for (const std::string& port : ports) out += port + "\n";
  return out;
}

}  // namespace quaylink::remote
