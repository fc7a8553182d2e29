/*
 * Refuses changes to files on drives the settings mark read-only and passes permitted ones to the
 * wrapped platform. The constructor turns the settings into one flag for all drives and 26 letter
 * bits; they are read only there, so a later change of the settings does not reach an existing
 * object. Each changing call first asks Protected, which judges a name by its drive letter and
 * then by the drives the platform finds holding it.
 */
#include "app/readonly_drives.h"

#include <algorithm>
#include <optional>

#include "app/settings.h"

namespace quaylink {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// Takes ASCII letters only, whatever the locale; 0 stands for no letter, and this keeps the index
// in IsReadOnly within 0-25.
char UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c;
  return 0;
}

}  // namespace

char DriveOfName(const std::string& name, const std::string& current_directory, NameRules rules) {
  // The prefix decides alone: "1:x" gives 0 and does not fall back to the current drive.
  if (name.size() >= 2 && name[1] == ':') return UpperLetter(name[0]);
  if (rules == NameRules::kWindows && name.size() >= 2 && IsSeparator(name[0]) &&
      IsSeparator(name[1])) {
    return 0;
  }
  // Windows passes a name such as "\??\D:\x" on as a path of the system's
  // own, on whatever drive it names; no file name holds "?" or "*".
  if (rules == NameRules::kWindows && name.find_first_of("?*") != std::string::npos) return 0;
  if (current_directory.size() >= 2 && current_directory[1] == ':') {
    return UpperLetter(current_directory[0]);
  }
  return 0;
}

bool ReadOnlyValue(const std::string& value, std::string* reading) {
  std::string said;
  bool read_only = true;
  if (value.empty()) {
    said = "empty: writable";
    read_only = false;
  } else if (std::optional<int32_t> number = ConvertInteger(value)) {
    read_only = *number != 0;
    said = "the number " + std::to_string(*number) + (read_only ? ": read-only" : ": writable");
  } else {
    said = "not a number: read-only (only empty or 0 leaves a drive writable)";
  }
  if (reading != nullptr) *reading = said;
  return read_only;
}

ReadOnlyDrives::ReadOnlyDrives(Platform& target, NameRules rules)
    : ForwardingPlatform(target), rules_(rules) {
  all_ = ReadOnlyValue(
      target.GetProfileString(kReadonlyAllSetting.section, kReadonlyAllSetting.key, ""));
  // Bit 0 is A and bit 25 is Z: i = 3 reads the key "D" into bit 3.
  for (int i = 0; i < 26; ++i) {
    std::string key(1, static_cast<char>('A' + i));
    letters_[static_cast<size_t>(i)] =
        ReadOnlyValue(target.GetProfileString(kReadonlyLetterSetting.section, key, ""));
  }
}

bool ReadOnlyDrives::IsReadOnly(char letter) const {
  // The setting for all drives wins over a letter's own: with All=1 and C=0, C is still read-only.
  if (all_) return true;
  char upper = UpperLetter(letter);
  if (upper == 0) return letters_.any();
  return letters_[static_cast<size_t>(upper - 'A')];
}

bool ReadOnlyDrives::Protected(const std::string& name) {
  // With nothing read-only, the platform is asked neither for the current directory nor for the
  // drives holding the name.
  if (!AnyReadOnly()) return false;
  if (IsReadOnly(DriveOfName(name, target_.GetCurrentDirectory(), rules_))) return true;
  // A link, or a drive mapped inside another's root, may lead from a
  // writable letter onto a read-only drive's files.
  std::string letters = target_.DrivesHolding(name);
  return std::any_of(letters.begin(), letters.end(),
                     [this](char letter) { return IsReadOnly(letter); });
}

bool ReadOnlyDrives::DeleteFile(const std::string& name) {
  return !Protected(name) && target_.DeleteFile(name);
}

bool ReadOnlyDrives::MoveFile(const std::string& old_name, const std::string& new_name) {
  // Moving a file off a read-only drive changes that drive too.
  return !Protected(old_name) && !Protected(new_name) && target_.MoveFile(old_name, new_name);
}

std::unique_ptr<File> ReadOnlyDrives::CreateForWriting(const std::string& name) {
  // Refused before the target is called, so an existing file keeps its contents and no new one
  // appears.
  if (Protected(name)) return nullptr;
  return target_.CreateForWriting(name);
}

std::unique_ptr<File> ReadOnlyDrives::OpenForAppending(const std::string& name) {
  if (Protected(name)) return nullptr;
  return target_.OpenForAppending(name);
}

bool ReadOnlyDrives::SetLastWriteTime(const std::string& name, int64_t seconds) {
  return !Protected(name) && target_.SetLastWriteTime(name, seconds);
}

}  // namespace quaylink
