// The settings file, read the way the Windows profile reader reads it.
//
// Section and key names match without regard to case (code page 1252); blanks
// and tabs around names and values are ignored; a value in matching single or
// double quotes loses them; the first section of a name, and in it the first
// key of a name, wins; lines whose first non-blank byte is ";" are comments;
// lines end with LF or CR LF; a value is cut to 1023 bytes. Any content, binary
// junk included, reads without failing: what does not look like a section or a
// key line is passed over.
#ifndef QUAYLINK_PLATFORM_POSIX_PROFILE_FILE_H_
#define QUAYLINK_PLATFORM_POSIX_PROFILE_FILE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quaylink {

inline constexpr size_t kMaxProfileValue = 1023;

class ProfileFile {
 public:
  // An empty profile: every lookup misses.
  ProfileFile() = default;

  // Reads the file at `path`; a missing, unreadable or non-regular file gives
  // the empty profile. At most 16 MiB are read.
  static ProfileFile Load(const std::string& path);
  // The profile held by `content`.
  static ProfileFile Parse(std::string_view content);

  // The value of `key` in `section`, or nothing when either is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // Every key line of the first section named `section`, in file order
  // (names trimmed, values as Find gives them).
  std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;
  // Every section in file order (a name given twice twice), each with the
  // names of its key lines.
  std::vector<std::pair<std::string, std::vector<std::string>>> Layout() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  const Section* FindSection(std::string_view section) const;

  std::vector<Section> sections_;
};

// True when `a` and `b` are equal when upper-cased in code page 1252.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_PROFILE_FILE_H_
