#include "platform/posix/dos_view.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/code_page.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/unique_fd.h"

namespace quaylink {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

uint8_t Upper(char c) {
  return UpperCase1252(static_cast<uint8_t>(c));
}

// realpath() into a string; false when the path leads nowhere.
bool RealPath(const std::string& path, std::string* real) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return false;
  *real = resolved.get();
  return true;
}

bool GlobMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

const std::string& ResolvedPath::LastName() const {
  static const std::string kEmpty;
  return components.empty() ? kEmpty : components.back();
}

bool IsAtOrBelow(std::string_view path, std::string_view root) {
  if (root == "/" || path == root) return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != text.npos;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      GlobMatch(pattern.substr(0, pattern.size() - 2), name)) {
    return true;
  }
  if (!pattern.empty() && pattern.back() == '.' && name.find('.') == name.npos &&
      GlobMatch(pattern.substr(0, pattern.size() - 1), name)) {
    return true;
  }
  return false;
}

namespace {
// Real host paths all begin with "/", so none lies under this root.
constexpr char kUnreachableRoot[] = "\x01no usable drive";
}  // namespace

DosView::DosView(const ProfileFile& settings, const std::string& host_cwd) {
  for (const auto& [key, value] : settings.Entries("Drives")) {
    if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])) || value.empty()) {
      continue;
    }
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    if (FindDrive(letter) != nullptr) continue;
    std::string root;
    if (!RealPath(value, &root)) {
      // Kept, so that the letter exists, but nothing can be found under it.
      root = value;
      while (root.size() > 1 && root.back() == '/') root.pop_back();
    }
    drives_.push_back(Drive{letter, root, {}});
  }
  // No [Drives] entry at all: C: is the host root. Entries that are all
  // unusable (a typo in the section meant to restrict access) must not open
  // the whole host: C: then has a root that no host path lies under.
  if (drives_.empty()) {
    drives_.push_back(Drive{'C', settings.Entries("Drives").empty() ? "/" : kUnreachableRoot, {}});
  }
  std::sort(drives_.begin(), drives_.end(),
            [](const Drive& a, const Drive& b) { return a.letter < b.letter; });

  current_drive_ = drives_.front().letter;
  std::string cwd;
  if (!RealPath(host_cwd, &cwd)) return;
  const Drive* best = nullptr;
  for (const Drive& drive : drives_) {
    if (IsAtOrBelow(cwd, drive.root) && (best == nullptr || drive.root.size() > best->root.size()))
      best = &drive;
  }
  if (best == nullptr) return;
  current_drive_ = best->letter;
  Drive* drive = FindDrive(best->letter);
  std::string_view rest = std::string_view(cwd).substr(drive->root == "/" ? 0 : drive->root.size());
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty()) drive->current.emplace_back(part);
    rest.remove_prefix(slash == rest.npos ? rest.size() : slash + 1);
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

std::string DosView::HostPath(char letter, const std::vector<std::string>& components) const {
  const Drive* drive = FindDrive(letter);
  std::string path = drive == nullptr ? std::string() : drive->root;
  if (path == "/") path.clear();
  for (const std::string& component : components) {
    path += '/';
    path += component;
  }
  if (path.empty()) return std::string(1, '/');
  return path;
}

bool DosView::IsInside(const std::string& real_path) const {
  for (const Drive& drive : drives_) {
    if (IsAtOrBelow(real_path, drive.root)) return true;
  }
  return false;
}

bool DosView::EntryUsable(const std::string& host_path, const struct stat& link_info) const {
  if (!S_ISLNK(link_info.st_mode)) return true;
  std::string real;
  return RealPath(host_path, &real) && IsInside(real);
}

bool DosView::LookUp(const std::string& dir, const std::string& name, std::string* found) const {
  std::string prefix = dir == "/" ? std::string() : dir;
  struct stat info;
  if (lstat((prefix + "/" + name).c_str(), &info) == 0 && EntryUsable(prefix + "/" + name, info)) {
    *found = name;
    return true;
  }
  UniqueDir handle(opendir(dir.c_str()));
  if (!handle) return false;
  std::vector<std::string> matches;
  while (struct dirent* entry = readdir(handle.get())) {
    std::string_view candidate = entry->d_name;
    if (candidate != name && EqualsIgnoringCase(candidate, name)) matches.emplace_back(candidate);
  }
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    std::string path = prefix + "/" + match;
    if (lstat(path.c_str(), &info) == 0 && EntryUsable(path, info)) {
      *found = match;
      return true;
    }
  }
  return false;
}

bool DosView::Resolve(std::string_view dos_path, bool allow_missing_last, ResolvedPath* out) const {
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
  if (!dos_path.empty() && IsSeparator(dos_path.front())) {
    result.components.clear();
  } else {
    result.components = drive->current;
  }
  result.trailing_separator = !dos_path.empty() && IsSeparator(dos_path.back());

  // Split into names first, so that the last one is known.
  std::vector<std::string_view> names;
  size_t start = 0;
  for (size_t i = 0; i <= dos_path.size(); ++i) {
    if (i == dos_path.size() || IsSeparator(dos_path[i])) {
      if (i > start) names.push_back(dos_path.substr(start, i - start));
      start = i + 1;
    }
  }

  result.exists = true;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    bool last = i + 1 == names.size();
    if (name == ".") continue;
    if (name == "..") {
      if (!result.components.empty()) result.components.pop_back();
      continue;
    }
    std::string dir = HostPath(result.drive, result.components);
    std::string found;
    if (!LookUp(dir, std::string(name), &found)) {
      if (!last || !allow_missing_last) return false;
      result.components.emplace_back(name);
      result.exists = false;
      break;
    }
    result.components.push_back(found);
    if (!last) {
      struct stat info;
      if (stat(HostPath(result.drive, result.components).c_str(), &info) != 0 ||
          !S_ISDIR(info.st_mode)) {
        return false;
      }
    }
  }
  result.host = HostPath(result.drive, result.components);
  if (result.components.empty()) {
    result.parent_host.clear();
  } else {
    std::vector<std::string> parent(result.components.begin(), result.components.end() - 1);
    result.parent_host = HostPath(result.drive, parent);
  }
  if (result.exists && stat(result.host.c_str(), &result.info) != 0) {
    // The root itself (or an entry that vanished) is not there.
    if (!allow_missing_last || result.components.empty()) return false;
    result.exists = false;
  }
  *out = std::move(result);
  return true;
}

bool DosView::SetCurrentDirectory(std::string_view dos_path) {
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  if (dos_path.empty() || HasWildcard(dos_path)) return false;
  ResolvedPath target;
  if (!Resolve(dos_path, false, &target) || !target.IsDirectory()) return false;
  if (access(target.host.c_str(), X_OK) != 0) return false;
  Drive* drive = FindDrive(target.drive);
  drive->current = std::move(target.components);
  current_drive_ = target.drive;
  return true;
}

std::string DosView::GetCurrentDirectory() const {
  std::string text(1, current_drive_);
  text += ":\\";
  const Drive* drive = FindDrive(current_drive_);
  if (drive == nullptr) return text;
  for (size_t i = 0; i < drive->current.size(); ++i) {
    if (i > 0) text += '\\';
    text += drive->current[i];
  }
  return text;
}

}  // namespace quaylink
