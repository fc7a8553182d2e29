// The POSIX platform put together: the settings file, the serial ports, the
// DOS view and its file operations, the date and time texts and the process.
#include "platform/posix/posix_platform.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/posix/dos_files.h"
#include "platform/posix/dos_view.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/serial_port.h"
#include "platform/posix/stdio_port.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/write_all.h"
#include "platform/stop_request.h"

namespace quaylink {
namespace {

constexpr char kSettingsName[] = "QUAYLINK.INI";

// Current directories and name resolution live in view_. files_ is built on that same view, so
// relative names in the file calls follow SetCurrentDirectory.
class PosixPlatform final : public Platform {
 public:
  PosixPlatform(ProfileFile settings, std::string settings_source, const std::string& host_cwd)
      : settings_(std::move(settings)),
        settings_source_(std::move(settings_source)),
        view_(settings_, host_cwd) {}

  std::string SettingsSource() override { return settings_source_; }

  std::vector<ProfileSection> ProfileLayout() override {
    std::vector<ProfileSection> layout;
    for (auto& [name, keys] : settings_.Layout()) layout.push_back({name, keys});
    return layout;
  }

  std::string GetProfileString(std::string_view section, std::string_view key,
                               std::string_view default_value) override {
    std::optional<std::string> value = settings_.Find(section, key);
    // A key that is present with an empty value counts as found: with "Speed=" the answer is ""
    // even when the default is "2400". Only a missing key yields the default, cut to
    // kMaxProfileValue characters.
    if (value) return *value;
    return std::string(default_value.substr(0, kMaxProfileValue));
  }

  std::unique_ptr<SerialPort> OpenPort(const std::string& port_name, std::string* reason) override {
    std::string path = DescribePort(port_name);
    if (path.empty()) {
      if (reason != nullptr) *reason = "names no serial device";
      return nullptr;
    }
    return OpenPosixSerialPort(path, reason);
  }

  std::unique_ptr<SerialPort> OpenDevice(const std::string& path, std::string* reason) override {
    return OpenPosixSerialPort(path, reason);
  }

  std::unique_ptr<SerialPort> OpenStandardLine(std::string* reason) override {
    return OpenStandardStreamPort(reason);
  }

  std::string DescribePort(const std::string& port_name) override {
    // A [Devices] entry wins over the built-in COM names, so COM3 can be pointed at a device other
    // than /dev/ttyS2. An entry with an empty value also wins and gives an empty path, which
    // OpenPort then refuses.
    std::optional<std::string> path = settings_.Find("Devices", port_name);
    if (!path) path = DefaultDevicePath(port_name);
    return path.value_or(std::string());
  }

  // The host's text files end their lines with LF.
  bool LineFeedEndsTextLines() override { return true; }

  // The file system holding the current directory, as far as an
  // unprivileged program may fill it.
  bool FreeSpace(uint64_t* bytes) override {
    ResolvedPath current;
    if (!view_.Resolve(view_.GetCurrentDirectory(), false, &current)) return false;
    struct statvfs info;
    // f_bavail counts blocks of f_frsize bytes: 1000 blocks of 4096 bytes give 4096000. The count
    // is widened to 64 bits first, so that the product does not wrap at 32 bits where the field is
    // narrower.
    if (fstatvfs(current.target.fd.get(), &info) != 0) return false;
    *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
  }

  std::vector<DriveReport> DescribeDrives() override {
    std::vector<DriveReport> reports;
    for (const DosView::DriveRoot& drive : view_.Roots()) {
      DriveReport report;
      report.letter = drive.letter;
      report.directory = drive.root;
      struct stat info;
      if (drive.root.empty() || drive.root[0] != '/') {
        // The view's stand-in for a drive with no directory at all.
        report.directory = "(none)";
        // An empty [Drives] section means that the start directory was to serve as C: and is not
        // there; otherwise there are entries, but none of them gave a drive.
        report.problem = settings_.Entries("Drives").empty()
                             ? "the directory the server was started in has gone"
                             : "no [Drives] entry names a directory";
      } else if (stat(drive.root.c_str(), &info) != 0) {
        report.problem = errno == ENOENT
                             ? "does not exist"
                             : std::string("cannot be reached: ") + std::strerror(errno);
      } else if (!S_ISDIR(info.st_mode)) {
        report.problem = "is not a directory";
      } else if (access(drive.root.c_str(), X_OK) != 0) {
        report.problem = std::string("cannot be reached: ") + std::strerror(errno);
      }
      // The first test that fails names the problem, so an empty problem means a directory that
      // exists and can be searched. Write access is asked for the root directory itself, which
      // says nothing about the files below it.
      report.exists = report.problem.empty();
      report.writable = report.exists && access(drive.root.c_str(), W_OK) == 0;
      reports.push_back(report);
    }
    return reports;
  }

  bool SetCurrentDirectory(const std::string& path) override {
    return view_.SetCurrentDirectory(path);
  }

  std::string GetCurrentDirectory() override { return view_.GetCurrentDirectory(); }

  void LowerCase(std::string* text) override { LowerCase1252(text); }

  bool DeleteFile(const std::string& name) override { return files_.DeleteFile(name); }

  bool MoveFile(const std::string& old_name, const std::string& new_name) override {
    return files_.MoveFile(old_name, new_name);
  }

  std::unique_ptr<File> OpenForReading(const std::string& name) override {
    return files_.OpenForReading(name);
  }

  std::unique_ptr<File> CreateForWriting(const std::string& name) override {
    return files_.CreateForWriting(name);
  }

  std::unique_ptr<File> OpenForAppending(const std::string& name) override {
    return files_.OpenForAppending(name);
  }
  bool SetLastWriteTime(const std::string& name, int64_t seconds) override {
    return files_.SetLastWriteTime(name, seconds);
  }
  FileIdentity IdentityOf(const std::string& name) override { return files_.IdentityOf(name); }

  std::string DrivesHolding(const std::string& name) override { return view_.DrivesHolding(name); }

  std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern, uint32_t attribute_mask,
                                             SearchEntry* entry) override {
    return files_.FindFirst(pattern, attribute_mask, entry);
  }

  std::string ShortDateText(const LocalTime& time) override {
    char text[64];
    // The outer arithmetic keeps the two digits in 0 to 99 for a negative year too, since % keeps
    // the sign in C++: 2107 gives 07, and -1 gives -1, then 99.
    std::snprintf(text, sizeof text, "%d/%d/%02d", time.month, time.day,
                  ((time.year % 100) + 100) % 100);
    return text;
  }

  std::string LongTimeText(const LocalTime& time) override {
    // Hours 0 and 12 both show as 12, and 15 shows as 3.
    int hour = time.hour % 12 == 0 ? 12 : time.hour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%d:%02d:%02d %s", hour, time.minute, time.second,
                  time.hour < 12 ? "am" : "pm");
    return text;
  }

  void Sleep(int milliseconds) override {
    if (milliseconds <= 0) return;
    struct timespec left;
    // 1500 ms becomes 1 s and 500000000 ns; tv_nsec has to stay below one second or nanosleep
    // refuses it.
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // When a signal interrupts the sleep, nanosleep stores the remaining time in `left`, so the
    // loop sleeps just the rest and a caught signal does not cut the pause short.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  void ShowFatalMessage(const std::string& message, const std::string& cause) override {
    std::string text = "Quaylink: " + message + (cause.empty() ? "" : ": " + cause) + "\n";
    // Only a terminal we are in the foreground of: a background job would be
    // stopped by the read instead of ending.
    bool wait = isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
    if (wait) text += "Press Enter to close.\n";
    WriteAll(STDERR_FILENO, text);
    if (!wait) return;
    for (;;) {
      char byte;
      ssize_t got = read(STDIN_FILENO, &byte, 1);
      // An interrupted read is retried unless a stop signal is pending; in that case `got` is
      // still -1 and the next line returns. End of input and read errors end the wait as well.
      if (got < 0 && errno == EINTR && PendingStopSignal() == 0) continue;
      if (got <= 0 || byte == '\n') return;
    }
  }

  void CatchStopSignals() override { CatchPosixStopSignals(); }
  int StopSignal() override { return StopRequestSignal(); }
  [[noreturn]] void EndByStopSignal(int signal) override {
    // Death by a signal runs no stdio cleanup, so buffered output has to be written out first.
    std::fflush(nullptr);
    DieBySignal(signal);
  }

  [[noreturn]] void DoEndProcess(int status) override {
    std::fflush(nullptr);
    std::exit(status);
  }

 private:
  // "COMn" (n >= 1) is /dev/ttyS<n-1>; other names map to nothing.
  static std::optional<std::string> DefaultDevicePath(const std::string& port_name) {
    // Twelve characters leave at most nine digits after "COM", so the number stays below
    // 1000000000. "com10" gives 10 and so /dev/ttyS9.
    if (port_name.size() < 4 || port_name.size() > 12 ||
        !EqualsIgnoringCase(port_name.substr(0, 3), "COM")) {
      return std::nullopt;
    }
    uint64_t number = 0;
    for (size_t i = 3; i < port_name.size(); ++i) {
      if (port_name[i] < '0' || port_name[i] > '9') return std::nullopt;
      number = number * 10 + static_cast<uint64_t>(port_name[i] - '0');
    }
    // COM0 has to stop here: the number is unsigned, and 0 - 1 would wrap to a huge value.
    if (number < 1) return std::nullopt;
    return "/dev/ttyS" + std::to_string(number - 1);
  }

  // Members are initialised in the order declared here: view_ is built from settings_ and files_
  // from view_, so moving either one up would hand over an object not yet constructed.
  ProfileFile settings_;
  std::string settings_source_;
  DosView view_;
  DosFiles files_{view_};
};

std::string HostWorkingDirectory() {
  // getcwd with a null buffer allocates the text with malloc, hence std::free as the deleter. It
  // fails when the directory has been removed, and the result is then empty.
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

// An XDG_CONFIG_HOME that is unset, empty or relative is passed over in favour of $HOME/.config.
// An absolute one replaces it entirely: if the file is not there, the search goes on in /etc and
// not under HOME.
std::string FindSettingsFile() {
  std::string config_home;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    config_home = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    config_home = std::string(home) + "/.config";
  }
  if (!config_home.empty()) {
    std::string path = config_home + "/" + kSettingsName;
    if (FileExists(path)) return path;
  }
  std::string system_path = std::string("/etc/") + kSettingsName;
  if (FileExists(system_path)) return system_path;
  return "";
}

std::unique_ptr<Platform> CreatePosixPlatform(const std::string& settings_path) {
  // The source is reported only for a file that is there, though Load gets the path either way.
  // The working directory is read once, at this point, so a later chdir does not move the drives.
  std::string source = !settings_path.empty() && FileExists(settings_path) ? settings_path : "";
  return std::make_unique<PosixPlatform>(ProfileFile::Load(settings_path), source,
                                         HostWorkingDirectory());
}

std::unique_ptr<Platform> CreatePlatform() {
  return CreatePosixPlatform(FindSettingsFile());
}

void UseCallersConsole() {}

}  // namespace quaylink
