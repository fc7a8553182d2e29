#include "platform/win32/serial_port.h"

#include "platform/stop_request.h"
#include "platform/win32/windows_api.h"

namespace quaylink::win32 {

namespace {

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(HANDLE handle) : handle_(handle) {}
  ~Win32SerialPort() override { Close(); }
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  bool Setup(size_t receive_queue, size_t transmit_queue) override {
    return Noted(Open() && SetupComm(handle_, static_cast<DWORD>(receive_queue),
                                     static_cast<DWORD>(transmit_queue)));
  }

  bool GetState() override {
    dcb_ = DCB{};
    dcb_.DCBlength = sizeof dcb_;
    return Noted(Open() && GetCommState(handle_, &dcb_));
  }

  bool BuildState(const std::string& definition) override {
    // The definition names no flow control, so the driver's XON/XOFF and
    // hardware handshake stay as BuildCommDCBA leaves them: off. The call
    // does not say which item it refuses.
    return Noted(BuildCommDCBA(definition.c_str(), &dcb_) != FALSE);
  }

  bool SetState() override { return Noted(Open() && SetCommState(handle_, &dcb_)); }

  std::string LastError() const override { return last_error_; }

  std::string LineSettings() override {
    DCB now{};
    now.DCBlength = sizeof now;
    if (!Open() || !GetCommState(handle_, &now)) return std::string();
    static const char* const kParity[] = {"no parity", "odd parity", "even parity", "mark parity",
                                          "space parity"};
    static const char* const kStop[] = {"1 stop bit", "1.5 stop bits", "2 stop bits"};
    return std::to_string(now.BaudRate) + " baud, " + std::to_string(now.ByteSize) +
           " data bits, " + (now.Parity < 5 ? kParity[now.Parity] : "unknown parity") + ", " +
           (now.StopBits < 3 ? kStop[now.StopBits] : "unknown stop bits");
  }

  bool SetTimeouts(int read_timeout_ms, int write_timeout_ms) override {
    read_timeout_ms_ = read_timeout_ms;
    write_timeout_ms_ = write_timeout_ms;
    return ApplyTimeouts(read_timeout_ms);
  }

  bool Write(std::string_view text, size_t* written) override {
    *written = 0;
    if (!Open()) return false;
    if (text.empty()) return true;
    // A write the time-out ends early reports fewer bytes; the caller writes
    // the rest again.
    DWORD taken = 0;
    if (!WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &taken, nullptr)) {
      return false;
    }
    *written = taken;
    return true;
  }

  // In slices of 100 ms, asking for the port's error state after each, which
  // a port whose device has gone away no longer answers; a stop request ends
  // the wait early.
  bool WaitWatchingLine(int milliseconds) override {
    constexpr int kSliceMs = 100;
    for (int left = milliseconds;; left -= kSliceMs) {
      DWORD errors = 0;
      COMSTAT status{};
      if (!Open() || !ClearCommError(handle_, &errors, &status)) return false;
      if (left <= 0 || StopRequestSignal() != 0) return true;
      ::Sleep(static_cast<DWORD>(left < kSliceMs ? left : kSliceMs));
    }
  }

  ReadResult ReadAttempt(uint8_t* byte, int timeout_ms) override {
    if (!Open()) return ReadResult::kFailed;
    // A wait without a limit is made of read attempts of the set time-out:
    // so the caller looks at its stop flag between them.
    int wanted = timeout_ms < 0 || timeout_ms == kNoTimeLimit ? read_timeout_ms_ : timeout_ms;
    // The port's time-outs change only when a caller asks for another wait.
    if (wanted != applied_read_timeout_ms_ && !ApplyTimeouts(wanted)) return ReadResult::kFailed;
    DWORD got = 0;
    if (!ReadFile(handle_, byte, 1, &got, nullptr)) return ReadResult::kFailed;
    if (got == 1) return ReadResult::kByte;
    // A port whose device has gone away can still end read attempts empty
    // (wine does so for a hung-up terminal); it no longer answers for its
    // error state, and then the read counts as failed.
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(handle_, &errors, &status) ? ReadResult::kNothing : ReadResult::kFailed;
  }

  void Close() override {
    if (Open()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }

  // Keeps the system's reason when `ok` is false; `ok`.
  bool Noted(bool ok) {
    if (!ok) last_error_ = ErrorText(GetLastError());
    return ok;
  }

  // A read attempt ends when the byte is there, else after `read_timeout_ms`
  // in total; 0 returns at once with what the queue holds.
  bool ApplyTimeouts(int read_timeout_ms) {
    if (!Open()) return false;
    COMMTIMEOUTS timeouts{};
    if (read_timeout_ms == 0) {
      timeouts.ReadIntervalTimeout = MAXDWORD;
    } else {
      timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(read_timeout_ms);
    }
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(write_timeout_ms_);
    if (!SetCommTimeouts(handle_, &timeouts)) return false;
    applied_read_timeout_ms_ = read_timeout_ms;
    return true;
  }

  HANDLE handle_;
  DCB dcb_{};
  int read_timeout_ms_ = 100;
  int write_timeout_ms_ = 1000;
  int applied_read_timeout_ms_ = -1;
  std::string last_error_;
};

}  // namespace

std::string PortDeviceName(const std::string& port_name) {
  bool numbered = port_name.size() > 3 && port_name.size() <= 13 &&
                  (port_name[0] == 'C' || port_name[0] == 'c') &&
                  (port_name[1] == 'O' || port_name[1] == 'o') &&
                  (port_name[2] == 'M' || port_name[2] == 'm');
  for (size_t i = 3; numbered && i < port_name.size(); ++i) {
    numbered = port_name[i] >= '0' && port_name[i] <= '9';
  }
  return numbered ? "\\\\.\\" + port_name : port_name;
}

std::string ErrorText(unsigned long code) {
  char buffer[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

std::unique_ptr<SerialPort> OpenWin32SerialPort(const std::string& port_name, std::string* reason) {
  HANDLE handle = CreateFileA(PortDeviceName(port_name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // A port that another program holds is refused as access denied.
    if (reason != nullptr) {
      *reason = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                    ? "held by another program"
                    : ErrorText(code);
    }
    return nullptr;
  }
  return std::make_unique<Win32SerialPort>(handle);
}

}  // namespace quaylink::win32
