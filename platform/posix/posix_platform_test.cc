/*
 * Runs the POSIX platform against real temporary directories and checks what reaches the disk as
 * well as what the calls return. The fixture holds one tree with two drive roots and a directory
 * beyond them; a test fills the tree, writes a settings file, creates the platform from it and
 * then works with DOS names. The platform reads the process's working directory when it is
 * created, so tests that depend on it change directory first and change back afterwards. Files
 * outside the roots carry known contents, which lets a test tell a leak from an ordinary failure.
 */
#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using ::quaylink::testing::TempDir;

// Two drives over a temporary tree: C: is tree/c, D: is tree/d; tree/outside
// lies beyond both.
class PosixPlatformTest : public ::testing::Test {
 protected:
  PosixPlatformTest() {
    tree.MakeDirectory("c");
    tree.MakeDirectory("d");
    tree.MakeDirectory("outside");
    tree.WriteFile("outside/secret.txt", "secret");
  }

  // Has to run before ReadAll and Search, which use `platform`; a second call replaces the
  // platform. extra_settings follows the [Drives] entries, so it needs its own section header to
  // be read as anything else.
  Platform& Open(const std::string& extra_settings = "") {
    settings.WriteFile("QUAYLINK.INI", "[Drives]\nC=" + tree.Path("c") + "\nD=" + tree.Path("d") +
                                           "\n" + extra_settings);
    platform = CreatePosixPlatform(settings.Path("QUAYLINK.INI"));
    return *platform;
  }

  std::string ReadAll(const std::string& name) {
    std::unique_ptr<File> file = platform->OpenForReading(name);
    if (!file) return "<none>";
    std::string content;
    char buffer[256];
    size_t got = 0;
    while (file->Read(buffer, sizeof buffer, &got) && got > 0) content.append(buffer, got);
    return content;
  }

  // The tests use the masks 55 and 39, which differ by 16; with 39, directories are left out of
  // the results.
  std::vector<std::string> Search(const std::string& pattern, uint32_t mask = 55) {
    return testing::SearchNames(*platform, pattern, mask);
  }

  // The settings file lives in a directory of its own, so it does not show up in the tree that
  // tests list and compare.
  TempDir tree;
  TempDir settings;
  std::unique_ptr<Platform> platform;
};

// One platform goes through all the steps, so each row starts from the directory the row before it
// left. The two drives keep separate directories: "c:" after work on D: returns to C:\Alpha\Beta,
// and "d:.." goes from D:\Work\Sub to D:\Work.
TEST_F(PosixPlatformTest, ChangesDirectoriesPerDrive) {
  tree.MakeDirectory("c/Alpha/Beta");
  tree.MakeDirectory("d/Work/Sub");
  tree.WriteFile("c/Alpha/file.txt", "x");
  Platform& os = Open();
  struct Step {
    const char* path;
    bool ok;
    const char* current;
  };
  // A refused step leaves the current directory as it was. "file.txt\.." is refused although the
  // dots would cancel the name, because file.txt is not a directory.
  const Step steps[] = {
      {"alpha", true, "C:\\Alpha"},
      {"BETA", true, "C:\\Alpha\\Beta"},
      {"..", true, "C:\\Alpha"},
      {"..\\..\\..\\..", true, "C:\\"},
      {"\\alpha\\\\//beta\\", true, "C:\\Alpha\\Beta"},
      {".", true, "C:\\Alpha\\Beta"},
      {"d:", true, "D:\\"},
      {"work/sub", true, "D:\\Work\\Sub"},
      {"c:", true, "C:\\Alpha\\Beta"},
      {"d:..", true, "D:\\Work"},
      {"c:\\", true, "C:\\"},
      {"c:alpha", true, "C:\\Alpha"},
      {"", false, "C:\\Alpha"},
      {"nowhere", false, "C:\\Alpha"},
      {"file.txt", false, "C:\\Alpha"},
      {"file.txt\\..", false, "C:\\Alpha"},
      {"e:", false, "C:\\Alpha"},
      {"q:\\", false, "C:\\Alpha"},
      {"b*", false, "C:\\Alpha"},
      {"D:\\WORK", true, "D:\\Work"},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(os.SetCurrentDirectory(step.path), step.ok) << step.path;
    EXPECT_EQ(os.GetCurrentDirectory(), step.current) << step.path;
  }
}

// The roots nest here: c/Alpha/Beta lies under both C: and D:, and D: wins because its root is
// longer. A start directory under neither root gives the root of C:.
TEST_F(PosixPlatformTest, StartsInTheHostDirectoryThroughTheLongestRoot) {
  tree.MakeDirectory("c/Alpha/Beta");
  char saved[4096];
  ASSERT_TRUE(getcwd(saved, sizeof saved));
  struct Case {
    std::string cwd;
    const char* start;
  };
  const Case cases[] = {
      {tree.Path("c/Alpha"), "C:\\Alpha"},
      {tree.Path("c/Alpha/Beta"), "D:\\"},
      {tree.Path("outside"), "C:\\"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(chdir(c.cwd.c_str()), 0);
    settings.WriteFile("QUAYLINK.INI",
                       "[Drives]\nC=" + tree.Path("c") + "\nd=" + tree.Path("c/Alpha/Beta") + "\n");
    platform = CreatePosixPlatform(settings.Path("QUAYLINK.INI"));
    EXPECT_EQ(platform->GetCurrentDirectory(), c.start) << c.cwd;
  }
  ASSERT_EQ(chdir(saved), 0);
}

// Without a drive listed, C: is the directory the server was started in, and
// nothing above it is reached; a start directory that has gone reaches nothing.
TEST_F(PosixPlatformTest, WithoutDrivesCIsTheWorkingDirectory) {
  tree.WriteFile("c/here.txt", "here");
  tree.MakeDirectory("c/sub");
  char saved[4096];
  ASSERT_TRUE(getcwd(saved, sizeof saved));
  for (const char* text : {"[Comport]\nPort=3\nSpeed=\n", "[Drives]\n"}) {
    settings.WriteFile("QUAYLINK.INI", text);
    ASSERT_EQ(chdir(tree.Path("c").c_str()), 0);
    platform = CreatePosixPlatform(settings.Path("QUAYLINK.INI"));
    // Moving the process away again shows that later lookups start from the recorded directory and
    // not from the process's current one.
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(platform->GetCurrentDirectory(), "C:\\") << text;
    EXPECT_EQ(ReadAll("here.txt"), "here") << text;
    EXPECT_EQ(ReadAll("\\etc\\passwd"), "<none>") << text;
    EXPECT_EQ(ReadAll("..\\outside\\secret.txt"), "<none>") << text;
    EXPECT_FALSE(platform->SetCurrentDirectory(tree.Path("c"))) << text;
    EXPECT_FALSE(platform->SetCurrentDirectory("d:")) << text;
    ASSERT_TRUE(platform->SetCurrentDirectory("c:\\sub")) << text;
    EXPECT_EQ(platform->GetCurrentDirectory(), "C:\\sub") << text;
    std::vector<DriveReport> drives = platform->DescribeDrives();
    ASSERT_EQ(drives.size(), 1u) << text;
    // The start directory comes from getcwd, which gives a path without symbolic links, so the
    // expected path has to be made canonical too.
    EXPECT_EQ(drives[0].directory, std::filesystem::canonical(tree.Path("c")).string()) << text;
  }
  settings.WriteFile("QUAYLINK.INI", "[Comport]\nPort=3\nSpeed=\n");
  platform = CreatePosixPlatform(settings.Path("QUAYLINK.INI"));
  EXPECT_EQ(platform->GetProfileString("comport", "PORT", "2"), "3");
  EXPECT_EQ(platform->GetProfileString("Comport", "Speed", "2400"), "");
  EXPECT_EQ(platform->GetProfileString("Comport", "Bits", "8"), "8");

  tree.MakeDirectory("gone");
  // Systems such as Linux let a process remove its own working directory; getcwd then fails and
  // the platform starts without one.
  ASSERT_EQ(chdir(tree.Path("gone").c_str()), 0);
  ASSERT_EQ(rmdir(tree.Path("gone").c_str()), 0);
  platform = CreatePosixPlatform(settings.Path("QUAYLINK.INI"));
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_TRUE(Search("*.*").empty());
  EXPECT_EQ(ReadAll(tree.Path("outside/secret.txt")), "<none>");
  EXPECT_FALSE(platform->DescribeDrives().at(0).exists);
}

TEST_F(PosixPlatformTest, DrivesSectionWithoutUsableEntryReachesNothing) {
  // An empty directory, a two-letter name and a digit give no drive, and the start directory does
  // not step in as C: either, since the section does have an entry.
  for (const char* drives : {"[Drives]\nC=\n", "[Drives]\nCD=/\n", "[Drives]\n1=/\n"}) {
    settings.WriteFile("QUAYLINK.INI", drives);
    platform = CreatePosixPlatform(settings.Path("QUAYLINK.INI"));
    EXPECT_EQ(ReadAll("\\etc\\passwd"), "<none>") << drives;
    EXPECT_EQ(ReadAll(tree.Path("outside/secret.txt")), "<none>") << drives;
    EXPECT_TRUE(Search("*.*").empty()) << drives;
    EXPECT_FALSE(platform->SetCurrentDirectory("\\etc")) << drives;
  }
}

// Free space is that of the file system under the current drive: D: on a
// memory file system tells its own figure, not C:'s.
TEST_F(PosixPlatformTest, FreeSpaceIsTheCurrentDrives) {
  char memory[] = "/dev/shm/quaylink-test-XXXXXX";
  if (mkdtemp(memory) == nullptr) GTEST_SKIP() << "no /dev/shm";
  settings.WriteFile("QUAYLINK.INI", "[Drives]\nC=" + tree.Path("c") + "\nD=" + memory + "\n");
  platform = CreatePosixPlatform(settings.Path("QUAYLINK.INI"));
  // Works out the expected figure from the host path, without the DOS view. The margin below, 64
  // << 20, is 67108864 bytes.
  auto host_free = [](const std::string& path) {
    struct statvfs info;
    return statvfs(path.c_str(), &info) == 0 ? uint64_t{info.f_bavail} * info.f_frsize : 0;
  };
  // Other programs write meanwhile: the figures agree within a margin.
  constexpr double kMargin = 64 << 20;
  uint64_t free_bytes = 0;
  ASSERT_TRUE(platform->FreeSpace(&free_bytes));
  EXPECT_NEAR(static_cast<double>(free_bytes), static_cast<double>(host_free(tree.Path("c"))),
              kMargin);
  ASSERT_TRUE(platform->SetCurrentDirectory("d:"));
  ASSERT_TRUE(platform->FreeSpace(&free_bytes));
  EXPECT_NEAR(static_cast<double>(free_bytes), static_cast<double>(host_free(memory)), kMargin);
  rmdir(memory);
}

// The three data files differ only in case, which needs a host file system that tells case apart.
// "data.txt" equals none of them, so the search ignoring case decides, and DATA.TXT sorts first
// because capitals have lower byte values.
TEST_F(PosixPlatformTest, FindsNamesExactlyFirstThenIgnoringCase) {
  tree.WriteFile("c/Data.txt", "Data");
  tree.WriteFile("c/data.TXT", "data-TXT");
  tree.WriteFile("c/DATA.TXT", "DATA");
  tree.WriteFile("c/Other.Txt", "other");
  Platform& os = Open();
  EXPECT_EQ(ReadAll("Data.txt"), "Data");
  EXPECT_EQ(ReadAll("data.txt"), "DATA");  // first case-insensitive match in sorted order
  EXPECT_EQ(ReadAll("other.txt"), "other");

  // Creating "other.txt" opens and empties the existing Other.Txt instead of putting a second file
  // beside it.
  std::unique_ptr<File> replaced = os.CreateForWriting("other.txt");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(tree.ReadFile("c/Other.Txt"), "");
  EXPECT_TRUE(os.IsSameFile(*replaced, "OTHER.TXT"));
  EXPECT_FALSE(os.IsSameFile(*replaced, "data.txt"));
  EXPECT_FALSE(os.IsSameFile(*replaced, "missing.txt"));
  replaced.reset();

  std::unique_ptr<File> created = os.CreateForWriting("New.Name");
  ASSERT_TRUE(created);
  size_t taken = 0;
  ASSERT_TRUE(created->Write("abc", 3, &taken));
  EXPECT_EQ(taken, 3u);
  created.reset();
  EXPECT_EQ(tree.ReadFile("c/New.Name"), "abc");
  EXPECT_TRUE(os.DeleteFile("new.name"));
  EXPECT_FALSE(tree.Exists("c/New.Name"));
}

TEST_F(PosixPlatformTest, NothingReachesBeyondTheDriveRoots) {
  tree.MakeDirectory("c/Alpha");
  tree.WriteFile("c/inside.txt", "inside");
  tree.WriteFile("d/other.txt", "on d");
  // The links cover a directory, a file and a missing file outside the drives, a relative link
  // within C: and a link from C: into D:. Only the first three must lead nowhere.
  ASSERT_EQ(symlink(tree.Path("outside").c_str(), tree.Path("c/link_out").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("outside/secret.txt").c_str(), tree.Path("c/file_out").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("outside/made.txt").c_str(), tree.Path("c/dangling").c_str()), 0);
  ASSERT_EQ(symlink("Alpha", tree.Path("c/link_in").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("d/other.txt").c_str(), tree.Path("c/to_d.txt").c_str()), 0);
  Platform& os = Open();

  // Two ways out are tried. Dots stop at the drive root, so "..\outside\secret.txt" means
  // C:\outside\secret.txt, which does not exist; the links do exist but lead outside and are
  // refused.
  for (const char* escape : {"..\\outside\\secret.txt", "\\..\\outside\\secret.txt",
                             "alpha\\..\\..\\..\\outside\\secret.txt", "file_out",
                             "link_out\\secret.txt", "c:..\\outside/secret.txt"}) {
    EXPECT_EQ(ReadAll(escape), "<none>") << escape;
    EXPECT_FALSE(os.CreateForWriting(escape)) << escape;
    EXPECT_FALSE(os.DeleteFile(escape)) << escape;
    EXPECT_FALSE(os.MoveFile(escape, "taken.txt")) << escape;
  }
  EXPECT_EQ(tree.ReadFile("outside/secret.txt"), "secret");
  // An ordinary create would follow the dangling link and make outside/made.txt, which is why that
  // file is looked for below.
  EXPECT_FALSE(os.CreateForWriting("dangling"));
  EXPECT_FALSE(os.CreateForWriting("link_out\\new.txt"));
  EXPECT_FALSE(os.MoveFile("inside.txt", "link_out\\inside.txt"));
  EXPECT_FALSE(tree.Exists("outside/made.txt"));
  EXPECT_FALSE(tree.Exists("outside/new.txt"));
  EXPECT_FALSE(tree.Exists("outside/inside.txt"));
  EXPECT_FALSE(os.SetCurrentDirectory("link_out"));

  // ".." climbs the logical path and stops at the root.
  ASSERT_TRUE(os.SetCurrentDirectory("..\\..\\link_in"));
  // The path keeps the link's own name; it is not rewritten to the target C:\Alpha.
  EXPECT_EQ(os.GetCurrentDirectory(), "C:\\link_in");
  EXPECT_EQ(ReadAll("..\\..\\..\\inside.txt"), "inside");
  EXPECT_EQ(ReadAll("c:\\to_d.txt"), "on d");  // a link into another drive stays inside
  ASSERT_TRUE(os.SetCurrentDirectory("\\"));
  // file_out, link_out and dangling are absent from the list: links that lead outside are not even
  // shown.
  EXPECT_EQ(Search("*.*"),
            (std::vector<std::string>{"Alpha", "inside.txt", "link_in", "to_d.txt"}));
}

TEST_F(PosixPlatformTest, OddNamesFailCleanly) {
  Platform& os = Open();
  const std::string long_name(5000, 'n');
  const std::string control_name = "a\x01\x1b\x7f.txt";
  const std::string high_name = "\xE9t\xE9\xFF.txt";
  EXPECT_FALSE(os.CreateForWriting(long_name));
  EXPECT_FALSE(os.OpenForReading(long_name));
  EXPECT_FALSE(os.SetCurrentDirectory(long_name));
  EXPECT_FALSE(os.DeleteFile(long_name));
  EXPECT_FALSE(os.MoveFile(long_name, "x"));
  EXPECT_FALSE(os.CreateForWriting(std::string(300, 'd') + "\\" + long_name));
  SearchEntry entry;
  EXPECT_FALSE(os.FindFirst(long_name, 55, &entry));
  EXPECT_FALSE(os.FindFirst(long_name + "\\*.*", 55, &entry));
  // A name ends at a NUL byte, as a zero-terminated name does on the PC.
  EXPECT_TRUE(os.CreateForWriting(std::string("cut\0off", 7) + "\\x"));
  // The explicit length 7 keeps the NUL inside the string. What follows it, the added separator
  // and "x" included, is dropped, so the file made is "cut".
  EXPECT_TRUE(tree.Exists("c/cut"));

  // A name holding a byte below 32 is never made; DEL and bytes above 127
  // are just bytes of a name.
  EXPECT_FALSE(os.CreateForWriting(control_name));
  EXPECT_FALSE(tree.Exists("c/" + control_name));
  for (const std::string& name : {std::string("del\x7f"), high_name}) {
    EXPECT_TRUE(os.CreateForWriting(name)) << name;
    EXPECT_EQ(ReadAll(name), "");
  }
  EXPECT_EQ(Search("\xC9T\xC9*"), std::vector<std::string>{high_name});  // 1252 case
  // In code page 1252 the capital of byte FF is 9F. Subtracting 32, which works for E9 and C9,
  // would give DF here and miss the file.
  EXPECT_EQ(ReadAll("\xC9T\xC9\x9F.TXT"), "");
}

TEST_F(PosixPlatformTest, WildcardNamesNeverOpenCreateDeleteOrRename) {
  // The host allows * and ? in names, so the first two files exist under exactly the names asked
  // for and are still refused.
  tree.WriteFile("c/a*b", "star");
  tree.WriteFile("c/q?", "question");
  Platform& os = Open();
  for (const char* name : {"a*b", "q?", "*"}) {
    EXPECT_EQ(ReadAll(name), "<none>") << name;
    EXPECT_FALSE(os.CreateForWriting(name)) << name;
    EXPECT_FALSE(os.DeleteFile(name)) << name;
    EXPECT_FALSE(os.MoveFile(name, "plain")) << name;
  }
  EXPECT_FALSE(os.CreateForWriting("new*"));
  EXPECT_FALSE(tree.Exists("c/new*"));
  EXPECT_EQ(tree.ReadFile("c/a*b"), "star");
}

TEST_F(PosixPlatformTest, ReadOnlyFilesAreNeitherEmptiedNorDeleted) {
  tree.WriteFile("c/ro.txt", "keep");
  // POSIX lets the owner of a directory unlink a read-only file in it, so the refused delete has
  // to come from the platform and not from the host.
  ASSERT_EQ(chmod(tree.Path("c/ro.txt").c_str(), 0444), 0);
  Platform& os = Open();
  EXPECT_FALSE(os.CreateForWriting("ro.txt"));
  EXPECT_FALSE(os.DeleteFile("ro.txt"));
  EXPECT_EQ(tree.ReadFile("c/ro.txt"), "keep");
  EXPECT_EQ(ReadAll("ro.txt"), "keep");
  SearchEntry entry;
  ASSERT_TRUE(os.FindFirst("ro.txt", 55, &entry));
  EXPECT_EQ(entry.attributes, kAttrArchive | kAttrReadOnly);
}

TEST_F(PosixPlatformTest, DirectoriesAreNeitherFilesNorDeleted) {
  tree.MakeDirectory("c/Folder");
  Platform& os = Open();
  EXPECT_FALSE(os.DeleteFile("folder"));
  EXPECT_FALSE(os.OpenForReading("folder"));
  EXPECT_FALSE(os.CreateForWriting("folder"));
  EXPECT_FALSE(os.CreateForWriting("folder\\"));
  EXPECT_FALSE(os.CreateForWriting("missing\\file.txt"));
  EXPECT_FALSE(os.CreateForWriting(""));
  EXPECT_FALSE(os.OpenForReading(""));
  EXPECT_FALSE(os.DeleteFile(""));
  EXPECT_TRUE(tree.Exists("c/Folder"));
  EXPECT_FALSE(tree.Exists("c/missing"));
}

TEST_F(PosixPlatformTest, MoveNeverReplaces) {
  tree.WriteFile("c/a.txt", "a");
  tree.WriteFile("c/B.TXT", "b");
  tree.WriteFile("c/Mixed.txt", "m");
  tree.MakeDirectory("c/Sub");
  tree.MakeDirectory("c/Dir");
  Platform& os = Open();
  // rename() on POSIX silently replaces an existing file, so these refusals must come from the
  // platform. "b.txt" is blocked by B.TXT, since the target is looked up ignoring case too.
  EXPECT_FALSE(os.MoveFile("a.txt", "b.txt"));
  EXPECT_FALSE(os.MoveFile("a.txt", "sub"));
  EXPECT_FALSE(os.MoveFile("dir", "sub"));
  EXPECT_FALSE(os.MoveFile("missing.txt", "c.txt"));
  EXPECT_FALSE(os.MoveFile("a.txt", "nowhere\\a.txt"));
  EXPECT_FALSE(os.MoveFile("a.txt", ""));
  EXPECT_FALSE(os.MoveFile("", "x.txt"));
  EXPECT_EQ(tree.ReadFile("c/a.txt"), "a");
  EXPECT_EQ(tree.ReadFile("c/B.TXT"), "b");

  EXPECT_TRUE(os.MoveFile("a.txt", "sub\\moved.txt"));
  EXPECT_EQ(tree.ReadFile("c/Sub/moved.txt"), "a");
  EXPECT_TRUE(os.MoveFile("dir", "sub\\dir2"));
  EXPECT_TRUE(tree.Exists("c/Sub/dir2"));
  // The target matches the source itself when case is ignored; that match must not count as an
  // existing file, or this rename would be refused.
  EXPECT_TRUE(os.MoveFile("mixed.txt", "mixed.TXT"));  // a change of case only
  EXPECT_TRUE(tree.Exists("c/mixed.TXT"));
  EXPECT_FALSE(tree.Exists("c/Mixed.txt"));

  ASSERT_TRUE(os.SetCurrentDirectory("sub\\dir2"));
  EXPECT_FALSE(os.MoveFile("\\sub", "\\elsewhere"));  // holds the current directory
  EXPECT_TRUE(tree.Exists("c/Sub"));
}

TEST_F(PosixPlatformTest, OpensOnlyRegularFilesAndNeverBlocks) {
  // Opening a pipe for reading normally waits until a writer appears, and none does here. The
  // search still lists the pipe, as an entry of size 0.
  ASSERT_EQ(mkfifo(tree.Path("c/pipe").c_str(), 0644), 0);
  Platform& os = Open();
  EXPECT_FALSE(os.OpenForReading("pipe"));  // a blocking open would hang here
  EXPECT_FALSE(os.CreateForWriting("pipe"));
  SearchEntry entry;
  ASSERT_TRUE(os.FindFirst("pipe", 55, &entry));
  EXPECT_EQ(entry.attributes, kAttrArchive);
  EXPECT_EQ(entry.size, 0u);
}

TEST_F(PosixPlatformTest, SearchDeliversSortedFilteredEntries) {
  tree.MakeDirectory("c/Alpha/Zed");
  for (const char* name : {"b.TXT", "A.txt", "c.dat", "noext", "_x"}) {
    tree.WriteFile(std::string("c/Alpha/") + name, "12345");
  }
  Platform& os = Open();
  struct Case {
    const char* pattern;
    uint32_t mask;
    std::vector<std::string> names;
  };
  // Zed comes before _x because names compare in upper case and "Z" (5A) is below "_" (5F). Mask
  // 39 drops ".", ".." and Zed. Wildcards work in the last part only, so "a*\*.*" finds nothing,
  // and D: gives an empty list because a root has no dot entries.
  const Case cases[] = {
      {"*.*", 55, {".", "..", "A.txt", "b.TXT", "c.dat", "noext", "Zed", "_x"}},
      {"*.*", 39, {"A.txt", "b.TXT", "c.dat", "noext", "_x"}},
      {"*.txt", 55, {"A.txt", "b.TXT"}},
      {"?.T?T", 55, {"A.txt", "b.TXT"}},
      {"NOEXT", 55, {"noext"}},
      {"z*", 55, {"Zed"}},
      {"z*", 39, {}},
      {"nothing*", 55, {}},
      {"", 55, {}},
      {"zed\\", 55, {}},
      {"zed\\*.*", 55, {".", ".."}},
      {"\\alpha\\*.dat", 55, {"c.dat"}},
      {"c:\\\\alpha\\\\*.dat", 55, {"c.dat"}},
      {"d:*.*", 55, {}},
      {"missing\\*.*", 55, {}},
      {"a*\\*.*", 55, {}},
  };
  ASSERT_TRUE(os.SetCurrentDirectory("alpha"));
  for (const Case& c : cases) EXPECT_EQ(Search(c.pattern, c.mask), c.names) << c.pattern;
  ASSERT_TRUE(os.SetCurrentDirectory("\\"));
  EXPECT_EQ(Search("*.*"), std::vector<std::string>{"Alpha"});  // no "." or ".." at a root
  EXPECT_EQ(Search("alpha\\*.dat"), std::vector<std::string>{"c.dat"});

  SearchEntry entry;
  ASSERT_TRUE(os.FindFirst("alpha\\*.*", 55, &entry));
  EXPECT_EQ(entry.name, ".");
  EXPECT_EQ(entry.attributes, kAttrDirectory);
  ASSERT_TRUE(os.FindFirst("alpha\\c.dat", 55, &entry));
  EXPECT_EQ(entry.attributes, kAttrArchive);
  EXPECT_EQ(entry.size, 5u);
}

// By upper-case names (code page 1252, bytes as unsigned values; a shorter
// name before a longer one it begins), names of equal upper case by their own
// bytes.
TEST_F(PosixPlatformTest, SearchSortsByUpperCaseThenByName) {
  tree.MakeDirectory("c/order");
  // In upper case the names are E, E, EZ, E_, E with C9 twice, and 9F for the byte FF. "E" goes
  // before "e", and the name with C9 before the one with E9, by their own bytes. Compared as
  // signed values, bytes above 127 would sort first instead.
  for (const char* name : {"e\xe9", "ez", "E", "E\xc9", "e", "\xff", "e_"}) {
    tree.WriteFile(std::string("c/order/") + name, "");
  }
  Platform& os = Open();
  ASSERT_TRUE(os.SetCurrentDirectory("order"));
  EXPECT_EQ(Search("*.*", 39),
            (std::vector<std::string>{"E", "e", "ez", "e_", "E\xc9", "e\xe9", "\xff"}));
}

TEST_F(PosixPlatformTest, SearchGivesFullSizesAndEvenLocalSeconds) {
  tree.WriteFile("c/big.bin", "");
  // 5368709121 is 5 GiB plus 1 byte; cut to 32 bits it would read 1073741825, so a narrowed size
  // shows up in both size checks below.
  ASSERT_EQ(truncate(tree.Path("c/big.bin").c_str(), 5368709121LL), 0);  // sparse
  struct tm local {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 16 January 1999, 15:07:09; tm_isdst of
  // -1 lets mktime work out daylight saving itself. The search rounds the odd second 9 down to 8.
  local.tm_year = 99;
  local.tm_mon = 0;
  local.tm_mday = 16;
  local.tm_hour = 15;
  local.tm_min = 7;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = mktime(&local);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Path("c/big.bin").c_str(), times, 0), 0);
  Platform& os = Open();
  SearchEntry entry;
  ASSERT_TRUE(os.FindFirst("BIG.BIN", 55, &entry));
  EXPECT_EQ(entry.size, 5368709121ULL);
  EXPECT_EQ(entry.last_write.year, 1999);
  EXPECT_EQ(entry.last_write.month, 1);
  EXPECT_EQ(entry.last_write.day, 16);
  EXPECT_EQ(entry.last_write.hour, 15);
  EXPECT_EQ(entry.last_write.minute, 7);
  EXPECT_EQ(entry.last_write.second, 8);
  std::unique_ptr<File> file = os.OpenForReading("big.bin");
  uint64_t size = 0;
  ASSERT_TRUE(file && file->Size(&size));
  EXPECT_EQ(size, 5368709121ULL);
}

TEST_F(PosixPlatformTest, DateAndTimeTexts) {
  Platform& os = Open();
  struct Case {
    LocalTime time;
    const char* date;
    const char* clock;
  };
  const Case cases[] = {
      {{1999, 1, 16, 15, 7, 8}, "1/16/99", "3:07:08 pm"},
      {{2005, 12, 3, 0, 0, 0}, "12/3/05", "12:00:00 am"},
      {{2000, 7, 4, 12, 30, 0}, "7/4/00", "12:30:00 pm"},
      {{1980, 1, 1, 9, 5, 2}, "1/1/80", "9:05:02 am"},
      {{2107, 11, 30, 23, 59, 58}, "11/30/07", "11:59:58 pm"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os.ShortDateText(c.time), c.date);
    EXPECT_EQ(os.LongTimeText(c.time), c.clock);
  }
}

TEST_F(PosixPlatformTest, DevicesSectionMapsPortNames) {
  // A pseudo-terminal takes the place of a serial device: the master side stays open while the
  // ports are opened by the path of the other side.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // The key is in lower case with spaces around "=", and LPT1 shows that a name without a built-in
  // device works once it is listed.
  Platform& os = Open(std::string("[Devices]\ncom7 = ") + ptsname(master) +
                      "\nLPT1=" + ptsname(master) + "\n");
  // Each port name: the device it stands for, and why it does not open.
  struct Case {
    const char* port;
    std::string device;
    const char* reason;  // empty: it opens
  } cases[] = {
      {"COM7", ptsname(master), ""},           {"LPT1", ptsname(master), ""},
      {"COM3", "/dev/ttyS2", nullptr},  // whatever this machine says of it
      {"COM-1", "", "names no serial device"}, {"PRN", "", "names no serial device"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os.DescribePort(c.port), c.device) << c.port;
    std::string reason;
    std::unique_ptr<SerialPort> port = os.OpenPort(c.port, &reason);
    if (c.reason == nullptr) continue;
    EXPECT_EQ(port != nullptr, *c.reason == '\0') << c.port;
    EXPECT_EQ(reason, c.reason) << c.port;
  }
  close(master);
}

TEST_F(PosixPlatformTest, SettingsFileFollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // setenv may invalidate the pointer from getenv, so the value is copied before the first change.
  // Afterwards `saved` serves just to tell set from unset.
  std::string saved_value = saved ? saved : "";
  settings.WriteFile("QUAYLINK.INI", "");
  setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
  EXPECT_EQ(FindSettingsFile(), settings.Path("QUAYLINK.INI"));
  setenv("XDG_CONFIG_HOME", tree.path().c_str(), 1);
  struct stat info;
  EXPECT_EQ(FindSettingsFile(), stat("/etc/QUAYLINK.INI", &info) == 0 ? "/etc/QUAYLINK.INI" : "");
  if (saved) {
    setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

// Random DOS paths built from names of the tree, links, dots, separators,
// drive prefixes and arbitrary bytes, given to every file operation: nothing
// crashes, and nothing beyond the drive roots is read, made or changed.
TEST_F(PosixPlatformTest, RandomPathsStayInsideTheDrives) {
  tree.MakeDirectory("c/Alpha/Beta");
  tree.WriteFile("c/Alpha/file.txt", "file");
  tree.WriteFile("d/other.txt", "other");
  tree.WriteFile("outside/zz-secret", "zz");
  ASSERT_EQ(symlink(tree.Path("outside").c_str(), tree.Path("c/out").c_str()), 0);
  ASSERT_EQ(symlink(tree.Path("outside/zz-secret").c_str(), tree.Path("d/sec").c_str()), 0);
  // From c/Alpha this relative link leads two levels up to the tree itself, above the root of C:.
  ASSERT_EQ(symlink("../..", tree.Path("c/Alpha/up").c_str()), 0);
  Platform& os = Open();
  const std::vector<std::string> pieces = {
      "alpha",   "BETA", "file.txt", "other.txt", "out", "sec", "up", "secret.txt",
      "outside", "new",  ".",        "..",        "...", "\\",  "/",  "\\\\",
      "c:",      "d:",   "e:",       "*",         "?",   "*.*", " ",  std::string(1, '\0'),
      "\xc9",    "\xff", "x"};
  // A fixed seed gives the same sequence on every run, so a failing round can be repeated. The
  // generator relies on unsigned 32-bit wraparound, and the upper bits are taken because the low
  // bits of such a generator repeat quickly.
  uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  auto random_path = [&] {
    std::string path;
    int length = 1 + static_cast<int>(next() % 8);
    for (int i = 0; i < length; ++i) {
      if (next() % 8 == 0) {
        path.push_back(static_cast<char>(next() % 256));
      } else {
        path += pieces[next() % pieces.size()];
      }
    }
    return path;
  };
  for (int round = 0; round < 300; ++round) {
    std::string first = random_path(), second = random_path();
    SCOPED_TRACE(::testing::PrintToString(first) + " " + ::testing::PrintToString(second));
    os.SetCurrentDirectory(first);
    // The change may fail, and its result is ignored. Either way the current directory must have
    // the form letter, colon, backslash, so a root with its three characters is the shortest.
    std::string current = os.GetCurrentDirectory();
    ASSERT_GE(current.size(), 3u);
    ASSERT_EQ(current.substr(1, 2), ":\\");
    if (std::unique_ptr<File> file = os.OpenForReading(first)) {
      char buffer[64];
      size_t got = 0;
      ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got));
      // The files inside the drives hold other texts or nothing, so these two contents can only
      // come from outside.
      EXPECT_NE(std::string(buffer, got), "secret");
      EXPECT_NE(std::string(buffer, got), "zz");
    }
    SearchEntry entry;
    if (std::unique_ptr<DirectorySearch> search = os.FindFirst(first, 55, &entry)) {
      // FindFirst has already filled `entry`, so it is checked before the first FindNext.
      do {
        EXPECT_NE(entry.name, "zz-secret");
      } while (search->FindNext(&entry));
    }
    // The changes add up from round to round, so later paths meet files made, moved or deleted
    // earlier. The file from CreateForWriting is dropped at once with nothing written to it.
    switch (next() % 3) {
      case 0:
        os.CreateForWriting(second);
        break;
      case 1:
        os.MoveFile(first, second);
        break;
      default:
        os.DeleteFile(first);
        break;
    }
  }
  // The directory iterator gives no fixed order, hence the sort. Comparing whole lists catches a
  // file added or removed outside as well as one made beside the drive roots.
  std::vector<std::string> outside;
  for (const auto& item : std::filesystem::directory_iterator(tree.Path("outside"))) {
    outside.push_back(item.path().filename().string());
  }
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"secret.txt", "zz-secret"}));
  EXPECT_EQ(tree.ReadFile("outside/secret.txt"), "secret");
  EXPECT_EQ(tree.ReadFile("outside/zz-secret"), "zz");
  std::vector<std::string> top;
  for (const auto& item : std::filesystem::directory_iterator(tree.path())) {
    top.push_back(item.path().filename().string());
  }
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"c", "d", "outside"}));
}

}  // namespace
}  // namespace quaylink
