/*
 * Judges a receiver by comparing two snapshots of both drives, taken before and after it ran.
 * Paths start with the drive's folder, the form in which a place names its host directory, so a
 * prefix test tells whether a change lies in the current directory. The first deviation aborts
 * through QUAYLINK_FUZZ_CHECK.
 */
#include "fuzz/receiver_oracle.h"

#include <string>
#include <string_view>
#include <utility>

namespace quaylink::fuzzing {

namespace {

bool NameASenderMayGive(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Without the cast, a signed char from 0x80 up would be negative and pass for a control byte.
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127 || c == '/') return false;
  }
  return true;
}

}  // namespace

const ReceiverPlace& ReceiverPlaceFor(uint8_t pick) {
  static const ReceiverPlace kPlaces[] = {
      {"C:\\", "c"}, {"C:\\sub", "c/sub"}, {"C:\\sub\\deeper", "c/sub/deeper"}, {"D:\\", "d"}};
  return kPlaces[pick % 4];
}

Snapshot BothDrives(const FuzzTree& tree) {
  Snapshot both;
  for (const auto& [prefix, root] :
       {std::pair<std::string, std::string>{"c", tree.drive_c()}, {"d", tree.drive_d()}}) {
    // TakeSnapshot lists what is below a root, so the root gets a constant entry, equal in both
    // snapshots.
    both.emplace(prefix, EntryState{0040000, 0, 0, ""});
    for (auto& [path, entry] : TakeSnapshot(root)) both.emplace(prefix + "/" + path, entry);
  }
  return both;
}

void CheckOnlyReceivedFilesChanged(const Snapshot& before, const Snapshot& after,
                                   const ReceiverPlace& place, const char* who) {
  const std::string directory = std::string(place.host) + "/";
  for (const auto& [path, entry] : before) {
    QUAYLINK_FUZZ_CHECK(after.count(path) == 1, std::string(who) + " removed " + path);
  }
  for (const auto& [path, entry] : after) {
    auto old = before.find(path);
    if (old != before.end() && old->second == entry) continue;
    // The current directory itself changes when a file appears in it.
    if (path + "/" == directory && (entry.mode & 0170000) == 0040000) continue;
    // The prefix is tested first, as substr throws when the path is shorter. For c/sub,
    // "c/sub/a/b" leaves "a/b", refused for its slash.
    bool here = path.rfind(directory, 0) == 0 &&
                NameASenderMayGive(std::string_view(path).substr(directory.size()));
    QUAYLINK_FUZZ_CHECK(here, std::string(who) + " changed " + path + " outside " + place.dos);
    QUAYLINK_FUZZ_CHECK((entry.mode & 0170000) == 0100000, "not a regular file: " + path);
  }
}

}  // namespace quaylink::fuzzing
