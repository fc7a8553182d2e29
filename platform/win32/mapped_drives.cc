/*
 * Turns DOS paths into handles on entries of the mapped folders and keeps the current directories.
 * The constructor opens a root handle per drive and sorts the drives by letter; one whose folder
 * fails stays in the list with an invalid root and a problem text, and later calls test that root.
 * Resolve walks a path through OpenInside into a MappedPlace, and OpenEntry opens that place again
 * with the rights an operation needs. The drive list stays fixed after construction; the current
 * letter and each drive's current names change only there and in SetCurrentDirectory.
 */
#include "platform/win32/mapped_drives.h"

#include <algorithm>
#include <cctype>

#include "platform/code_page.h"
#include "platform/dos_names.h"
#include "platform/win32/win32_file.h"

namespace quaylink::win32 {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The sizes are compared first because std::equal reads as many bytes of `b` as `a` has.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperCase1252(static_cast<uint8_t>(x)) == UpperCase1252(static_cast<uint8_t>(y));
         });
}

// A name NarrowName refuses comes back empty. The constructor then keeps the spelling of the
// settings, and StartInCurrentDirectory leaves the drive at its root.
std::string NarrowOrEmpty(const std::wstring& wide) {
  std::string text;
  if (!NarrowName(wide.data(), wide.size(), &text)) return std::string();
  return text;
}

// The full path of a folder of the settings, as the system spells it.
std::wstring FullPath(const std::wstring& folder) {
  // GetFullPathNameW returns the length without the NUL when the text fits, but the size needed
  // with the NUL when it does not. A path of 300 characters returns 301 for the first buffer of
  // 260, which grows to 302; the second call returns 300 and the text is cut to that. The tries
  // are bounded because a relative folder depends on the process's directory, which can change
  // between calls.
  std::wstring full(MAX_PATH, L'\0');
  for (int tries = 0; tries < 3; ++tries) {
    DWORD length =
        GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return std::wstring();
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length + 1);
  }
  return std::wstring();
}

// Why the folder `path` could not be opened, for the PC's user.
std::string OpenProblem(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
      return "does not exist";
    case ERROR_ACCESS_DENIED:
      return "cannot be opened (access denied)";
    default:
      return "cannot be opened (error " + std::to_string(error) + ")";
  }
}

// The rights a directory must grant to serve as a drive's root or to become a current directory:
// listing it, passing through it and reading its attributes.
constexpr ACCESS_MASK kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

}  // namespace

MappedDrives::MappedDrives(const std::vector<std::pair<std::string, std::string>>& entries) {
  for (const auto& [key, value] : entries) {
    if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0])) || value.empty()) {
      continue;
    }
    // FindDrive compares letters exactly, so they are stored in upper case and "c" and "C" name
    // one drive.
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    // An earlier entry holds its letter even when its folder could not be opened.
    if (FindDrive(letter) != nullptr) continue;
    Drive drive;
    drive.letter = letter;
    // The text of the settings stands in until the full spelling is known, so Mapping and Describe
    // can also show a drive that failed.
    drive.folder = value;
    std::wstring wide, full;
    if (!WideName(value, &wide) || (full = FullPath(wide)).empty()) {
      drive.problem = "does not exist";
      drives_.push_back(std::move(drive));
      continue;
    }
    std::string spelled = NarrowOrEmpty(full);
    if (!spelled.empty()) drive.folder = spelled;
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Sharing delete access
    // lets the host rename the folder while this handle stays open. Unlike the components below
    // it, a root that is itself a link is followed, and FinalPath then tells where it led.
    drive.root =
        UniqueHandle(CreateFileW(full.c_str(), kDirectoryAccess | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!drive.root.valid()) {
      drive.problem = OpenProblem(GetLastError());
    } else if ((AttributesOf(drive.root.get()) & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
               AttributesOf(drive.root.get()) == INVALID_FILE_ATTRIBUTES) {
      // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would take a failed
      // query for a folder; hence the second test.
      drive.problem = "is not a folder";
      drive.root.Reset();
    } else if ((drive.place = FinalPath(drive.root.get())).empty()) {
      // Without its place nothing below it could be checked.
      drive.problem = "cannot be opened (the system does not tell where it lies)";
      drive.root.Reset();
    } else {
      drive.identity = HandleIdentity(drive.root.get());
    }
    drives_.push_back(std::move(drive));
  }
  // With D listed before C, C still comes first. The order decides the default drive, the order of
  // the reports and which letter RootLetter finds first.
  std::sort(drives_.begin(), drives_.end(),
            [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  if (!drives_.empty()) current_drive_ = drives_.front().letter;
  StartInCurrentDirectory();
}

// Looks for the mapped folder that holds the process's directory and turns the rest of the path
// into DOS names. With a root at C:\Retro and the process in C:\Retro\Games\Doom, the names are
// Games and Doom. A return before the drive is chosen below leaves the constructor's default in
// place.
void MappedDrives::StartInCurrentDirectory() {
  UniqueHandle here(CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!here.valid()) return;
  std::wstring place = FinalPath(here.get());
  Drive* best = nullptr;
  for (Drive& drive : drives_) {
    // All candidates hold the same place, so the one with the longest path is the deepest.
    if (drive.root.valid() && PathAtOrBelow(place, drive.place) &&
        (best == nullptr || drive.place.size() > best->place.size())) {
      best = &drive;
    }
  }
  if (best == nullptr) return;
  std::vector<std::string> names;
  std::wstring below = place.substr(best->place.size());
  for (size_t start = 0; start < below.size();) {
    size_t end = below.find(L'\\', start);
    if (end == std::wstring::npos) end = below.size();
    // The rest usually begins with the separator after the root's path, which gives an empty piece
    // to skip.
    if (end > start) {
      std::string name = NarrowOrEmpty(below.substr(start, end - start));
      // A directory whose name the remote user cannot give cannot be
      // current: the drive starts at its root then.
      if (name.empty() || WindowsRefusesName(name)) return;
      names.push_back(std::move(name));
    }
    start = end + 1;
  }
  // Set before the walk: if the walk fails, this drive is still current, at its root.
  current_drive_ = best->letter;
  std::string path(1, best->letter);
  path += ":\\";
  for (const std::string& name : names) path += name + "\\";
  MappedPlace reached;
  if (Resolve(path, false, &reached) && reached.IsDirectory()) best->current = reached.components;
}

const MappedDrives::Drive* MappedDrives::FindDrive(char letter) const {
  for (const Drive& drive : drives_) {
    if (drive.letter == letter) return &drive;
  }
  return nullptr;
}

// Only an empty list counts. A drive whose folder cannot be opened does not stop the server;
// Describe reports it.
std::string MappedDrives::Problem() const {
  if (!drives_.empty()) return std::string();
  return "[Drives] names no drive letter with a folder (a key A to Z, as C=C:\\Retro); without "
         "the section the remote user would reach every drive of the PC";
}

std::string MappedDrives::Mapping() const {
  std::string text;
  for (const Drive& drive : drives_) {
    if (!text.empty()) text += ' ';
    text += std::string(1, drive.letter) + "=" + drive.folder;
  }
  return text;
}

std::vector<DriveReport> MappedDrives::Describe() const {
  std::vector<DriveReport> reports;
  for (const Drive& drive : drives_) {
    DriveReport report;
    report.letter = drive.letter;
    report.directory = drive.folder;
    report.exists = drive.root.valid();
    report.problem = drive.problem;
    if (report.exists) {
      // Writable when the system lets this program add a file there.
      std::wstring wide;
      UniqueHandle probe;
      if (WideName(drive.folder, &wide)) {
        // Opening the directory with FILE_ADD_FILE is the test of the right itself; no file is
        // created.
        probe =
            UniqueHandle(CreateFileW(wide.c_str(), FILE_ADD_FILE | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      }
      DWORD flags = 0;
      // The right to add files does not tell whether the volume is read-only, so its flags are
      // asked too. A failed query counts as not writable.
      report.writable = probe.valid() &&
                        GetVolumeInformationByHandleW(drive.root.get(), nullptr, 0, nullptr,
                                                      nullptr, &flags, nullptr, 0) &&
                        (flags & FILE_READ_ONLY_VOLUME) == 0;
    }
    reports.push_back(std::move(report));
  }
  return reports;
}

// Lets the walk notice that it crossed into another drive's folder. When two letters show the same
// folder, the lower one is returned, as the list is sorted.
char MappedDrives::RootLetter(const FileIdentity& identity, char otherwise) const {
  for (const Drive& drive : drives_) {
    if (drive.identity.SameAs(identity)) return drive.letter;
  }
  return otherwise;
}

OpenOutcome MappedDrives::OpenInside(const Drive& drive, HANDLE dir, const std::wstring& name,
                                     ACCESS_MASK access, ULONG disposition, ULONG options,
                                     UniqueHandle* out) const {
  // FILE_READ_ATTRIBUTES is added to whatever the caller asks for, because the checks below query
  // the opened handle itself.
  OpenOutcome outcome =
      OpenRelative(dir, name, access | FILE_READ_ATTRIBUTES, disposition, options, out);
  if (outcome != OpenOutcome::kOpened) return outcome;
  // Where the root lies now: a folder renamed on the host while the server
  // runs is still the drive.
  DWORD attributes = AttributesOf(out->get());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      !PathAtOrBelow(FinalPath(out->get()), FinalPath(drive.root.get()))) {
    out->Reset();
    return OpenOutcome::kFailed;
  }
  return OpenOutcome::kOpened;
}

// Splits the path into names, then walks them with a stack of open directories on which ".." pops.
// With \Games current, "Doom\..\Saves" becomes Games, Doom, "..", Saves and ends at Games\Saves;
// Doom must exist although it is left again. `out` is written only on success.
bool MappedDrives::Resolve(std::string_view dos_path, bool allow_missing_last,
                           MappedPlace* out) const {
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  MappedPlace result;
  result.drive = current_drive_;
  if (dos_path.size() >= 2 && dos_path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(dos_path[0]))) {
    result.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_path[0])));
    dos_path.remove_prefix(2);
  }
  const Drive* drive = FindDrive(result.drive);
  if (drive == nullptr || !drive->root.valid()) return false;
  result.trailing_separator = !dos_path.empty() && IsSeparator(dos_path.back());

  std::vector<std::string> names;
  // Without a leading separator the drive's own current names come first, so "D:" alone means D's
  // current directory whichever drive is current.
  if (dos_path.empty() || !IsSeparator(dos_path.front())) names = drive->current;
  size_t start = 0;
  // Runs one step past the end so that a last name without a separator after it is also taken.
  for (size_t i = 0; i <= dos_path.size(); ++i) {
    if (i == dos_path.size() || IsSeparator(dos_path[i])) {
      if (i > start) names.emplace_back(dos_path.substr(start, i - start));
      start = i + 1;
    }
  }

  // One directory or file entered so far. Its handle stays open, so ".." returns to a directory
  // already checked without looking it up again. `holder` is the letter of the nearest drive root
  // at or above it.
  struct Level {
    std::string stored;
    std::wstring wide;
    UniqueHandle handle;
    char holder;
  };
  std::vector<Level> levels;
  auto top = [&]() { return levels.empty() ? drive->root.get() : levels.back().handle.get(); };
  auto holder = [&]() { return levels.empty() ? drive->letter : levels.back().holder; };
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    // Judged by position in the names, not by depth: in "NEW\." the last name is ".", so a missing
    // NEW fails even with `allow_missing_last`.
    bool last = i + 1 == names.size();
    if (name == ".") continue;
    if (name == "..") {
      if (!levels.empty()) levels.pop_back();
      continue;
    }
    std::wstring wide;
    if (WindowsRefusesName(name) || !WideName(name, &wide)) return false;
    UniqueHandle next;
    // Access 0 leaves just the attribute right OpenInside adds; the rights for the real work are
    // asked for later, in OpenEntry.
    if (OpenInside(*drive, top(), wide, 0, FILE_OPEN, 0, &next) != OpenOutcome::kOpened) {
      // Absent, or what is there counts as absent.
      if (!last || !allow_missing_last) return false;
      for (const Level& level : levels) result.components.push_back(level.stored);
      result.components.push_back(name);
      result.exists = false;
      // A duplicate, since the top may be the drive's own root, which has to stay with the drive,
      // and the levels close their handles on return.
      result.parent = DuplicateOf(top());
      result.parent_holder = holder();
      result.name = std::move(wide);
      if (!result.parent.valid()) return false;
      *out = std::move(result);
      return true;
    }
    DWORD attributes = AttributesOf(next.get());
    bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!last && !directory) return false;
    std::string stored = StoredName(next.get());
    // The stored spelling replaces the given one only when they differ in case alone. If an 8.3
    // alias such as PROGRA~1 leads to another stored name, the alias is kept.
    if (!SameIgnoringCase(stored, name)) stored = name;
    // Only a directory can be a drive's root, so a file takes the holder of its directory.
    char held_by = directory ? RootLetter(HandleIdentity(next.get()), holder()) : holder();
    levels.push_back(Level{std::move(stored), std::move(wide), std::move(next), held_by});
  }

  result.exists = true;
  for (const Level& level : levels) result.components.push_back(level.stored);
  // Reached for "\" and also for paths that come back to the root, such as "\Games\..".
  if (levels.empty()) {
    result.parent = drive->root.Duplicate();
    result.target = drive->root.Duplicate();
    result.parent_holder = result.target_holder = drive->letter;
  } else {
    Level& entry = levels.back();
    result.name = entry.wide;
    result.target_holder = entry.holder;
    result.target = std::move(entry.handle);
    if (levels.size() >= 2) {
      result.parent = std::move(levels[levels.size() - 2].handle);
      result.parent_holder = levels[levels.size() - 2].holder;
    } else {
      result.parent = drive->root.Duplicate();
      result.parent_holder = drive->letter;
    }
  }
  // Duplicating a root handle can fail, and a place without both handles is of no use to the
  // callers.
  if (!result.parent.valid() || !result.target.valid()) return false;
  result.attributes = AttributesOf(result.target.get());
  result.identity = HandleIdentity(result.target.get());
  *out = std::move(result);
  return true;
}

OpenOutcome MappedDrives::OpenEntry(const MappedPlace& place, ACCESS_MASK access, ULONG disposition,
                                    ULONG options, UniqueHandle* out) const {
  const Drive* drive = FindDrive(place.drive);
  if (drive == nullptr || !drive->root.valid()) return OpenOutcome::kFailed;
  // A root has no name to open in a parent. The caller gets a duplicate of the root handle, and
  // `access`, `disposition` and `options` play no part.
  if (place.AtRoot()) {
    *out = drive->root.Duplicate();
    return out->valid() ? OpenOutcome::kOpened : OpenOutcome::kFailed;
  }
  OpenOutcome outcome =
      OpenInside(*drive, place.parent.get(), place.name, access, disposition, options, out);
  // The name may have passed to another file since the walk, so the identities are compared. An
  // absent place has none to compare.
  if (outcome == OpenOutcome::kOpened && place.exists &&
      !HandleIdentity(out->get()).SameAs(place.identity)) {
    out->Reset();
    return OpenOutcome::kFailed;
  }
  return outcome;
}

bool MappedDrives::SetCurrentDirectory(std::string_view dos_path) {
  dos_path = dos_path.substr(0, dos_path.find('\0'));
  if (dos_path.empty() || HasWildcard(dos_path)) return false;
  MappedPlace target;
  if (!Resolve(dos_path, false, &target) || !target.IsDirectory()) return false;
  UniqueHandle listed;
  // Being a directory is not enough: one that this program may not list is refused here, before
  // any state changes.
  if (OpenEntry(target, kDirectoryAccess, FILE_OPEN, FILE_DIRECTORY_FILE, &listed) !=
      OpenOutcome::kOpened) {
    return false;
  }
  for (Drive& drive : drives_) {
    // Letters are unique, so the names are moved out of `target` at most once.
    if (drive.letter == target.drive) drive.current = std::move(target.components);
  }
  current_drive_ = target.drive;
  return true;
}

std::string MappedDrives::GetCurrentDirectory() const {
  const Drive* drive = FindDrive(current_drive_);
  return DosPathText(current_drive_,
                     drive == nullptr ? std::vector<std::string>{} : drive->current);
}

std::vector<FileIdentity> MappedDrives::CurrentDirectoryHolders() const {
  std::vector<FileIdentity> holders;
  for (const Drive& drive : drives_) {
    std::string path(1, drive.letter);
    path += ":\\";
    for (const std::string& name : drive.current) {
      path += name + "\\";
      MappedPlace reached;
      if (Resolve(path, false, &reached)) holders.push_back(reached.identity);
    }
  }
  return holders;
}

bool MappedDrives::FreeSpace(uint64_t* bytes) const {
  MappedPlace here;
  // The letter with a bare colon resolves to that drive's current directory, which may lie on
  // another volume than the root.
  if (!Resolve(std::string(1, current_drive_) + ":", false, &here)) return false;
  std::wstring place = FinalPath(here.target.get());
  ULARGE_INTEGER available;
  if (place.empty() || !GetDiskFreeSpaceExW(place.c_str(), &available, nullptr, nullptr)) {
    return false;
  }
  *bytes = available.QuadPart;
  return true;
}

// A directory whose place is unknown counts as holding a root, so the caller refuses to move it.
// The roots' places are asked for anew, as a folder may have been renamed since the start.
bool MappedDrives::HoldsRoot(HANDLE dir) const {
  std::wstring place = FinalPath(dir);
  return place.empty() || std::any_of(drives_.begin(), drives_.end(), [&](const Drive& drive) {
           return drive.root.valid() && PathAtOrBelow(FinalPath(drive.root.get()), place);
         });
}

// With C on C:\Retro and D on C:\Retro\Games, "C:\Games" gives "CD", because its directory belongs
// to C and it is D's root, while "C:\Games\A.TXT" gives "D". For a missing last name only its
// directory counts, and a path that does not resolve gives an empty string.
std::string MappedDrives::DrivesHolding(std::string_view dos_path) const {
  MappedPlace place;
  if (!Resolve(dos_path, true, &place)) return std::string();
  std::string letters(1, place.parent_holder);
  if (place.exists && place.target_holder != place.parent_holder) {
    letters.push_back(place.target_holder);
  }
  return letters;
}

}  // namespace quaylink::win32
