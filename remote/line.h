// The line to the PC as quaylink-term sees it: a serial device, or in the
// demo the master side of a pseudo-terminal.
#ifndef QUAYLINK_REMOTE_LINE_H_
#define QUAYLINK_REMOTE_LINE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/line_definition.h"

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
  // Bytes written that have not yet left: those in a terminal device's
  // output queue. 0 where the line cannot tell (a pipe, a socket, a
  // pseudo-terminal): there a byte counts as gone once it is written.
  virtual uint64_t Unsent() const { return 0; }
};

// A line over an open descriptor, which it owns and closes.
std::unique_ptr<Line> MakeDescriptorLine(int fd);

// Standard input and output as the line, when another terminal program runs
// quaylink-term as its file-transfer helper. Neither is closed or changed.
std::unique_ptr<Line> MakeStdioLine();

// A line that can be replaced underneath its users (a device reopened after
// it came back). Reads and writes fail while it holds none.
class SwappableLine final : public Line {
 public:
  explicit SwappableLine(std::unique_ptr<Line> line) : line_(std::move(line)) {}
  void Replace(std::unique_ptr<Line> line) { line_ = std::move(line); }
  bool connected() const { return line_ != nullptr; }

  bool Write(std::string_view bytes) override { return line_ && line_->Write(bytes); }
  LineRead Read(std::string* into, int timeout_ms) override {
    return line_ ? line_->Read(into, timeout_ms) : LineRead::kFailed;
  }
  int PollHandle() const override { return line_ ? line_->PollHandle() : -1; }
  uint64_t Unsent() const override { return line_ ? line_->Unsent() : 0; }

 private:
  std::unique_ptr<Line> line_;
};

// How the serial line is run; the defaults are the server's (8N1, no flow
// control) at 2400 bit/s.
struct DeviceSettings {
  long speed = 2400;
  char parity = 'N';            // N, E, O, M, S
  int data_bits = 8;            // 5 to 8
  std::string stop_bits = "1";  // 1, 1.5, 2
  bool xon = false;             // XON/XOFF by the driver, both ways
};

// The settings as the values of a definition text (DefinitionText makes
// "baud=2400 parity=N data=8 stop=1" of the defaults).
DefinitionValues DefinitionValuesOf(const DeviceSettings& settings);
// The settings for people: "2400 bit/s, 8N1" (", XON/XOFF" when on).
std::string SettingsText(const DeviceSettings& settings);

// Opens and configures a serial device. Null with `*error` set when that
// fails.
std::unique_ptr<Line> OpenDeviceLine(const std::string& path, const DeviceSettings& settings,
                                     std::string* error);

// The serial devices present, one line each: the names in /dev/serial/by-id
// with their targets, then /dev/ttyS*, ttyUSB*, ttyACM* (ttyS only where a
// port answers).
std::string ListSerialDevices();

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_LINE_H_
