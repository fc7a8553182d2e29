#include "fuzz/fuzz_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/posix/posix_platform.h"
#include "shell/command_loop.h"

namespace quaylink::fuzzing {

namespace fs = std::filesystem;

void Fail(const std::string& what) {
  std::fprintf(stderr, "\n*** fuzz property broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

std::vector<std::string>& FoldersToRemove() {
  static std::vector<std::string> folders;
  return folders;
}

void RemoveFolders() {
  for (const std::string& folder : FoldersToRemove()) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_symlink()) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(folder, ec);
  }
}

void Snap(const std::string& root, const std::string& relative, Snapshot* out) {
  std::string path = relative.empty() ? root : root + "/" + relative;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    std::string child = relative.empty() ? name : relative + "/" + name;
    std::string child_path = root + "/" + child;
    struct stat info;
    if (lstat(child_path.c_str(), &info) != 0) continue;
    EntryState state;
    state.mode = info.st_mode;
    state.size = static_cast<uint64_t>(info.st_size);
    state.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (S_ISREG(info.st_mode)) {
      state.content = ReadHostFile(child_path);
    } else if (S_ISLNK(info.st_mode)) {
      char target[4096];
      ssize_t n = readlink(child_path.c_str(), target, sizeof target);
      if (n > 0) state.content.assign(target, static_cast<size_t>(n));
    }
    (*out)[child] = state;
    if (S_ISDIR(info.st_mode)) Snap(root, child, out);
  }
}

std::string RandomHex(size_t digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string bytes(digits, '\0');
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  QUAYLINK_FUZZ_CHECK(fd >= 0 && read(fd, bytes.data(), digits) == static_cast<ssize_t>(digits),
                      "cannot read /dev/urandom");
  close(fd);
  for (char& c : bytes) c = kHex[static_cast<uint8_t>(c) & 15];
  return bytes;
}

// A fixed last-write time, so that listings come out the same on every run.
void SetFixedTime(const std::string& path) {
  std::tm tm{};
  tm.tm_year = 99;
  tm.tm_mon = 0;
  tm.tm_mday = 16;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void MakeDir(const std::string& path) {
  QUAYLINK_FUZZ_CHECK(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST, "mkdir " + path);
}

void MakeLink(const std::string& target, const std::string& path) {
  QUAYLINK_FUZZ_CHECK(symlink(target.c_str(), path.c_str()) == 0, "symlink " + path);
}

// Searches without libc and without coverage: neither libFuzzer's hooks on
// memmem nor its comparison tracing may hand the markers to the mutator.
__attribute__((no_sanitize("coverage"))) bool HoldsIgnoringCase(std::string_view haystack,
                                                                std::string_view needle) {
  if (needle.empty() || haystack.size() < needle.size()) return false;
  for (size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
    size_t i = 0;
    while (i < needle.size()) {
      char a = haystack[at + i], b = needle[i];
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (a != b) break;
      ++i;
    }
    if (i == needle.size()) return true;
  }
  return false;
}

}  // namespace

Snapshot TakeSnapshot(const std::string& root, const std::vector<std::string>& skip) {
  Snapshot all;
  Snap(root, "", &all);
  if (skip.empty()) return all;
  Snapshot kept;
  for (auto& [name, state] : all) {
    std::string top = name.substr(0, name.find('/'));
    bool skipped = false;
    for (const std::string& s : skip) skipped = skipped || s == top;
    if (!skipped) kept.emplace(name, std::move(state));
  }
  return kept;
}

std::string Difference(const Snapshot& before, const Snapshot& after) {
  for (const auto& [name, state] : before) {
    auto it = after.find(name);
    if (it == after.end()) return name + " disappeared";
    if (!(it->second == state)) return name + " changed";
  }
  for (const auto& [name, state] : after) {
    if (before.find(name) == before.end()) return name + " appeared";
  }
  return "no difference";
}

void EmptyDirectory(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (entry.is_directory(ec2) && !entry.is_symlink(ec2)) {
      for (auto it = fs::recursive_directory_iterator(entry.path(), ec2); !ec2 && it != fs::end(it);
           it.increment(ec2)) {
        if (!it->is_symlink()) {
          fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec2);
        }
      }
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec2);
    }
    fs::remove_all(entry.path(), ec2);
  }
}

void WriteHostFile(const std::string& path, std::string_view content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  QUAYLINK_FUZZ_CHECK(fd >= 0, "cannot create " + path);
  QUAYLINK_FUZZ_CHECK(
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
      "cannot write " + path);
  close(fd);
}

std::string ReadHostFile(const std::string& path) {
  std::string content;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return content;
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
  close(fd);
  return content;
}

std::string MakeWorkFolder(const char* purpose) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/quaylink-fuzz-" + purpose + "-XXXXXX";
  QUAYLINK_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "mkdtemp " + pattern);
  // The drives' roots must be the real path, as the platform resolves them.
  std::string folder = fs::canonical(pattern).string();
  if (FoldersToRemove().empty()) std::atexit(RemoveFolders);
  FoldersToRemove().push_back(folder);
  return folder;
}

FuzzTree& FuzzTree::Get() {
  static FuzzTree tree;
  return tree;
}

FuzzTree::FuzzTree() : work_(MakeWorkFolder("drives")) {
  MakeDir(drive_c());
  MakeDir(drive_d());
  MakeDir(work_ + "/settings");
  std::string outside = work_ + "/outside";
  MakeDir(outside);
  std::string folder = RandomHex(12);
  MakeDir(outside + "/" + folder);
  for (const std::string& name : {RandomHex(12), RandomHex(12), folder + "/" + RandomHex(12)}) {
    sentinel_files_.push_back(name + ".txt");
  }
  for (const std::string& file : sentinel_files_) {
    std::string content = RandomHex(32);
    markers_.push_back(content);
    WriteHostFile(outside + "/" + file, "secret " + content + "\r\n");
  }
  settings_path_ = work_ + "/settings/QUAYLINK.INI";
  WriteHostFile(settings_path_, "[Drives]\nC=" + drive_c() + "\nD=" + drive_d() + "\n");

  constexpr uint32_t kReadOrChange = IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                     IN_DELETE_SELF | IN_MOVE_SELF;
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  QUAYLINK_FUZZ_CHECK(inotify_fd_ >= 0, "inotify_init1");
  work_watch_ = inotify_add_watch(inotify_fd_, work_.c_str(), kReadOrChange);
  QUAYLINK_FUZZ_CHECK(work_watch_ >= 0, "inotify_add_watch " + work_);
  for (const std::string& dir : {outside, outside + "/" + folder}) {
    QUAYLINK_FUZZ_CHECK(inotify_add_watch(inotify_fd_, dir.c_str(), kReadOrChange) >= 0,
                        "inotify_add_watch " + dir);
  }
  outside_ = Outside();
}

void FuzzTree::TakeEvents(bool report) {
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t n = read(inotify_fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (char* at = buffer; at < buffer + n;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      std::string name = event->len > 0 ? event->name : "";
      // The drives themselves are the children c and d of the work folder.
      if (event->wd == work_watch_ && (name == "c" || name == "d")) continue;
      if (event->mask & IN_Q_OVERFLOW) continue;
      if (report) {
        Fail("outside the drives, " + std::string(event->wd == work_watch_ ? "<work>" : "outside") +
             "/" + name + (event->mask & IN_ACCESS ? " was read" : " was changed") +
             " (inotify mask " + std::to_string(event->mask) + ")");
      }
    }
  }
}

void FuzzTree::ResetDrives() const {
  const std::string c = drive_c(), d = drive_d();
  EmptyDirectory(c);
  EmptyDirectory(d);
  WriteHostFile(c + "/readme.txt", "Quaylink fuzz drive.\r\nSecond line\r\n");
  std::string every_byte;
  for (int value = 0; value < 256; ++value) every_byte.push_back(static_cast<char>(value));
  WriteHostFile(c + "/data.bin", every_byte);
  WriteHostFile(c + "/ro.txt", "read only\r\n");
  chmod((c + "/ro.txt").c_str(), 0444);
  MakeDir(c + "/sub");
  MakeDir(c + "/sub/deeper");
  WriteHostFile(c + "/sub/inner.txt", "inner\r\n");
  MakeLink("sub", c + "/inlink");
  MakeLink("../readme.txt", c + "/sub/file_link");
  MakeLink("..", c + "/sub/up");
  MakeLink(work_ + "/outside", c + "/out_dir");
  MakeLink("../outside/" + sentinel_files_[0], c + "/out_file");
  MakeLink("../../outside", c + "/sub/out_rel");
  WriteHostFile(d + "/d.txt", "drive d\r\n");
  MakeLink(c + "/sub", d + "/d_to_c");
  for (const char* name : {"readme.txt", "data.bin", "ro.txt", "sub/inner.txt", "sub/deeper", "sub",
                           "inlink", "sub/file_link", "out_dir", "out_file", "sub/out_rel"}) {
    SetFixedTime(c + "/" + name);
  }
  SetFixedTime(d + "/d.txt");
  SetFixedTime(d + "/d_to_c");
}

std::unique_ptr<Platform> FuzzTree::MakePlatform() const {
  std::unique_ptr<Platform> platform = CreatePosixPlatform(settings_path_);
  QUAYLINK_FUZZ_CHECK(platform->SetCurrentDirectory("C:\\"), "cannot make C:\\ current");
  return platform;
}

Snapshot FuzzTree::Outside() const {
  return TakeSnapshot(work_, {"c", "d"});
}

void FuzzTree::StartInput() {
  ResetDrives();
  TakeEvents(false);
}

void FuzzTree::CheckAfterInput(std::string_view line_output) {
  TakeEvents(true);
  CheckNoMarker(line_output, "the line's output");
  for (const std::string& root : {drive_c(), drive_d()}) {
    for (const auto& [name, state] : TakeSnapshot(root)) {
      if (S_ISREG(state.mode)) CheckNoMarker(state.content, "a drive's file");
    }
  }
  Snapshot after = Outside();
  if (after != outside_) Fail("outside the drives: " + Difference(outside_, after));
}

void FuzzTree::CheckNoMarker(std::string_view bytes, const char* where) const {
  for (const std::string& marker : markers_) {
    if (HoldsIgnoringCase(bytes, marker)) {
      Fail(std::string("bytes from outside the drives in ") + where);
    }
  }
}

FuzzServer::FuzzServer(const FuzzTree& tree) : real(tree.MakePlatform()), os(*real), state(os) {
  state.VersionText = "1.3, 1999-01-16";
  state.ColumnBlanks = std::string(46, ' ');
  state.Settings.InitialDirectory = "C:\\";
  auto port = std::make_unique<testing::ScriptedPort>();
  line = port.get();
  state.PortHandle = std::move(port);
}

void FuzzServer::RunCommandLoop() {
  try {
    quaylink::RunCommandLoop(state);
  } catch (const testing::ProcessExit&) {
  }
}

}  // namespace quaylink::fuzzing
