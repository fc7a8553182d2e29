#include "platform/win32/win32_file.h"

namespace quaylink::win32 {

FileIdentity HandleIdentity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return FileIdentity{};
  FileIdentity identity;
  identity.known = true;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return identity;
}

namespace {

class Win32File final : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  bool Read(void* buffer, size_t count, size_t* delivered) override {
    DWORD got = 0;
    if (handle_ == INVALID_HANDLE_VALUE ||
        !ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, nullptr)) {
      return false;
    }
    *delivered = got;
    return true;
  }

  bool Write(const void* buffer, size_t count, size_t* taken) override {
    DWORD put = 0;
    if (handle_ == INVALID_HANDLE_VALUE ||
        !WriteFile(handle_, buffer, static_cast<DWORD>(count), &put, nullptr)) {
      return false;
    }
    if (put > 0) written_ = true;
    *taken = put;
    return true;
  }

  bool Size(uint64_t* size) override {
    LARGE_INTEGER length;
    if (handle_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle_, &length)) return false;
    *size = static_cast<uint64_t>(length.QuadPart);
    return true;
  }

  FileIdentity Identity() override { return HandleIdentity(handle_); }

  bool Seek(uint64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) != FALSE;
  }

  bool LastWriteSeconds(int64_t* seconds) override {
    FILETIME written;
    if (!GetFileTime(handle_, nullptr, nullptr, &written)) return false;
    uint64_t ticks = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    *seconds = static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
    return true;
  }

  // A file that was written is flushed first: a network file system reports
  // a write that failed late there, or at the close.
  bool Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return closed_well_;
    bool flushed = !written_ || FlushFileBuffers(handle_) != FALSE;
    bool closed = CloseHandle(handle_) != FALSE;
    handle_ = INVALID_HANDLE_VALUE;
    closed_well_ = flushed && closed;
    return closed_well_;
  }

 private:
  HANDLE handle_;
  bool written_ = false;
  bool closed_well_ = true;
};

// The NUL device, as the PC has it: reads as an empty file and takes every
// write. No handle is needed for that.
class NulDevice final : public File {
 public:
  bool Read(void*, size_t, size_t* delivered) override {
    *delivered = 0;
    return true;
  }
  bool Write(const void*, size_t count, size_t* taken) override {
    *taken = count;
    return true;
  }
  bool Size(uint64_t* size) override {
    *size = 0;
    return true;
  }
  FileIdentity Identity() override { return FileIdentity{}; }
};

}  // namespace

LocalTime LocalTimeOf(const FILETIME& utc) {
  LocalTime time;
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &parts)) {
    return time;
  }
  time.year = parts.wYear;
  time.month = parts.wMonth;
  time.day = parts.wDay;
  time.hour = parts.wHour;
  time.minute = parts.wMinute;
  time.second = parts.wSecond / 2 * 2;
  return time;
}

std::unique_ptr<File> FileOfHandle(HANDLE handle) {
  return std::make_unique<Win32File>(handle);
}

std::unique_ptr<File> NulDeviceFile() {
  return std::make_unique<NulDevice>();
}

}  // namespace quaylink::win32
