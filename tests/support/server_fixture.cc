/*
 * Gives tests a temporary directory, a real platform on top of it, and a server state wired to a
 * scripted port. ServerTest::Run queues the typed input and drives RunCommandLoop until
 * ProcessExit is thrown; the output functions then read back what the port recorded. ResetPort
 * swaps in a port with an empty record, while the drive and the rest of the state carry over
 * between cases.
 */
#include "tests/support/server_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "shell/command_loop.h"

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#else
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include "platform/posix/posix_platform.h"
#endif

namespace quaylink::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  fs::path base = fs::temp_directory_path();
  for (int attempt = 0;; ++attempt) {
    fs::path candidate =
        base / ("quaylink-test-" + std::to_string(std::rand()) + "-" + std::to_string(attempt));
    std::error_code ec;
    // False for a directory that already exists, so a taken name leads to another try instead of a
    // shared directory.
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission first, so that read-only test files and
  // directories do not survive.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // fs::permissions follows links, so changing a link would alter its target, perhaps outside
    // this directory. A real directory gets its permissions before the increment descends into it.
    if (!it->is_symlink()) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string TempDir::Path(const std::string& relative) const {
  return (fs::path(path_) / relative).string();
}

void TempDir::WriteFile(const std::string& relative, const std::string& content) const {
  std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempDir::ReadFile(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::map<std::string, std::string> TempDir::Contents() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    std::string relative = fs::relative(entry.path(), path_).generic_string();
    files[relative] = entry.is_directory() ? "<dir>" : ReadFile(relative);
  }
  return files;
}

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still exists here.
  return fs::exists(fs::symlink_status(Path(relative), ec));
}

void TempDir::MakeDirectory(const std::string& relative) const {
  fs::create_directories(Path(relative));
}

#ifndef _WIN32
void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute,
                  int second) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0: January 1999 becomes 99 and 0.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}
#endif

std::vector<std::string> SearchNames(Platform& platform, const std::string& pattern,
                                     uint32_t attribute_mask) {
  std::vector<std::string> names;
  SearchEntry entry;
  std::unique_ptr<DirectorySearch> search = platform.FindFirst(pattern, attribute_mask, &entry);
  if (!search) return names;
  // FindFirst has already filled the first entry, so it is stored before FindNext overwrites it.
  do {
    names.push_back(entry.name);
  } while (search->FindNext(&entry));
  return names;
}

TempDrive::TempDrive(const std::string& extra_settings) {
#ifdef _WIN32
  settings_dir_.WriteFile("unused", extra_settings);
  platform_ = CreatePlatform();
  platform_->SetCurrentDirectory(dir_.path());
  dos_root_ = platform_->GetCurrentDirectory();
#else
  settings_dir_.WriteFile("QUAYLINK.INI", "[Drives]\nC=" + dir_.path() + "\n" + extra_settings);
  platform_ = CreatePosixPlatform(settings_dir_.Path("QUAYLINK.INI"));
  dos_root_ = "C:\\";
#endif
}

ServerTest::ServerTest() : os(drive.platform()), state(os) {
  ResetPort();
  state.VersionText = "1.3, 1999-01-16";
  state.ColumnBlanks = std::string(46, ' ');
  state.Settings.InitialDirectory = drive.DosRoot();
}

void ServerTest::ResetPort() {
  auto scripted = std::make_unique<ScriptedPort>();
  // The raw pointer is taken before ownership moves to the state; a pointer to the previous port
  // is no longer valid after this call.
  port = scripted.get();
  state.PortHandle = std::move(scripted);
}

int ServerTest::Run(const std::string& input) {
  port->Input(input);
  try {
    RunCommandLoop(state);
  } catch (const ProcessExit& exit) {
    return exit.status;
  }
  return -1;
}

std::string ServerTest::OutputAfterStart() const {
  std::string out;
  const auto& writes = port->writes();
  // The first three writes are the greeting, banner and first prompt; with three or fewer the
  // result is empty.
  for (size_t i = 3; i < writes.size(); ++i) out += writes[i];
  return out;
}

std::string ServerTest::OutputAsDriveC() const {
  std::string out = OutputAfterStart();
  const std::string root = drive.DosRoot();
  if (root == "C:\\") return out;
  // The longer form goes first: with root D:\T, "D:\T\SUB>" becomes "C:\SUB>", then a bare "D:\T>"
  // becomes "C:\>". In the other order the first would keep a doubled backslash. The step of 3
  // skips the inserted text.
  for (const std::string& from : {root + "\\", root}) {
    for (size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += 3) {
      out.replace(at, from.size(), "C:\\");
    }
  }
  return out;
}

}  // namespace quaylink::testing
