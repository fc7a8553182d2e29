/*
 * Tests the two parts of the unit lookup that need no installed systemd: mapping a settings path
 * to a unit name, and merging unit files with drop-ins. Both tests walk a table of cases. The
 * second writes each case's files into temporary directories and lets ReadUnitUser read them back
 * from disk.
 */
#include "app/serving_user.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using ::quaylink::testing::TempDir;

// The refused paths cover no instance directory, one level too many, ".." in place of a name, and
// other roots.
TEST(ServingUser, OnlyAUnitsOwnSettingsPathNamesTheUnit) {
  struct Case {
    const char* path;
    const char* unit;
  } cases[] = {
      {"/etc/quaylink/ttyUSB0/QUAYLINK.INI", "quaylink@ttyUSB0.service"},
      {"/etc/quaylink/ttyS0/QUAYLINK.INI", "quaylink@ttyS0.service"},
      {"/etc/quaylink/QUAYLINK.INI", ""},
      {"/etc/quaylink/a/b/QUAYLINK.INI", ""},
      {"/etc/quaylink/../QUAYLINK.INI", ""},
      {"/home/me/.config/QUAYLINK.INI", ""},
      {"/etc/QUAYLINK.INI", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitOfSettings(c.path), c.unit) << c.path;
}

// The unit's own file, its template, and drop-ins of both names from two
// directories: User= and WorkingDirectory= as systemd would put them together.
TEST(ServingUser, UnitFilesAndDropInsInSystemdsOrder) {
  // This directory is passed first below, which makes its files the more important ones.
  TempDir etc;
  TempDir lib;
  const std::string unit = "quaylink@ttyUSB0.service";
  // Files are pairs of a path below the case's folder and a text. In the case with an empty User=,
  // the name goes from "quaylink" to "other" (10-user.conf), then to empty (20-user.conf), which
  // ends as "root"; 30-dir.conf then replaces the directory, with the blanks around its key and
  // value trimmed.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> etc_files, lib_files;
    const char* user;
    bool root;
    const char* directory;
  } cases[] = {
      {"no unit file at all", {}, {}, "root", true, ""},
      {"the template as shipped",
       {},
       {{"quaylink@.service", "[Service]\nUser=quaylink\nWorkingDirectory=/var/lib/quaylink\n"}},
       "quaylink",
       false,
       "/var/lib/quaylink"},
      {"User= outside [Service] does not count",
       {},
       {{"quaylink@.service", "[Unit]\nUser=quaylink\n[Install]\nUser=x\n"}},
       "root",
       true,
       ""},
      {"the instance's own file wins over the template",
       {},
       {{"quaylink@.service", "[Service]\nUser=quaylink\n"}, {unit, "[Service]\nUser=0\n"}},
       "0",
       true,
       ""},
      {"a file in the more important directory wins",
       {{"quaylink@.service", "[Service]\nUser=admin\n"}},
       {{"quaylink@.service", "[Service]\nUser=quaylink\n"}},
       "admin",
       false,
       ""},
      {"drop-ins in file-name order, an empty User= resetting",
       {{"quaylink@.service.d/20-user.conf", "[Service]\nUser=\n"},
        {unit + ".d/30-dir.conf", "[Service]\n WorkingDirectory = /srv/retro \n"}},
       {{"quaylink@.service", "[Service]\nUser=quaylink\nWorkingDirectory=/var/lib/quaylink\n"},
        {"quaylink@.service.d/10-user.conf", "[Service]\nUser=other\n"}},
       "root",
       true,
       "/srv/retro"},
      {"a drop-in hides the one of the same name further down",
       {{"quaylink@.service.d/10-user.conf", "[Service]\nUser=mine\n"},
        {"quaylink@.service.d/notes.txt", "[Service]\nUser=root\n"}},
       {{"quaylink@.service", "[Service]\nUser=quaylink\n"},
        {"quaylink@.service.d/10-user.conf", "[Service]\nUser=root\n"}},
       "mine",
       false,
       ""},
  };
  int number = 0;
  for (const Case& c : cases) {
    // Each case in folders of its own below the two.
    const std::string sub = "case" + std::to_string(++number);
    // Pointers are paired here, so one loop body fills both directories without copying the case's
    // files.
    for (auto [dir, files] : {std::pair{&etc, &c.etc_files}, std::pair{&lib, &c.lib_files}}) {
      dir->MakeDirectory(sub);
      for (const auto& [name, text] : *files) {
        // Drop-in names contain a folder of their own, such as "quaylink@.service.d", which has to
        // exist before the file is written.
        std::filesystem::create_directories(
            std::filesystem::path(dir->Path(sub + "/" + name)).parent_path());
        dir->WriteFile(sub + "/" + name, text);
      }
    }
    ServingUser user;
    // A leftover value shows that ReadUnitUser clears the old directory even when no file sets
    // one.
    user.working_directory = "/stale";
    // The "nowhere" directory is never created: a missing entry in the middle of the list must not
    // stop the search.
    ReadUnitUser({etc.Path(sub), lib.Path(sub + "/nowhere"), lib.Path(sub)}, unit, &user);
    EXPECT_EQ(user.unit, unit) << c.name;
    EXPECT_EQ(user.name, c.user) << c.name;
    EXPECT_EQ(user.root, c.root) << c.name;
    EXPECT_EQ(user.working_directory, c.directory) << c.name;
  }
}

}  // namespace
}  // namespace quaylink
