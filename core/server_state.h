// The one state record of the program, alive for the whole process.
//
// Every procedure of the server takes this record; each group of fields
// belongs to the module named beside it. Nothing in it is reset between
// command lines except `CommandLine`.
#ifndef QUAYLINK_CORE_SERVER_STATE_H_
#define QUAYLINK_CORE_SERVER_STATE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/search_rec.h"
#include "platform/platform.h"

namespace quaylink {

// The texts read from the settings file, filled once at start.
struct LinkSettings {
  std::string PortName;          // "COM" + Port
  std::string SpeedText;         // Speed in decimal
  std::string ParityText;        // Parity exactly as read
  std::string DataBitsText;      // Bits in decimal
  std::string InitialDirectory;  // Initialdirectory exactly as read
};

// Where the line is: the port the settings name (Port= and [Devices]), a
// device named on the command line (--device), or standard input and output
// (--stdio), with telnet on it or not (--telnet).
enum class LineSource { kSettingsPort, kDevice, kStandard };
struct LineChoice {
  LineSource source = LineSource::kSettingsPort;
  std::string device;   // kDevice: the path (a port name or device on Windows)
  bool telnet = false;  // kStandard only
};

struct ServerState {
  explicit ServerState(Platform& os) : platform(os) {}

  Platform& platform;

  // Start-up and settings (app/).
  LinkSettings Settings;
  std::string VersionText;
  std::string ColumnBlanks;
  int PollTimeout = 100;  // ms, [Comport] Polltimeout; DOWNLOAD's polls only
  // Where the event log goes ([General] Log=1); empty: no log. See
  // core/event_log.h.
  std::function<void(std::string_view)> EventLog;
  // [General] Protocols=1: the XMODEM, YMODEM and ZMODEM commands exist.
  bool Protocols = false;
  // The clock of the protocols' idle bound (protocol/forward_progress.h), in
  // ms; empty: the steady clock. Tests give one of their own.
  std::function<int64_t()> ProtocolClock;
  // Set while a command would leave something unfinished if the process
  // ended now (an UPLOAD receiving data): called with why it ends (a stop
  // signal, a failed port) before the process ends, so that the event log
  // says what was left behind.
  std::function<void(std::string_view why)> CutOffNote;

  // Serial link (link/).
  LineChoice Line;  // set from the command line before the set-up
  std::unique_ptr<SerialPort> PortHandle;
  std::string CommDefinition;

  // Command loop (shell/).
  std::string CommandLine;
  size_t LineLength = 0;
  bool Running = false;
  uint8_t ReceivedByte = 0;
  // The telnet line only: the last byte typed at the prompt or a pause was a
  // CR, so an LF right after it is the rest of that Enter (shell/typed_byte).
  bool TypedCr = false;
  std::string FirstName;
  std::string SecondName;

  // COPY (shell/copy).
  std::unique_ptr<File> SourceFile;
  std::unique_ptr<File> TargetFile;
  static constexpr size_t kCopyBlockSize = size_t{1} << 20;  // bytes of one read
  std::vector<uint8_t> CopyBuffer;  // kCopyBlockSize bytes from the first COPY on
  size_t BytesRead = 0;
  size_t BytesWritten = 0;

  // Paged listings (shell/listings).
  int32_t PageLineCount = 0;
  std::unique_ptr<File> ListFile;
  SearchRec Search;  // SearchRec of DIR and DOWNLOAD

  // DOWNLOAD and UPLOAD (transfer/).
  size_t WildcardPos = 0;
  std::unique_ptr<File> TransferFile;
  std::string HeaderBase;  // the header name of the file being sent
  bool FirstTime = false;  // from the start of DOWNLOAD until its first file is announced
  uint64_t FileLength = 0;
  uint64_t BytesSent = 0;
  int SincePoll = 0;
  uint8_t PolledByte = 0;
  bool UploadActive = false;
};

}  // namespace quaylink

#endif  // QUAYLINK_CORE_SERVER_STATE_H_
