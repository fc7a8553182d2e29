#include "platform/win32/win32_platform.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/stop_request.h"
#include "platform/win32/locale_format.h"
#include "platform/win32/mapped_drives.h"
#include "platform/win32/mapped_files.h"
#include "platform/win32/serial_port.h"
#include "platform/win32/stop_watcher.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/windows_api.h"

namespace quaylink {

namespace {

constexpr DWORD kProfileBufferSize = 1024;
constexpr uint32_t kFilteredAttributes = kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory;

// True when `name` names the NUL device (as "nul", "NUL.TXT" or "sub\nul"
// would on the PC): the system's full path of it is "\\.\NUL".
bool NamesNulDevice(const std::string& name) {
  char full[MAX_PATH + 1] = {};
  DWORD length = GetFullPathNameA(name.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length > MAX_PATH) return false;
  return lstrcmpiA(full, "\\\\.\\NUL") == 0;
}

void FillEntry(const WIN32_FIND_DATAA& data, SearchEntry* entry) {
  entry->name = data.cFileName;
  entry->attributes = data.dwFileAttributes;
  entry->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  entry->last_write = win32::LocalTimeOf(data.ftLastWriteTime);
}

// An entry is left out when it carries a filtered attribute the mask lacks.
bool Wanted(const WIN32_FIND_DATAA& data, uint32_t attribute_mask) {
  return (data.dwFileAttributes & kFilteredAttributes & ~attribute_mask) == 0;
}

class Win32Search final : public DirectorySearch {
 public:
  Win32Search(HANDLE handle, uint32_t attribute_mask)
      : handle_(handle), attribute_mask_(attribute_mask) {}
  ~Win32Search() override { FindClose(handle_); }
  Win32Search(const Win32Search&) = delete;
  Win32Search& operator=(const Win32Search&) = delete;

  bool FindNext(SearchEntry* entry) override {
    WIN32_FIND_DATAA data;
    while (FindNextFileA(handle_, &data)) {
      if (Wanted(data, attribute_mask_)) {
        FillEntry(data, entry);
        return true;
      }
    }
    return false;
  }

 private:
  HANDLE handle_;
  uint32_t attribute_mask_;
};

// Keeps only handles of files on a disk: a device name (CON, COM1, LPT1, ...)
// or a pipe would write nowhere or block a read for ever. (NUL, which does
// neither, never gets here.)
std::unique_ptr<File> DiskFileOrNothing(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return nullptr;
  }
  return win32::FileOfHandle(handle);
}

// Windows refuses to empty or delete a read-only file by itself; the test
// keeps that so where the file system does not (wine run by root).
bool ReadOnly(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The names the profile reader lists: the sections of `file` (section null)
// or the keys of one section. They come as texts one after another, each
// ended by a NUL, and an empty one after the last.
std::vector<std::string> ProfileNamesOf(const std::string& file, const char* section) {
  std::vector<char> buffer(1 << 16);
  DWORD length = section == nullptr
                     ? GetPrivateProfileSectionNamesA(
                           buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str())
                     : GetPrivateProfileStringA(section, nullptr, "", buffer.data(),
                                                static_cast<DWORD>(buffer.size()), file.c_str());
  std::vector<std::string> names;
  for (DWORD at = 0; at < length;) {
    std::string name(buffer.data() + at);
    if (name.empty()) break;
    at += static_cast<DWORD>(name.size()) + 1;
    names.push_back(std::move(name));
  }
  return names;
}

class Win32Platform final : public Platform {
 public:
  Win32Platform(std::string settings_file, win32::FatalReport service_report)
      : settings_file_(std::move(settings_file)),
        service_report_(std::move(service_report)),
        formats_(win32::ReadLocaleFormats()) {
    MapDrives();
  }

  std::string GetProfileString(std::string_view section, std::string_view key,
                               std::string_view default_value) override {
    // The reader gives the default only for a missing file, section or key;
    // a key with nothing after "=" gives the empty text.
    char buffer[kProfileBufferSize];
    DWORD length = GetPrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                            std::string(default_value).c_str(), buffer,
                                            kProfileBufferSize, settings_file_.c_str());
    return std::string(buffer, length);
  }

  std::vector<ProfileSection> ProfileLayout() override {
    std::vector<ProfileSection> layout;
    for (const std::string& name : ProfileNames(nullptr)) {
      layout.push_back({name, ProfileNames(name.c_str())});
    }
    return layout;
  }

  std::vector<std::string> ProfileNames(const char* section) {
    return ProfileNamesOf(settings_file_, section);
  }

  std::string SettingsSource() override {
    // A bare name lies in the Windows directory, where the profile reader
    // looks for it.
    std::string path = settings_file_;
    if (path.find_first_of("\\/:") == std::string::npos) {
      char directory[MAX_PATH + 1] = {};
      UINT length = GetWindowsDirectoryA(directory, sizeof directory);
      if (length == 0 || length > MAX_PATH) return std::string();
      path = std::string(directory, length) + "\\" + path;
    }
    return IsFile(path) ? path : std::string();
  }

  std::unique_ptr<SerialPort> OpenPort(const std::string& port_name, std::string* reason) override {
    return win32::OpenWin32SerialPort(port_name, reason);
  }

  std::unique_ptr<SerialPort> OpenDevice(const std::string& path, std::string* reason) override {
    return win32::OpenWin32SerialPort(path, reason);
  }

  std::unique_ptr<SerialPort> OpenStandardLine(std::string* reason) override {
    if (reason != nullptr) *reason = "standard input as the line is not available on Windows";
    return nullptr;
  }

  std::string DescribePort(const std::string& port_name) override {
    return win32::PortDeviceName(port_name);
  }

  // The PC's own convention: LF is a byte of the line.
  bool LineFeedEndsTextLines() override { return false; }

  std::string StartProblem() override { return mapped_ ? mapped_->Problem() : std::string(); }
  std::string DriveMapping() override { return mapped_ ? mapped_->Mapping() : std::string(); }

  // The disk of the current directory, as far as this program may use it.
  bool FreeSpace(uint64_t* bytes) override {
    if (mapped_) return mapped_->FreeSpace(bytes);
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(nullptr, &available, nullptr, nullptr)) return false;
    *bytes = available.QuadPart;
    return true;
  }

  std::vector<DriveReport> DescribeDrives() override {
    if (mapped_) return mapped_->Describe();
    std::vector<DriveReport> reports;
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
      if ((mask & (1u << i)) == 0) continue;
      DriveReport report;
      report.letter = static_cast<char>('A' + i);
      report.directory = std::string(1, report.letter) + ":\\";
      DWORD flags = 0;
      report.exists = GetVolumeInformationA(report.directory.c_str(), nullptr, 0, nullptr, nullptr,
                                            &flags, nullptr, 0) != FALSE;
      report.writable = report.exists && (flags & FILE_READ_ONLY_VOLUME) == 0;
      reports.push_back(report);
    }
    return reports;
  }

  bool SetCurrentDirectory(const std::string& path) override {
    if (mapped_) return mapped_->SetCurrentDirectory(path);
    return SetCurrentDirectoryA(path.c_str()) != FALSE;
  }

  std::string GetCurrentDirectory() override {
    if (mapped_) return mapped_->GetCurrentDirectory();
    std::string path(MAX_PATH, '\0');
    for (;;) {
      DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(path.size()), path.data());
      if (length == 0) return std::string();
      if (length < path.size()) {
        path.resize(length);
        return path;
      }
      path.resize(length);
    }
  }

  void LowerCase(std::string* text) override {
    if (!text->empty()) CharLowerBuffA(text->data(), static_cast<DWORD>(text->size()));
  }

  bool DeleteFile(const std::string& name) override {
    if (mapped_) return files_->DeleteFile(name);
    return !ReadOnly(name) && DeleteFileA(name.c_str()) != FALSE;
  }

  bool MoveFile(const std::string& old_name, const std::string& new_name) override {
    if (mapped_) return files_->MoveFile(old_name, new_name);
    return MoveFileA(old_name.c_str(), new_name.c_str()) != FALSE;
  }

  std::unique_ptr<File> OpenForReading(const std::string& name) override {
    if (mapped_) return files_->OpenForReading(name);
    if (NamesNulDevice(name)) return win32::NulDeviceFile();
    return DiskFileOrNothing(CreateFileA(name.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  std::unique_ptr<File> CreateForWriting(const std::string& name) override {
    if (mapped_) return files_->CreateForWriting(name);
    if (NamesNulDevice(name)) return win32::NulDeviceFile();
    if (ReadOnly(name)) return nullptr;
    return DiskFileOrNothing(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  std::unique_ptr<File> OpenForAppending(const std::string& name) override {
    if (mapped_) return files_->OpenForAppending(name);
    if (ReadOnly(name)) return nullptr;
    std::unique_ptr<File> file = DiskFileOrNothing(
        CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    uint64_t size = 0;
    if (!file || !file->Size(&size) || !file->Seek(size)) return nullptr;
    return file;
  }

  bool SetLastWriteTime(const std::string& name, int64_t seconds) override {
    if (mapped_) return files_->SetLastWriteTime(name, seconds);
    if (ReadOnly(name) || seconds < 0) return false;
    HANDLE handle =
        CreateFileA(name.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    uint64_t ticks =
        (static_cast<uint64_t>(seconds) + win32::kSecondsFrom1601To1970) * win32::kTicksPerSecond;
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(ticks);
    written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    bool set = GetFileType(handle) == FILE_TYPE_DISK &&
               SetFileTime(handle, nullptr, nullptr, &written) != FALSE;
    CloseHandle(handle);
    return set;
  }

  FileIdentity IdentityOf(const std::string& name) override {
    if (mapped_) return files_->IdentityOf(name);
    HANDLE other =
        CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return FileIdentity{};
    FileIdentity identity = win32::HandleIdentity(other);
    CloseHandle(other);
    return identity;
  }

  std::string DrivesHolding(const std::string& name) override {
    return mapped_ ? mapped_->DrivesHolding(name) : std::string();
  }

  std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern, uint32_t attribute_mask,
                                             SearchEntry* entry) override {
    if (mapped_) return files_->FindFirst(pattern, attribute_mask, entry);
    WIN32_FIND_DATAA data;
    HANDLE handle = FindFirstFileA(pattern.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    auto search = std::make_unique<Win32Search>(handle, attribute_mask);
    if (Wanted(data, attribute_mask)) {
      FillEntry(data, entry);
      return search;
    }
    if (search->FindNext(entry)) return search;
    return nullptr;
  }

  std::string ShortDateText(const LocalTime& time) override {
    return win32::FormatDate(formats_.short_date, time, formats_);
  }

  std::string LongTimeText(const LocalTime& time) override {
    return win32::FormatTime(formats_.long_time, time, formats_);
  }

  void Sleep(int milliseconds) override {
    if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
  }

  void ShowFatalMessage(const std::string& message, const std::string& cause) override {
    // A service has nobody to answer a message box.
    if (service_report_) {
      service_report_(message, cause);
      return;
    }
    // The fixed text is the first line; the cause goes below it.
    std::string text = cause.empty() ? message : message + "\n" + cause;
    MessageBoxA(nullptr, text.c_str(), "Quaylink", MB_OK);
  }

  // A service is told to stop by the service control manager, which notes
  // the request itself in the stop flag.
  void CatchStopSignals() override {
    if (!service_report_) win32::WatchForStopRequests();
  }
  int StopSignal() override { return StopRequestSignal(); }
  [[noreturn]] void EndByStopSignal(int signal) override { EndProcess(128 + signal); }

  // Under the service the server runs on a thread of its own, and its end is
  // that thread's: the service then starts it again or stops.
  [[noreturn]] void DoEndProcess(int status) override {
    std::fflush(nullptr);
    if (service_report_) ::ExitThread(static_cast<DWORD>(status));
    ::ExitProcess(static_cast<UINT>(status));
  }

 private:
  // A [Drives] section, even an empty one, replaces the PC's drives by the
  // folders it names.
  void MapDrives() {
    std::vector<std::string> sections = ProfileNames(nullptr);
    if (std::none_of(sections.begin(), sections.end(), [](const std::string& name) {
          return lstrcmpiA(name.c_str(), "Drives") == 0;
        })) {
      return;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& key : ProfileNames("Drives")) {
      entries.emplace_back(key, GetProfileString("Drives", key, ""));
    }
    mapped_ = std::make_unique<win32::MappedDrives>(entries);
    files_ = std::make_unique<win32::MappedFiles>(*mapped_);
  }

  std::string settings_file_;
  win32::FatalReport service_report_;
  win32::LocaleFormats formats_;
  std::unique_ptr<win32::MappedDrives> mapped_;
  std::unique_ptr<win32::MappedFiles> files_;
};

// The settings file: QUAYLINK.INI in the Windows directory when it is there,
// else the one beside quaylink.exe, so that an unpacked download works
// without writing to the Windows directory. With neither, the bare name: the
// defaults apply and the Windows directory is where one would be read.
std::string SettingsFile() {
  char directory[MAX_PATH + 1] = {};
  UINT length = GetWindowsDirectoryA(directory, sizeof directory);
  if (length > 0 && length <= MAX_PATH &&
      IsFile(std::string(directory, length) + "\\" + kSettingsFileName)) {
    return kSettingsFileName;
  }
  std::string beside = ProgramDirectory() + kSettingsFileName;
  if (ProgramDirectory().empty() || !IsFile(beside)) return kSettingsFileName;
  return beside;
}

}  // namespace

std::string ProgramDirectory() {
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string text(path, length);
  size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

std::unique_ptr<Platform> CreateWin32Platform(const std::string& settings_file) {
  return std::make_unique<Win32Platform>(settings_file, nullptr);
}

std::unique_ptr<Platform> CreateServicePlatform(win32::FatalReport report) {
  return std::make_unique<Win32Platform>(SettingsFile(), std::move(report));
}

std::unique_ptr<Platform> CreatePlatform() {
  return CreateWin32Platform(SettingsFile());
}

void UseCallersConsole() {
  // A redirected handle (file, pipe) is kept; a missing one has no type.
  bool output_leads_somewhere = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
  bool errors_lead_somewhere = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_UNKNOWN;
  if (output_leads_somewhere && errors_lead_somewhere) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!output_leads_somewhere) std::freopen("CONOUT$", "w", stdout);
  if (!errors_lead_somewhere) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace quaylink
