#include "platform/posix/dos_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "platform/dos_names.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/unique_fd.h"

namespace quaylink {
namespace {

// realpath() into a string; false when the path leads nowhere.
bool RealPath(const std::string& path, std::string* real) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return false;
  *real = resolved.get();
  return true;
}

// Real host paths all begin with "/", so none lies under this root.
constexpr char kUnreachableRoot[] = "\x01no usable drive";

// The identities of the directories on the host path `root` above it.
std::vector<FileIdentity> DirectoriesAbove(const std::string& root) {
  std::vector<FileIdentity> above;
  if (root.empty() || root[0] != '/') return above;
  std::string prefix = "/";
  for (const std::string& part : HostComponents(root)) {
    struct stat info;
    if (stat(prefix.c_str(), &info) == 0) above.push_back(IdentityOfStat(info));
    if (prefix.back() != '/') prefix += '/';
    prefix += part;
  }
  return above;
}

}  // namespace

DosView::DosView(const ProfileFile& settings, const std::string& host_cwd) {
  for (const auto& [key, value] : settings.Entries("Drives")) {
    if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])) || value.empty()) {
      continue;
    }
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    if (FindDrive(letter) != nullptr) continue;
    Drive drive{letter, {}, {}, {}, {}, {}};
    if (RealPath(value, &drive.root)) {
      drive.fd = UniqueFd(open(drive.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      drive.paths.push_back(HostComponents(drive.root));
      // Absolute links may spell the root as the settings do.
      std::vector<std::string> spelled = HostComponents(value);
      if (value[0] == '/' && spelled != drive.paths.front() &&
          std::find(spelled.begin(), spelled.end(), "..") == spelled.end()) {
        drive.paths.push_back(std::move(spelled));
      }
      drive.above = DirectoriesAbove(drive.root);
    } else {
      // Kept, so that the letter exists, but nothing can be found under it.
      drive.root = value;
      while (drive.root.size() > 1 && drive.root.back() == '/') drive.root.pop_back();
    }
    drives_.push_back(std::move(drive));
  }
  // No [Drives] entry at all: C: is the directory the server was started in
  // (never the whole host by default: run by root, that served every file
  // for writing). Entries that are all unusable (a typo in the section meant
  // to restrict access) must not open anything either: C: then has a root
  // that no host path lies under, and so has a start directory that has gone.
  if (drives_.empty()) {
    Drive drive{'C', kUnreachableRoot, {}, {}, {}, {}};
    std::string start;
    if (settings.Entries("Drives").empty() && RealPath(host_cwd, &start)) {
      drive.root = start;
      drive.paths.push_back(HostComponents(start));
      drive.fd = UniqueFd(open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      drive.above = DirectoriesAbove(start);
    }
    drives_.push_back(std::move(drive));
  }
  std::sort(drives_.begin(), drives_.end(),
            [](const Drive& a, const Drive& b) { return a.letter < b.letter; });

  current_drive_ = drives_.front().letter;
  std::string cwd;
  if (!RealPath(host_cwd, &cwd)) return;
  Drive* best = nullptr;
  for (Drive& drive : drives_) {
    if (IsAtOrBelow(cwd, drive.root) && (best == nullptr || drive.root.size() > best->root.size()))
      best = &drive;
  }
  if (best == nullptr) return;
  current_drive_ = best->letter;
  std::vector<std::string> below =
      HostComponents(std::string_view(cwd).substr(best->root == "/" ? 0 : best->root.size()));
  // A directory whose name does not exist for the remote user cannot be
  // current: the drive starts at its root then.
  if (std::none_of(below.begin(), below.end(),
                   [](const std::string& name) { return PcCannotHoldName(name); })) {
    best->current = std::move(below);
  }
}

const DosView::Drive* DosView::FindDrive(char letter) const {
  for (const Drive& drive : drives_) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

DosView::Drive* DosView::FindDrive(char letter) {
  for (Drive& drive : drives_) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

bool DosView::SetCurrentDirectory(std::string_view dos_path) {
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  if (dos_path.empty() || HasWildcard(dos_path)) return false;
  ResolvedPath target;
  if (!Resolve(dos_path, false, &target) || !target.IsDirectory()) return false;
  if (faccessat(target.target.fd.get(), ".", X_OK, 0) != 0) return false;
  Drive* drive = FindDrive(target.drive);
  drive->current = std::move(target.components);
  current_drive_ = target.drive;
  return true;
}

std::string DosView::GetCurrentDirectory() const {
  const Drive* drive = FindDrive(current_drive_);
  return DosPathText(current_drive_,
                     drive == nullptr ? std::vector<std::string>{} : drive->current);
}

std::vector<FileIdentity> DosView::CurrentDirectoryHolders() const {
  std::vector<FileIdentity> holders;
  for (const Drive& drive : drives_) {
    holders.insert(holders.end(), drive.above.begin(), drive.above.end());
    std::string path(1, drive.letter);
    path += ":\\";
    for (const std::string& name : drive.current) path += name + "\\";
    ResolvedPath resolved;
    Walk(path, false, &resolved, &holders);
  }
  return holders;
}

std::vector<DosView::DriveRoot> DosView::Roots() const {
  std::vector<DriveRoot> roots;
  for (const Drive& drive : drives_) roots.push_back({drive.letter, drive.root});
  return roots;
}

}  // namespace quaylink
