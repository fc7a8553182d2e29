/*
 * Turns the text of an INI file into an ordered list of sections with their key and value pairs,
 * and answers lookups in it. Load reads a limited amount of the file and hands it to Parse; a file
 * that cannot be opened gives an empty profile, not an error. Find and Entries both go through
 * FindSection, so of several sections with one name only the first is seen, while Layout lists
 * them all.
 */
#include "platform/posix/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/code_page.h"

namespace quaylink {
namespace {

constexpr size_t kMaxProfileFileBytes = 16u << 20;

// Counting "\r" as blank lets Trim remove the end of CR LF lines, which Parse splits at "\n" only.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Trims first and removes one pair of matching quotes after that, so blanks inside quotes survive.
// The length test keeps a lone quote from counting as both ends.
std::string ValueText(std::string_view raw) {
  std::string_view value = Trim(raw);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.size() > kMaxProfileValue) value = value.substr(0, kMaxProfileValue);
  return std::string(value);
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperCase1252(static_cast<uint8_t>(a[i])) != UpperCase1252(static_cast<uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

ProfileFile ProfileFile::Load(const std::string& path) {
  if (path.empty()) return ProfileFile();
  // O_NONBLOCK keeps the open from waiting on a pipe; fstat then lets only a regular file be read.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ProfileFile();
  std::string content;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[65536];
    // Tested before each read, so the content can pass the limit by less than one buffer.
    while (content.size() < kMaxProfileFileBytes) {
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      content.append(buffer, static_cast<size_t>(got));
    }
  }
  close(fd);
  return Parse(content);
}

ProfileFile ProfileFile::Parse(std::string_view content) {
  ProfileFile profile;
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  Section* current = nullptr;
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      // Without a closing bracket the rest of the line is the name.
      std::string_view name =
          line.substr(1, close == std::string_view::npos ? line.npos : close - 1);
      profile.sections_.push_back(Section{std::string(Trim(name)), {}});
      // Taken anew after each push_back, which may move the sections and leave the old pointer
      // dangling.
      current = &profile.sections_.back();
      continue;
    }
    size_t equals = line.find('=');
    // Lines before the first section and lines without "=" are skipped.
    if (current == nullptr || equals == std::string_view::npos) continue;
    current->entries.emplace_back(std::string(Trim(line.substr(0, equals))),
                                  ValueText(line.substr(equals + 1)));
  }
  return profile;
}

const ProfileFile::Section* ProfileFile::FindSection(std::string_view section) const {
  std::string_view wanted = Trim(section);
  for (const Section& candidate : sections_) {
    if (EqualsIgnoringCase(candidate.name, wanted)) return &candidate;
  }
  return nullptr;
}

std::optional<std::string> ProfileFile::Find(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  std::string_view wanted = Trim(key);
  // The first of several equal keys wins, and an empty value is still a find, unlike nullopt.
  for (const auto& [name, value] : found->entries) {
    if (EqualsIgnoringCase(name, wanted)) return value;
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> ProfileFile::Entries(
    std::string_view section) const {
  const Section* found = FindSection(section);
  if (found == nullptr) return {};
  return found->entries;
}

std::vector<std::pair<std::string, std::vector<std::string>>> ProfileFile::Layout() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> layout;
  for (const Section& section : sections_) {
    std::vector<std::string> keys;
    for (const auto& entry : section.entries) keys.push_back(entry.first);
    layout.emplace_back(section.name, std::move(keys));
  }
  return layout;
}

}  // namespace quaylink
