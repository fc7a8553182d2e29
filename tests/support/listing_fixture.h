// Fixture of the listing tests: LIST and DIR through the command loop on a
// temporary drive, with the last listing taken apart.
#ifndef QUAYLINK_TESTS_SUPPORT_LISTING_FIXTURE_H_
#define QUAYLINK_TESTS_SUPPORT_LISTING_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/server_fixture.h"

namespace quaylink {

using testing::ServerTest;

class ListingTest : public ServerTest {
 protected:
  // The lines of the last listing: after its clear-screen text, up to the
  // prompt (or to the end, when the program ended in a pause), each with its
  // CR LF. DIR may send several lines in one write, so they are taken from
  // the writes joined.
  struct Listing {
    bool cleared = false;
    std::vector<std::string> lines;
    bool prompted = false;
  };
  Listing LastListing() const {
    const auto& writes = port->writes();
    Listing listing;
    size_t start = writes.size();
    for (size_t i = 3; i < writes.size(); ++i) {
      if (writes[i] == "\f\f") start = i;
    }
    if (start == writes.size()) return listing;
    listing.cleared = true;
    std::string text;
    for (size_t i = start + 1; i < writes.size(); ++i) {
      if (IsPrompt(writes[i])) {
        listing.prompted = true;
        break;
      }
      text += writes[i];
    }
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find("\r\n", at);
      end = end == std::string::npos ? text.size() : end + 2;
      listing.lines.push_back(text.substr(at, end - at));
      at = end;
    }
    return listing;
  }
  static bool IsPrompt(const std::string& write) {
    return write.size() >= 2 && write.front() == '\r' && write.back() == '>';
  }
  // The names column of a DIR listing.
  std::vector<std::string> ListedNames() const {
    std::vector<std::string> names;
    for (const std::string& line : LastListing().lines) {
      std::string name = line.substr(0, 24);
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(name);
    }
    return names;
  }
  // Files and a folder for the pattern tests, two of them hidden by their
  // leading dot.
  void MakePatternFiles() {
    for (const char* name : {"a.txt", "B.TXT", "c.doc", "noext", ".hidden", "ab.txt"}) {
      drive.dir().WriteFile(name, "1234");
    }
    drive.dir().MakeDirectory("sub");
    drive.dir().WriteFile("sub/inner.txt", "1");
    drive.dir().WriteFile("sub/.dot", "1");
  }
  void MakeFiles(int count) {
    for (int i = 0; i < count; ++i) {
      drive.dir().WriteFile("f" + std::to_string(100 + i), "x");
    }
  }
  // Output after the start-up texts, without the echo of the typed line.
  std::string Answer(const std::string& typed) const {
    std::string out = OutputAsDriveC();
    EXPECT_EQ(out.compare(0, typed.size(), typed), 0) << out;
    return out.substr(std::min(out.size(), typed.size()));
  }
};

}  // namespace quaylink

#endif  // QUAYLINK_TESTS_SUPPORT_LISTING_FIXTURE_H_
