/*
 * Checks DIR on files whose times, sizes and permissions are set up beforehand, partly through
 * POSIX calls. Each test prepares the drive, runs command lines ending in CR and reads back what
 * the port was sent, either as the last listing or as raw output. Expected times follow from the
 * local time set on each file, with odd seconds lowered to the 2-second step.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/listing_fixture.h"

namespace quaylink {
namespace {

using testing::SetLocalTime;

// wine's search finds nothing for this pattern.
TEST_F(ListingTest, DirPatternOfWildcardsOnly) {
  MakePatternFiles();
  // Two ? ask for at least two characters, which each expected name has.
  Run("dir *?*?\r");
  Listing listing = LastListing();
  EXPECT_TRUE(listing.cleared);
  EXPECT_TRUE(listing.prompted);
  EXPECT_EQ(ListedNames(),
            (std::vector<std::string>{"a.txt", "ab.txt", "B.TXT", "c.doc", "noext", "sub"}));
}

TEST_F(ListingTest, DirEntryLinesOnTheWire) {
  drive.dir().WriteFile("report.txt", std::string(1234, 'r'));
  drive.dir().MakeDirectory("sub");
  SetLocalTime(drive.dir().Path("report.txt"), 1999, 1, 16, 15, 7, 9);
  SetLocalTime(drive.dir().Path("sub"), 1999, 1, 16, 0, 0, 1);  // midnight to the 2 s step
  Run("dir\r");
  Listing listing = LastListing();
  ASSERT_EQ(listing.lines.size(), 2u);
  // Name, time and size fill 24 bytes each before the CR LF; 15:07:09 shows as 3:07:08 pm.
  EXPECT_EQ(listing.lines[0],
            "report.txt              1/16/99 3:07:08 pm      1234                    \r\n");
  EXPECT_EQ(listing.lines[1], "sub                     1/16/99                 [dir]\r\n");
  EXPECT_TRUE(listing.prompted);
}

TEST_F(ListingTest, DirOddFiles) {
  drive.dir().WriteFile("old", "");
  SetLocalTime(drive.dir().Path("old"), 1970, 1, 2, 10, 0, 3);
  drive.dir().WriteFile("future", "");
  SetLocalTime(drive.dir().Path("future"), 2200, 3, 4, 5, 6, 7);
  drive.dir().WriteFile("sparse", "");
  // Gives the file a size of 5 * 2^30 = 5368709120 bytes without writing any data.
  ASSERT_EQ(truncate(drive.dir().Path("sparse").c_str(), off_t{5} << 30), 0);
  SetLocalTime(drive.dir().Path("sparse"), 2000, 2, 29, 12, 0, 0);
  drive.dir().MakeDirectory("locked");
  chmod(drive.dir().Path("locked").c_str(), 0);

  Run("dir\rdir locked\\*.*\r");
  // The second DIR searched the unreadable directory: nothing listed.
  Listing second = LastListing();
  EXPECT_TRUE(second.lines.empty());
  EXPECT_TRUE(second.prompted);

  // Every line sent, with its CR LF (DIR sends several in one write), the
  // clear-screen text before the first one left out.
  std::vector<std::string> lines;
  std::string output = port->Output();
  for (size_t at = 0, end; at < output.size(); at = end) {
    end = output.find("\r\n", at);
    end = end == std::string::npos ? output.size() : end + 2;
    std::string line = output.substr(at, end - at);
    // For text made only of form feeds find_first_not_of returns npos; std::min turns that into
    // the line's size, so substr yields an empty string instead of throwing.
    lines.push_back(line.substr(std::min(line.size(), line.find_first_not_of('\f'))));
  }
  auto line_of = [&](const std::string& name) {
    for (const std::string& l : lines) {
      if (l.compare(0, name.size() + 1, name + " ") == 0) return l.substr(24);
    }
    return std::string("(missing)");
  };
  auto col = [](const std::string& text) { return text + std::string(24 - text.size(), ' '); };
  EXPECT_EQ(line_of("old"), col("1/2/70 10:00:02 am") + col("0") + "\r\n");
  EXPECT_EQ(line_of("future"), col("3/4/00 5:06:06 am") + col("0") + "\r\n");
  EXPECT_EQ(line_of("sparse"), col("2/29/00 12:00:00 pm") + col("5368709120") + "\r\n");
  // No time was set for this directory, so its date column is skipped.
  EXPECT_EQ(line_of("locked").substr(24), "[dir]\r\n");
}

}  // namespace
}  // namespace quaylink
