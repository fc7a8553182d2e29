/*
 * Checks the settings reader by parsing short profiles held in memory and comparing what the
 * lookups return with literal values. One table covers single lookups through Find; separate tests
 * cover the length limit, the listings from Entries and Layout, and hostile or absent input.
 * Nothing is shared between tests, so each can change alone.
 */
#include "platform/posix/profile_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quaylink {
namespace {

// An expected nullopt means the lookup misses, while an empty string means the key is there with
// no value. The content ends at its first NUL, so a profile holding NUL bytes cannot be a row
// here.
struct ProfileCase {
  const char* content;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

TEST(ProfileFile, FindsValuesByTheProfileRules) {
  const ProfileCase cases[] = {
      {"[Comport]\nPort=3\n", "Comport", "Port", "3"},
      {"[COMPORT]\nport=3\n", "Comport", "Port", "3"},
      {"  [ Comport ]  \n  Port  =  3  \n", "Comport", "Port", "3"},
      {"[Comport]\r\nPort=3\r\nSpeed=9600\r\n", "Comport", "Speed", "9600"},
      {"[Comport]\nParity=\"E\"\n", "Comport", "Parity", "E"},
      {"[Comport]\nParity='E'\n", "Comport", "Parity", "E"},
      {"[Comport]\nParity=\" E \"\n", "Comport", "Parity", " E "},
      {"[Comport]\nParity=\"E'\n", "Comport", "Parity", "\"E'"},
      {"[Comport]\nParity=\"\n", "Comport", "Parity", "\""},
      {"[Comport]\nPort=\n", "Comport", "Port", ""},
      {"[Comport]\nPort=1\nPort=2\n", "Comport", "Port", "1"},
      {"[Comport]\nPort=1\n[Comport]\nPort=2\nSpeed=9600\n", "Comport", "Speed", std::nullopt},
      {"[Comport]\n;Port=1\n  ; Port=2\nPort=3\n", "Comport", "Port", "3"},
      {"[Comport]\nPort=1 ; not a comment\n", "Comport", "Port", "1 ; not a comment"},
      {"[Comport]\nPort\nPort=4\n", "Comport", "Port", "4"},
      {"Port=1\n[Comport]\n", "Comport", "Port", std::nullopt},
      {"[General]\nPort=1\n", "Comport", "Port", std::nullopt},
      {"[Comport]\nPort=1", "Comport", "Port", "1"},
      {"\xEF\xBB\xBF[Comport]\nPort=5\n", "Comport", "Port", "5"},
      {"[Comport]\nPort=a=b\n", "Comport", "Port", "a=b"},
      {"", "Comport", "Port", std::nullopt},
  };
  for (const ProfileCase& c : cases) {
    ProfileFile profile = ProfileFile::Parse(c.content);
    // The content is printed on failure because the rows have no names.
    EXPECT_EQ(profile.Find(c.section, c.key), c.expected) << c.content;
  }
}

TEST(ProfileFile, CutsValuesTo1023Bytes) {
  std::string long_value(5000, 'x');
  // The joined text is a temporary that is gone after this statement, so the lookup below also
  // relies on the profile owning its strings.
  ProfileFile profile = ProfileFile::Parse("[General]\nInitialdirectory=" + long_value + "\n");
  EXPECT_EQ(profile.Find("General", "Initialdirectory"), std::string(1023, 'x'));
}

TEST(ProfileFile, ListsTheEntriesOfTheFirstSection) {
  ProfileFile profile = ProfileFile::Parse("[drives]\nC = /srv\nd='/tmp'\n[Drives]\nE=/x\n");
  auto entries = profile.Entries("Drives");
  // Stops the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], std::make_pair(std::string("C"), std::string("/srv")));
  EXPECT_EQ(entries[1], std::make_pair(std::string("d"), std::string("/tmp")));
}

// Every section as written, a second one of a name included, for --check.
TEST(ProfileFile, LayoutListsEverySectionAndItsKeys) {
  ProfileFile profile =
      ProfileFile::Parse("[drives]\nC = /srv\n; note\n[Drive]\nD=/x\nnot a key\n[Drives]\nE=/x\n");
  using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;
  EXPECT_EQ(profile.Layout(), (Layout{{"drives", {"C"}}, {"Drive", {"D"}}, {"Drives", {"E"}}}));
  EXPECT_TRUE(ProfileFile().Layout().empty());
}

TEST(ProfileFile, BinaryJunkReadsWithoutHarm) {
  std::string junk;
  // 7919 is odd, so every 256 steps give each byte value once, line ends, brackets and NUL
  // included.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 256);
  // The leading line feed ends whatever line the junk left open. The explicit length of 19 keeps
  // the bytes from the NUL on.
  junk += std::string("\n[Comport]\nPort=\0x\n", 19);
  ProfileFile profile = ProfileFile::Parse(junk);
  EXPECT_EQ(profile.Find("Comport", "Port"), std::string("\0x", 2));
  EXPECT_EQ(ProfileFile::Load("/nonexistent/QUAYLINK.INI").Find("Comport", "Port"), std::nullopt);
  EXPECT_EQ(ProfileFile::Load("/dev/null").Find("Comport", "Port"), std::nullopt);
}

}  // namespace
}  // namespace quaylink
