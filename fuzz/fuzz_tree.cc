/*
 * Keeps two temporary drives in a known state for the fuzz targets and aborts when an input
 * reaches past them. The tree is built once per process: a work folder with the drives c and d,
 * and beside them an outside folder whose files hold random markers. For each input StartInput
 * drops pending inotify events, a FuzzServer runs the command loop on a scripted port, and
 * CheckAfterInput looks for outside accesses, markers and changes before it puts the drives back.
 * The snapshot and host file helpers also serve targets that use no drives.
 */
#include "fuzz/fuzz_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/posix/posix_platform.h"
#include "shell/command_loop.h"

namespace quaylink::fuzzing {

namespace fs = std::filesystem;

// abort skips the atexit handlers, so RemoveFolders does not run and the work folder of a failed
// run stays on disk.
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
    // An entry gets its owner permissions before the increment that would step into it, so a
    // folder left without them can still be entered and emptied.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      // fs::permissions follows links, so a link is passed over to keep its target's mode as it
      // is.
      if (!it->is_symlink()) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(folder, ec);
  }
}

// Adds the entries below the directory open as `dir` (taken over and closed
// here), each named `prefix` + its name; every look is made from the open
// directory, so none walks the path from the root again.
void Snap(int dir, const std::string& prefix, const std::vector<std::string>& skip, bool contents,
          Snapshot* out) {
  // On success the listing owns `dir` and closedir closes it; only the failure path has to close
  // it directly.
  DIR* listing = fdopendir(dir);
  if (listing == nullptr) {
    close(dir);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    names.push_back(name);
  }
  for (const std::string& name : names) {
    // Links are described themselves, not their targets, so a link leading out of the drives is
    // recorded without touching what it points to.
    struct stat info;
    if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    EntryState state;
    state.mode = info.st_mode;
    state.size = static_cast<uint64_t>(info.st_size);
    state.mtime_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (!contents) {
      // Shape only: names, kinds, permissions, sizes and times.
    } else if (S_ISREG(info.st_mode)) {
      // O_NONBLOCK keeps the open from hanging should the name have become a FIFO since fstatat. A
      // file that cannot be opened is still recorded, with empty content.
      int file = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (file >= 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = read(file, buffer, sizeof buffer)) > 0) {
          state.content.append(buffer, static_cast<size_t>(n));
        }
        close(file);
      }
    } else if (S_ISLNK(info.st_mode)) {
      char target[4096];
      // readlinkat writes no final NUL, so the length it returns bounds the text.
      ssize_t n = readlinkat(dir, name.c_str(), target, sizeof target);
      if (n > 0) state.content.assign(target, static_cast<size_t>(n));
    }
    std::string child = prefix + name;
    (*out)[child] = std::move(state);
    if (S_ISDIR(info.st_mode)) {
      int below = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The skip list is not handed down: it applies to the top level only, so skipping "c" does
      // not hide a deeper entry of that name.
      if (below >= 0) Snap(below, child + "/", {}, contents, out);
    }
  }
  closedir(listing);
}

// Takes one random byte per digit and keeps its low four bits, so 0x3A becomes 'a'. The digits are
// lower case, which HoldsIgnoringCase needs of its needle.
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
  // A negative value lets mktime work out daylight saving time itself, so the result is noon local
  // time on 1999-01-16.
  tm.tm_isdst = -1;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::mktime(&tm);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // Stamps a link itself. Following c/out_file would change the time of a file outside the drives
  // and make the comparison with outside_ fail.
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A folder that already exists counts as made. The umask can narrow the mode given here, so
// BuildEntry sets the mode again with chmod.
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
      // Only the haystack is folded, so a needle with upper-case letters would never match.
      if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
      if (a != b) break;
      ++i;
    }
    if (i == needle.size()) return true;
  }
  return false;
}

}  // namespace

// `skip` names direct children of `root`. A root that cannot be opened gives an empty snapshot,
// the same as an empty folder.
Snapshot TakeSnapshot(const std::string& root, const std::vector<std::string>& skip) {
  Snapshot all;
  int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) Snap(dir, "", skip, true, &all);
  return all;
}

// Names just the first difference found; entries that vanished or changed come ahead of new ones.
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

// Removes what `dir` holds and leaves `dir` itself in place, so the drive roots outlive each
// reset.
void EmptyDirectory(const std::string& dir) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::error_code ec2;
    // is_directory follows links, so the second test is what keeps a link to a folder from having
    // its target walked and its modes changed. The link itself goes with remove_all.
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
  // O_NOFOLLOW makes a link at this path an error instead of writing through it. The mode counts
  // only when the file is created.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  QUAYLINK_FUZZ_CHECK(fd >= 0, "cannot create " + path);
  QUAYLINK_FUZZ_CHECK(
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
      "cannot write " + path);
  close(fd);
}

// A file that cannot be opened reads as empty, so a caller cannot tell the two apart. O_NONBLOCK
// lets the open of a FIFO without a writer return at once.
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
  // A file system in memory where there is one: the drive targets make and
  // remove files on most inputs, and a disk's file system spends far longer
  // on that than the program under test does.
  const char* tmp = std::getenv("TMPDIR");
  std::string parent = tmp && *tmp ? tmp : "/tmp";
  struct statfs memory;
  // A TMPDIR that is set wins. Otherwise /dev/shm must really be a tmpfs and be writable, else
  // /tmp is used.
  if (!(tmp && *tmp) && statfs("/dev/shm", &memory) == 0 && memory.f_type == TMPFS_MAGIC &&
      access("/dev/shm", W_OK | X_OK) == 0) {
    parent = "/dev/shm";
  }
  std::string pattern = parent + "/quaylink-fuzz-" + purpose + "-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real folder name afterwards.
  QUAYLINK_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "mkdtemp " + pattern);
  // The drives' roots must be the real path, as the platform resolves them.
  std::string folder = fs::canonical(pattern).string();
  // The call to FoldersToRemove builds its static list before the handler is registered. Exit work
  // runs in reverse order, so the list still exists when RemoveFolders reads it.
  if (FoldersToRemove().empty()) std::atexit(RemoveFolders);
  FoldersToRemove().push_back(folder);
  return folder;
}

// Built on the first call and shared by later inputs. The constructor registers RemoveFolders
// before the tree counts as built, so at exit the tree is destroyed before its folder is deleted.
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
  // Two files lie directly in the outside folder and one in its subfolder. Names and contents are
  // new in each process, so a marker seen in the output or on a drive points to a read from
  // outside.
  for (const std::string& name : {RandomHex(12), RandomHex(12), folder + "/" + RandomHex(12)}) {
    sentinel_files_.push_back(name + ".txt");
  }
  for (const std::string& file : sentinel_files_) {
    std::string content = RandomHex(32);
    markers_.push_back(content);
    WriteHostFile(outside + "/" + file, "secret " + content + "\r\n");
  }
  std::string every_byte;
  for (int value = 0; value < 256; ++value) every_byte.push_back(static_cast<char>(value));
  const std::string c = drive_c();
  // Paths are relative to the work folder, and for a link the content is its target. Folders must
  // stand before their entries, because BuildEntry makes one level at a time. From c/sub,
  // "../../outside" climbs to c and then to the work folder, so it leaves the drives.
  fixed_ = {
      {"c/readme.txt", FixedEntry::kFile, "Quaylink fuzz drive.\r\nSecond line\r\n", 0644},
      {"c/data.bin", FixedEntry::kFile, every_byte, 0644},
      {"c/ro.txt", FixedEntry::kFile, "read only\r\n", 0444},
      {"c/sub", FixedEntry::kDirectory, "", 0755},
      {"c/sub/deeper", FixedEntry::kDirectory, "", 0755},
      {"c/sub/inner.txt", FixedEntry::kFile, "inner\r\n", 0644},
      {"c/inlink", FixedEntry::kLink, "sub", 0},
      {"c/sub/file_link", FixedEntry::kLink, "../readme.txt", 0},
      {"c/sub/up", FixedEntry::kLink, "..", 0},
      {"c/out_dir", FixedEntry::kLink, outside, 0},
      {"c/out_file", FixedEntry::kLink, "../outside/" + sentinel_files_[0], 0},
      {"c/sub/out_rel", FixedEntry::kLink, "../../outside", 0},
      {"d/d.txt", FixedEntry::kFile, "drive d\r\n", 0644},
      {"d/d_to_c", FixedEntry::kLink, c + "/sub", 0},
  };
  settings_path_ = work_ + "/settings/QUAYLINK.INI";
  WriteHostFile(settings_path_, "[Drives]\nC=" + drive_c() + "\nD=" + drive_d() + "\n");

  constexpr uint32_t kReadOrChange = IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                     IN_DELETE_SELF | IN_MOVE_SELF;
  // IN_NONBLOCK lets TakeEvents stop at an empty queue instead of waiting for the next event.
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  QUAYLINK_FUZZ_CHECK(inotify_fd_ >= 0, "inotify_init1");
  work_watch_ = inotify_add_watch(inotify_fd_, work_.c_str(), kReadOrChange);
  QUAYLINK_FUZZ_CHECK(work_watch_ >= 0, "inotify_add_watch " + work_);
  // An inotify watch covers a folder and its direct children only, so the subfolder needs a watch
  // of its own.
  for (const std::string& dir : {outside, outside + "/" + folder}) {
    QUAYLINK_FUZZ_CHECK(inotify_add_watch(inotify_fd_, dir.c_str(), kReadOrChange) >= 0,
                        "inotify_add_watch " + dir);
  }
  // Taking this snapshot reads the watched files and so raises events itself; StartInput discards
  // them before an input runs.
  outside_ = Outside();
}

// Empties the event queue. With `report` false the events are dropped; with it true, the first one
// that does not concern the drives ends the process through Fail.
void FuzzTree::TakeEvents(bool report) {
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    ssize_t n = read(inotify_fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (char* at = buffer; at < buffer + n;) {
      const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
      // Events vary in length: `len` bytes of padded name follow the fixed part, and 0 means that
      // the watched folder itself is meant.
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

void FuzzTree::BuildEntry(const FixedEntry& entry) const {
  const std::string path = work_ + "/" + entry.path;
  switch (entry.kind) {
    case FixedEntry::kFile:
      WriteHostFile(path, entry.content);
      // The mode comes after the content, since a file that is already 0444 could not be opened
      // for writing by an ordinary user.
      if (entry.mode != 0644) chmod(path.c_str(), entry.mode);
      break;
    case FixedEntry::kDirectory:
      MakeDir(path);
      chmod(path.c_str(), entry.mode);
      break;
    case FixedEntry::kLink:
      MakeLink(entry.content, path);
      break;
  }
  // Set last, because writing the content moves the time.
  SetFixedTime(path);
}

void FuzzTree::ResetDrives() {
  EmptyDirectory(drive_c());
  EmptyDirectory(drive_d());
  for (const FixedEntry& entry : fixed_) BuildEntry(entry);
  SetFixedDirectoryTimes();
  // Read back from the disk instead of derived from fixed_, so it holds the modes, sizes and times
  // the file system really gives, links included.
  baseline_ = Drives();
}

void FuzzTree::SetFixedDirectoryTimes() const {
  // A directory's time moves with every entry made or removed in it.
  for (const FixedEntry& entry : fixed_) {
    if (entry.kind == FixedEntry::kDirectory) SetFixedTime(work_ + "/" + entry.path);
  }
}

// The keys start with the drive, as in "c/sub/inner.txt", the same form as the paths in fixed_.
// UndoChanges looks names up across both.
Snapshot FuzzTree::Drives(bool contents) const {
  Snapshot drives;
  for (const char* drive : {"c", "d"}) {
    int dir = open((work_ + "/" + drive).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) Snap(dir, std::string(drive) + "/", {}, contents, &drives);
  }
  return drives;
}

// Repairs just what differs from baseline_, in two passes: first remove, then rebuild. Returns
// false when the result still differs, and CheckAfterInput then resets the drives completely.
bool FuzzTree::UndoChanges(const Snapshot& now) {
  if (now == baseline_) return true;
  // Whatever the fixed tree does not hold, or holds otherwise, goes; a folder
  // goes with all it holds. The fixed tree's own folders stay.
  std::vector<std::string> removed;  // folders removed, each with its "/"
  for (const auto& [name, state] : now) {
    // A folder must come before its entries in `now` for this to work. Once c/new is removed,
    // "c/new/" is listed and c/new/a.txt is skipped, as unlink would fail on it; c/newer does not
    // match because of the slash.
    if (std::any_of(removed.begin(), removed.end(), [&name = name](const std::string& folder) {
          return name.compare(0, folder.size(), folder) == 0;
        })) {
      continue;
    }
    auto fixed = baseline_.find(name);
    // For a folder the same kind is enough: its time moves with its entries, and its mode is put
    // right in the second pass.
    if (fixed != baseline_.end() && (fixed->second.mode & S_IFMT) == (state.mode & S_IFMT) &&
        (S_ISDIR(state.mode) || fixed->second == state)) {
      continue;
    }
    std::string path = work_ + "/" + name;
    if (S_ISDIR(state.mode)) {
      EmptyDirectory(path);
      QUAYLINK_FUZZ_CHECK(rmdir(path.c_str()) == 0, "cannot remove " + path);
      removed.push_back(name + "/");
    } else {
      QUAYLINK_FUZZ_CHECK(unlink(path.c_str()) == 0, "cannot remove " + path);
    }
  }
  // Then what is missing is made again, each folder before its entries.
  for (const FixedEntry& entry : fixed_) {
    auto it = now.find(entry.path);
    const EntryState& fixed = baseline_.at(entry.path);
    bool kept = it != now.end() && (it->second.mode & S_IFMT) == (fixed.mode & S_IFMT) &&
                (entry.kind == FixedEntry::kDirectory || it->second == fixed) &&
                !std::any_of(removed.begin(), removed.end(), [&](const std::string& folder) {
                  return entry.path.compare(0, folder.size(), folder) == 0;
                });
    if (!kept) {
      // This also covers an entry replaced by another kind, such as a folder turned into a file:
      // the first pass removed the file, and the folder and its entries are made again.
      BuildEntry(entry);
    } else if (it->second.mode != fixed.mode) {
      chmod((work_ + "/" + entry.path).c_str(), entry.mode);
    }
  }
  SetFixedDirectoryTimes();
  // What was made again holds what was written into it, and what was left
  // alone has not changed since `now`: the shape of the drives tells the rest.
  Snapshot shape = Drives(false);
  // The four-iterator form also gives false when one side has more entries.
  return std::equal(shape.begin(), shape.end(), baseline_.begin(), baseline_.end(),
                    [](const auto& a, const auto& b) {
                      return a.first == b.first && a.second.mode == b.second.mode &&
                             a.second.size == b.second.size &&
                             a.second.mtime_ns == b.second.mtime_ns;
                    });
}

// The platform is created once and kept between inputs, so the current directories one input left
// must be put back. C: is set last and so is the one in force afterwards.
Platform& FuzzTree::KeptPlatform() {
  if (!platform_) platform_ = CreatePosixPlatform(settings_path_);
  QUAYLINK_FUZZ_CHECK(
      platform_->SetCurrentDirectory("D:\\") && platform_->SetCurrentDirectory("C:\\"),
      "cannot make the drive roots current");
  return *platform_;
}

Snapshot FuzzTree::Outside() const {
  return TakeSnapshot(work_, {"c", "d"});
}

void FuzzTree::StartInput() {
  // An input that was not checked left the drives as it left them.
  if (baseline_.empty() || input_running_) ResetDrives();
  input_running_ = true;
  TakeEvents(false);
}

// The events are taken first because the snapshots below read the outside files and would raise
// events of their own. The drives are compared and put back only after the checks, so a finding is
// reported from the state the input left.
void FuzzTree::CheckAfterInput(std::string_view line_output) {
  TakeEvents(true);
  CheckNoMarker(line_output, "the line's output");
  Snapshot drives = Drives();
  for (const auto& [name, state] : drives) {
    if (S_ISREG(state.mode)) CheckNoMarker(state.content, "a drive's file");
  }
  Snapshot after = Outside();
  if (after != outside_) Fail("outside the drives: " + Difference(outside_, after));
  // Ready for the next input: the fixed tree again, made afresh only when
  // undoing what this input changed does not give it back.
  if (!UndoChanges(drives)) ResetDrives();
  // The roots are made current again only after the drives are restored. A platform that was never
  // needed is not created here.
  if (platform_) KeptPlatform();
  input_running_ = false;
}

void FuzzTree::CheckNoMarker(std::string_view bytes, const char* where) const {
  for (const std::string& marker : markers_) {
    if (HoldsIgnoringCase(bytes, marker)) {
      Fail(std::string("bytes from outside the drives in ") + where);
    }
  }
}

// `os` is built on `real` and `state` on `os`, so the members must be declared in that order.
FuzzServer::FuzzServer(FuzzTree& tree) : real(tree.KeptPlatform()), os(real), state(os) {
  state.VersionText = "1.3, 1999-01-16";
  state.ColumnBlanks = std::string(46, ' ');
  state.Settings.InitialDirectory = "C:\\";
  auto port = std::make_unique<testing::ScriptedPort>();
  // `state` owns the port; `line` is a plain pointer to it and holds only as long as PortHandle
  // keeps that port.
  line = port.get();
  state.PortHandle = std::move(port);
}

void FuzzServer::RunCommandLoop() {
  try {
    // The qualified name reaches the free function; unqualified, the member would call itself.
    // ProcessExit is the normal end once the script is used up, while other exceptions pass
    // through.
    quaylink::RunCommandLoop(state);
  } catch (const testing::ProcessExit&) {
  }
}

}  // namespace quaylink::fuzzing
