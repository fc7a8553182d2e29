// The walk: every path resolved from a drive root one component at a time,
// links read and followed here, never by the kernel.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "platform/dos_names.h"
#include "platform/posix/dos_view.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/unique_fd.h"

namespace quaylink {
namespace {

// Either slash separates names, so "a/b" and "a\b" split alike in Walk.
bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// More links than this in one step of a walk count as a loop.
constexpr int kLinkBudget = 40;

// Compares whole components, so /srv/c is no prefix of /srv/cd. An empty prefix, the host root,
// matches every path.
bool StartsWith(const std::vector<std::string>& path, const std::vector<std::string>& prefix) {
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Opens the entry `name` of the directory `dir` itself, a link included.
UniqueFd OpenEntry(int dir, const std::string& name) {
  // With O_PATH and O_NOFOLLOW the descriptor names the link itself, so the later fstat and
  // readlinkat look at the same object even if the host replaces the name meanwhile.
  return UniqueFd(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

// The target of the link open as `link` (O_PATH); false when it cannot be had
// or is longer than any path.
bool ReadLink(int link, std::string* target) {
  char buffer[PATH_MAX];
  // An empty path makes readlinkat read the link that the descriptor refers to.
  ssize_t length = readlinkat(link, "", buffer, sizeof buffer);
  // readlinkat cuts a long target without telling, so a completely filled buffer counts as too
  // long. It adds no terminator either, hence the explicit length below.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return false;
  target->assign(buffer, static_cast<size_t>(length));
  return true;
}

}  // namespace

FileIdentity IdentityOfStat(const struct stat& info) {
  FileIdentity identity;
  identity.known = true;
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return identity;
}

// At a drive root there is no name, and the shared empty string is returned. Otherwise the
// reference points into `names` and lasts only until that changes.
const std::string& HostPlace::Name() const {
  static const std::string kEmpty;
  return names.empty() ? kEmpty : names.back();
}

// Duplicates both descriptors, so each place owns and closes its own.
bool HostPlace::CopyTo(HostPlace* copy) const {
  copy->drive = drive;
  copy->names = names;
  copy->info = info;
  copy->fd = UniqueFd(fd.valid() ? fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
  copy->parent = UniqueFd(parent.valid() ? fcntl(parent.get(), F_DUPFD_CLOEXEC, 0) : -1);
  // A descriptor that was not open in the source stays closed in the copy without being a failure;
  // only a duplicate that could not be made gives false.
  return copy->fd.valid() == fd.valid() && copy->parent.valid() == parent.valid();
}

// Starts from the descriptor held for the drive, not from its path, so renaming the root on the
// host does not move the walk. `index` must be below the number of drives.
bool DosView::RootPlace(size_t index, HostPlace* place) const {
  const Drive& drive = drives_[index];
  if (!drive.fd.valid()) return false;
  place->drive = index;
  place->names.clear();
  place->parent.Reset();
  place->fd = UniqueFd(fcntl(drive.fd.get(), F_DUPFD_CLOEXEC, 0));
  return place->fd.valid() && fstat(place->fd.get(), &place->info) == 0;
}

// Takes only the drive and names of `place` and opens everything else anew from the root. On
// failure the place is left partly walked and must not be used.
bool DosView::Reopen(HostPlace* place) const {
  // Moved out first because RootPlace clears the names; the loop puts them back one by one.
  std::vector<std::string> names = std::move(place->names);
  if (!RootPlace(place->drive, place)) return false;
  for (const std::string& name : names) {
    if (!place->IsDirectory()) return false;
    UniqueFd next = OpenEntry(place->fd.get(), name);
    struct stat info;
    // The recorded names were free of links when they were walked. A link here means the host has
    // changed the tree since, so the place is given up instead of followed.
    if (!next.valid() || fstat(next.get(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
    place->parent = std::move(place->fd);
    place->fd = std::move(next);
    place->info = info;
    place->names.push_back(name);
  }
  return true;
}

// Maps an absolute host path to the drive with the longest root above it, then steps through the
// rest. With roots /srv and /srv/d, /srv/d/g.txt belongs to the second drive and leaves g.txt to
// walk. A path under no root fails.
bool DosView::PlaceOfHostPath(const std::vector<std::string>& components, HostPlace* place,
                              int* links_left) const {
  size_t best = drives_.size(), best_length = 0;
  for (size_t i = 0; i < drives_.size(); ++i) {
    if (!drives_[i].fd.valid()) continue;
    for (const std::vector<std::string>& path : drives_[i].paths) {
      // The first match is taken whatever its length, since a root of "/" has length 0 and could
      // never be longer than `best_length`. Between equal roots the earlier drive wins.
      if (StartsWith(components, path) && (best == drives_.size() || path.size() > best_length)) {
        best = i;
        best_length = path.size();
      }
    }
  }
  if (best == drives_.size() || !RootPlace(best, place)) return false;
  for (size_t i = best_length; i < components.size(); ++i) {
    if (!Step(place, components[i], links_left)) return false;
  }
  return true;
}

// Takes one component of a link target by host rules, where ".." means the real parent directory.
// Walk handles a typed ".." itself and never passes it here.
bool DosView::Step(HostPlace* place, const std::string& name, int* links_left) const {
  if (name.empty() || name == ".") return true;
  if (name != "..") return Descend(place, name, links_left);
  if (!place->names.empty()) {
    place->names.pop_back();
    return Reopen(place);
  }
  // Above a root: only into a drive whose root holds that place.
  std::vector<std::string> above = drives_[place->drive].paths.front();
  // An empty path is the host root, with nothing above it.
  if (above.empty()) return false;
  above.pop_back();
  return PlaceOfHostPath(above, place, links_left);
}

// Moves `place` from a directory to its entry `name`, or to where that entry leads if it is a
// link. Names a PC cannot hold are refused here too, so a link target cannot reach them either.
bool DosView::Descend(HostPlace* place, const std::string& name, int* links_left) const {
  if (!place->IsDirectory() || PcCannotHoldName(name)) return false;
  UniqueFd entry = OpenEntry(place->fd.get(), name);
  struct stat info;
  if (!entry.valid() || fstat(entry.get(), &info) != 0) return false;
  if (S_ISLNK(info.st_mode)) {
    std::string target;
    // `place` still stands at the directory holding the link, which is where a relative target
    // starts.
    return ReadLink(entry.get(), &target) && FollowLink(place, target, links_left);
  }
  // The old directory must become the parent before `fd` is overwritten.
  place->parent = std::move(place->fd);
  place->fd = std::move(entry);
  place->info = info;
  place->names.push_back(name);
  return true;
}

// Descend, FollowLink, Step and PlaceOfHostPath call one another; the shared counter ends that
// recursion when links form a loop. A counter of 40 admits 40 links, and one of 0 admits none.
bool DosView::FollowLink(HostPlace* place, const std::string& target, int* links_left) const {
  if (--*links_left < 0 || target.empty()) return false;
  std::vector<std::string> components = HostComponents(target);
  // An absolute target is looked up among the drive roots, so one that lies under none of them
  // leads nowhere.
  if (target[0] == '/') return PlaceOfHostPath(components, place, links_left);
  for (const std::string& component : components) {
    if (!Step(place, component, links_left)) return false;
  }
  return true;
}

// Walks a copy, so `dir` stays usable for the next candidate, and gives each name a fresh link
// budget.
bool DosView::LookAt(const HostPlace& dir, const std::string& name, HostPlace* place) const {
  int links_left = kLinkBudget;
  return dir.CopyTo(place) && Descend(place, name, &links_left);
}

bool DosView::ReadNames(const HostPlace& dir, std::vector<std::string>* names) {
  // Descriptors from OpenEntry are O_PATH and cannot be read, so the directory is opened again for
  // listing.
  int fd = openat(dir.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  UniqueDir handle(fdopendir(fd));
  if (!handle) {
    // fdopendir takes over the descriptor only when it succeeds.
    close(fd);
    return false;
  }
  while (struct dirent* entry = readdir(handle.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || PcCannotHoldName(name)) continue;
    names->emplace_back(name);
  }
  return true;
}

// An exact spelling wins; otherwise names differing only in case are tried. `found` receives the
// spelling on the host, not the one asked for.
bool DosView::LookUp(const HostPlace& dir, const std::string& name, std::string* found,
                     HostPlace* place) const {
  if (LookAt(dir, name, place)) {
    *found = name;
    return true;
  }
  std::vector<std::string> names;
  if (!ReadNames(dir, &names)) return false;
  std::vector<std::string> matches;
  for (std::string& candidate : names) {
    if (candidate != name && EqualsIgnoringCase(candidate, name)) {
      matches.push_back(std::move(candidate));
    }
  }
  // Directory order is arbitrary; sorting makes the same file win each time. For "readme", README
  // is tried before Readme.
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    // A match that cannot be reached, such as a link leading nowhere, gives way to the next one.
    if (LookAt(dir, match, place)) {
      *found = match;
      return true;
    }
  }
  return false;
}

void DosView::AddDrivesHolding(const HostPlace& place, std::string* letters) const {
  if (place.drive >= drives_.size() || drives_[place.drive].paths.empty()) return;
  // Rebuilds the host path, because a place reached through one drive may lie under the deeper
  // root of another. With C on /srv and D on /srv/d, the directory d of C counts as D.
  std::vector<std::string> host = drives_[place.drive].paths.front();
  host.insert(host.end(), place.names.begin(), place.names.end());
  // The drive that holds a host place is the one with the longest root
  // above it, as for the target of a link.
  const Drive* best = nullptr;
  size_t best_length = 0;
  for (const Drive& drive : drives_) {
    if (!drive.fd.valid()) continue;
    for (const std::vector<std::string>& path : drive.paths) {
      if (StartsWith(host, path) && (best == nullptr || path.size() > best_length)) {
        best = &drive;
        best_length = path.size();
      }
    }
  }
  if (best != nullptr && letters->find(best->letter) == std::string::npos) {
    letters->push_back(best->letter);
  }
}

// Looks at both the directory holding the entry and the place it leads to. A link on C: to a
// directory of D: gives "CD"; a missing last name adds only its parent's drive, and an
// unresolvable path gives an empty string.
std::string DosView::DrivesHolding(std::string_view dos_path) const {
  ResolvedPath resolved;
  if (!Resolve(dos_path, true, &resolved)) return std::string();
  std::string letters;
  AddDrivesHolding(resolved.entry_parent, &letters);
  if (resolved.exists) AddDrivesHolding(resolved.target, &letters);
  return letters;
}

bool DosView::Resolve(std::string_view dos_path, bool allow_missing_last, ResolvedPath* out) const {
  return Walk(dos_path, allow_missing_last, out, nullptr);
}

// Splits the DOS path into names and looks them up in turn, keeping a level for each so that ".."
// can go back. `out` is written only on success, while `passed` may already hold identities when
// the walk fails.
bool DosView::Walk(std::string_view dos_path, bool allow_missing_last, ResolvedPath* out,
                   std::vector<FileIdentity>* passed) const {
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  ResolvedPath result;
  result.drive = current_drive_;
  if (dos_path.size() >= 2 && dos_path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(dos_path[0]))) {
    result.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    dos_path.remove_prefix(2);
  }
  const Drive* drive = FindDrive(result.drive);
  if (drive == nullptr) return false;
  result.trailing_separator = !dos_path.empty() && IsSeparator(dos_path.back());

  // The names to walk: the current directory's first for a relative path.
  std::vector<std::string> names;
  // A path such as "d:g.txt", or a bare "d:", starts from that drive's own current directory.
  if (dos_path.empty() || !IsSeparator(dos_path.front())) names = drive->current;
  size_t start = 0;
  // Running one past the end flushes the last name; repeated separators yield no empty names.
  for (size_t i = 0; i <= dos_path.size(); ++i) {
    if (i == dos_path.size() || IsSeparator(dos_path[i])) {
      if (i > start) names.emplace_back(dos_path.substr(start, i - start));
      start = i + 1;
    }
  }
  // Checked before walking, so a later ".." cannot cancel an impossible name.
  if (std::any_of(names.begin(), names.end(),
                  [](const std::string& name) { return PcCannotHoldName(name); })) {
    return false;
  }

  // Each name reached so far, with where it led. Only the last two places
  // are held open; ".." opens the one before again from the root.
  struct Level {
    std::string name;
    size_t drive;
    std::vector<std::string> host_names;
  };
  std::vector<Level> levels;
  HostPlace here, before;
  if (!RootPlace(IndexOf(*drive), &here)) return false;
  auto reopen_level = [&](size_t count, HostPlace* place) {
    if (count == 0) return RootPlace(IndexOf(*drive), place);
    place->drive = levels[count - 1].drive;
    place->names = levels[count - 1].host_names;
    return Reopen(place);
  };
  result.exists = true;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    bool last = i + 1 == names.size();
    if (name == ".") continue;
    if (name == "..") {
      if (levels.empty()) continue;
      levels.pop_back();
      if (!reopen_level(levels.size(), &here)) return false;
      // The old parent no longer belongs to `here`; it is reopened after the loop if still needed.
      before = HostPlace();
      continue;
    }
    HostPlace next;
    std::string found;
    if (!LookUp(here, name, &found, &next)) {
      // Only the last name may be missing. The result then keeps the name as typed and the
      // directory where it could be made, with no target.
      if (!last || !allow_missing_last) return false;
      result.components.reserve(levels.size() + 1);
      for (const Level& level : levels) result.components.push_back(level.name);
      result.components.push_back(name);
      result.exists = false;
      result.entry_parent = std::move(here);
      result.entry_name = name;
      *out = std::move(result);
      return true;
    }
    if (passed != nullptr) {
      struct stat entry;
      // Records the entry itself, so a link is noted as well as the place it leads to.
      if (fstatat(here.fd.get(), found.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        passed->push_back(IdentityOfStat(entry));
      }
    }
    if (!last && !next.IsDirectory()) return false;
    levels.push_back(Level{found, next.drive, next.names});
    before = std::move(here);
    here = std::move(next);
  }

  for (const Level& level : levels) result.components.push_back(level.name);
  // A path that ends at the drive root has no entry name, and the root serves as its own parent.
  if (!levels.empty()) {
    result.entry_name = levels.back().name;
    if (!before.fd.valid() && !reopen_level(levels.size() - 1, &before)) return false;
    result.entry_parent = std::move(before);
  } else if (!here.CopyTo(&result.entry_parent)) {
    return false;
  }
  result.target = std::move(here);
  if (passed != nullptr) {
    // Every directory on the host way from the target's root to it.
    HostPlace way;
    if (RootPlace(result.target.drive, &way)) {
      passed->push_back(IdentityOfStat(way.info));
      for (const std::string& host_name : result.target.names) {
        // The target's names hold no links, so a budget of 0 ends the way if the host has put one
        // there since.
        int links_left = 0;
        if (!Descend(&way, host_name, &links_left)) break;
        passed->push_back(IdentityOfStat(way.info));
      }
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace quaylink
