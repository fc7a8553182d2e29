/*
 * Runs the platform made by CreateWin32Platform against the real file system and profile reader of
 * the machine. Each test gets a fresh fixture that makes a temporary directory the current one, so
 * a bare name passed to os and a path from dir.Path reach the same file. Tests lay out files
 * through dir or direct system calls, act mostly through os, then check the results and what is
 * left on disk. The current directory belongs to the whole process, so two of these tests must not
 * run at once in one process.
 */
#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using testing::TempDir;

// A Win32 platform whose current directory is a fresh temporary directory.
class Win32PlatformTest : public ::testing::Test {
 protected:
  // The settings file need not exist yet: the platform keeps only its name, and the profile reader
  // opens it at each call. The full path keeps the reader from looking in the Windows directory.
  Win32PlatformTest() : os(CreateWin32Platform(dir.Path("settings.ini"))) {
    char here[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, here);
    previous_directory = here;
    // EXPECT, because googletest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(os->SetCurrentDirectory(dir.path()));
  }
  // The body runs before the members are destroyed, so the process has left the temporary
  // directory before dir goes; Windows does not remove a directory that is some process's current
  // one.
  ~Win32PlatformTest() override { SetCurrentDirectoryA(previous_directory.c_str()); }

  // Replaces the whole attribute set rather than adding to it. A failed ASSERT here leaves only
  // this helper; the calling test goes on.
  void SetAttributes(const std::string& name, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesA(dir.Path(name).c_str(), attributes)) << name;
  }

  // The names a search delivers, in its order.
  std::vector<std::string> Find(const std::string& pattern, uint32_t mask) {
    return testing::SearchNames(*os, pattern, mask);
  }

  // Must stay declared before os, whose initializer already uses dir.Path.
  TempDir dir;
  std::unique_ptr<Platform> os;
  std::string previous_directory;
};

TEST_F(Win32PlatformTest, SettingsGiveTheDefaultOnlyForWhatIsMissing) {
  dir.WriteFile("settings.ini", "[comport]\r\nport=\r\nSPEED = 9600\r\nParity=\"E\"\r\n" +
                                    std::string("Long=") + std::string(1500, 'x') + "\r\n");
  // The key is there with nothing after "=", so the result is the empty text and not the default
  // "2".
  EXPECT_EQ(os->GetProfileString("Comport", "Port", "2"), "");
  EXPECT_EQ(os->GetProfileString("Comport", "Speed", "2400"), "9600");
  EXPECT_EQ(os->GetProfileString("Comport", "Parity", "N"), "E");
  EXPECT_EQ(os->GetProfileString("Comport", "Bits", "8"), "8");
  EXPECT_EQ(os->GetProfileString("General", "Initialdirectory", "C:\\"), "C:\\");
  // The platform reads into 1024 characters, one of them the closing NUL, so a value of 1500 is
  // cut to 1023.
  EXPECT_EQ(os->GetProfileString("Comport", "Long", ""), std::string(1023, 'x'));
  auto missing_file = CreateWin32Platform(dir.Path("none.ini"));
  EXPECT_EQ(missing_file->GetProfileString("Comport", "Port", "2"), "2");
}

// The sections and keys as the file holds them, for --check.
TEST_F(Win32PlatformTest, ProfileLayoutListsEverySectionAndKey) {
  dir.WriteFile("settings.ini", "[comport]\r\nport=1\r\nSped=2\r\n[Drive]\r\nD=x\r\n");
  std::vector<ProfileSection> layout = os->ProfileLayout();
  ASSERT_EQ(layout.size(), 2u);
  EXPECT_EQ(layout[0].name, "comport");
  // Keys come back in file order and spelling; "Sped" is listed although nothing asks for such a
  // key.
  EXPECT_EQ(layout[0].keys, (std::vector<std::string>{"port", "Sped"}));
  EXPECT_EQ(layout[1].name, "Drive");
  EXPECT_EQ(layout[1].keys, std::vector<std::string>{"D"});
  EXPECT_TRUE(CreateWin32Platform(dir.Path("none.ini"))->ProfileLayout().empty());
}

TEST_F(Win32PlatformTest, SearchLeavesOutWhatTheMaskLacks) {
  dir.WriteFile("plain.txt", "12345");
  dir.WriteFile("hidden.txt", "");
  dir.WriteFile("system.txt", "");
  dir.MakeDirectory("folder");
  SetAttributes("hidden.txt", FILE_ATTRIBUTE_HIDDEN);
  SetAttributes("system.txt", FILE_ATTRIBUTE_SYSTEM);
  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> dots = {".", ".."};  // not a drive root
  EXPECT_EQ(sorted(Find("*.*", 63)),
            sorted({".", "..", "folder", "hidden.txt", "plain.txt", "system.txt"}));
  // Read-only and archive are not filtered attributes, so this mask admits nothing extra: the
  // hidden and system files, the folder and both dot entries drop out, while plain.txt would pass
  // any mask.
  EXPECT_EQ(sorted(Find("*", kAttrReadOnly | kAttrArchive)), std::vector<std::string>{"plain.txt"});
  EXPECT_EQ(sorted(Find("*.txt", kAttrHidden | kAttrArchive)), sorted({"hidden.txt", "plain.txt"}));
  EXPECT_TRUE(Find("*.none", 63).empty());
  EXPECT_TRUE(Find("missing\\*", 63).empty());

  SearchEntry entry;
  // The search object is gone at the end of this statement, but FindFirst has already filled
  // entry.
  ASSERT_NE(os->FindFirst("plain.txt", 63, &entry), nullptr);
  EXPECT_EQ(entry.name, "plain.txt");
  EXPECT_EQ(entry.size, 5u);
  EXPECT_EQ(entry.attributes & kAttrDirectory, 0u);
  ASSERT_NE(os->FindFirst("FOLDER", 63, &entry), nullptr);
  // The name is the one stored on disk, not the spelling of the pattern.
  EXPECT_EQ(entry.name, "folder");
  EXPECT_NE(entry.attributes & kAttrDirectory, 0u);
  EXPECT_EQ(entry.size, 0u);
}

TEST_F(Win32PlatformTest, EntryTimeIsLocalWithEvenSeconds) {
  dir.WriteFile("stamped", "");
  SYSTEMTIME local{};
  local.wYear = 1999;
  local.wMonth = 1;
  local.wDay = 16;
  local.wHour = 15;
  local.wMinute = 7;
  local.wSecond = 9;
  FILETIME local_time, utc;
  ASSERT_TRUE(SystemTimeToFileTime(&local, &local_time));
  // The reverse of the conversion the platform applies, so the expected hour does not depend on
  // the machine's time zone.
  ASSERT_TRUE(LocalFileTimeToFileTime(&local_time, &utc));
  HANDLE file = CreateFileA(dir.Path("stamped").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &utc));
  CloseHandle(file);
  SearchEntry entry;
  ASSERT_NE(os->FindFirst("stamped", 63, &entry), nullptr);
  EXPECT_EQ(entry.last_write.year, 1999);
  EXPECT_EQ(entry.last_write.month, 1);
  EXPECT_EQ(entry.last_write.day, 16);
  EXPECT_EQ(entry.last_write.hour, 15);
  EXPECT_EQ(entry.last_write.minute, 7);
  // Seconds are rounded down to even ones: 9 / 2 * 2 = 8.
  EXPECT_EQ(entry.last_write.second, 8);
}

TEST_F(Win32PlatformTest, OpenForReadingTakesOnlyFilesOnDisk) {
  dir.WriteFile("data.bin", "abc");
  dir.MakeDirectory("folder");
  auto file = os->OpenForReading("DATA.BIN");
  ASSERT_NE(file, nullptr);
  char buffer[8];
  size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "abc");
  // The end of the file is a successful read of zero bytes, not a failure.
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 0u);
  uint64_t size = 0;
  ASSERT_TRUE(file->Size(&size));
  EXPECT_EQ(size, 3u);
  // The names fail at different steps: most cannot be opened as a file at all, while a console
  // handle from "con" would be closed again because it is not of disk type.
  for (const char* name : {"missing.bin", "folder", "", "*.bin", "con"}) {
    EXPECT_EQ(os->OpenForReading(name), nullptr) << name;
  }
}

// NUL is harmless, and the PC's programs use it: it reads as an empty file
// and takes every write, as on the PC.
TEST_F(Win32PlatformTest, NulReadsAsEmptyAndSwallowsWrites) {
  for (const char* name : {"nul", "NUL"}) {
    auto reading = os->OpenForReading(name);
    ASSERT_NE(reading, nullptr) << name;
    char buffer[8];
    // Starts at a value other than 0, so the check proves that Read stores the count.
    size_t got = 99;
    ASSERT_TRUE(reading->Read(buffer, sizeof buffer, &got)) << name;
    EXPECT_EQ(got, 0u) << name;
    uint64_t size = 99;
    ASSERT_TRUE(reading->Size(&size)) << name;
    EXPECT_EQ(size, 0u) << name;
    auto writing = os->CreateForWriting(name);
    ASSERT_NE(writing, nullptr) << name;
    size_t taken = 0;
    ASSERT_TRUE(writing->Write("gone", 4, &taken)) << name;
    EXPECT_EQ(taken, 4u) << name;
    EXPECT_TRUE(writing->Close()) << name;
  }
  EXPECT_FALSE(dir.Exists("nul"));
}

TEST_F(Win32PlatformTest, CreateForWritingEmptiesButNeverAReadOnlyFileOrADevice) {
  dir.WriteFile("old.txt", "old content");
  dir.WriteFile("locked.txt", "keep");
  SetAttributes("locked.txt", FILE_ATTRIBUTE_READONLY);
  dir.MakeDirectory("folder");
  {
    auto file = os->CreateForWriting("old.txt");
    ASSERT_NE(file, nullptr);
    size_t taken = 0;
    ASSERT_TRUE(file->Write("new", 3, &taken));
    EXPECT_EQ(taken, 3u);
    EXPECT_TRUE(file->Close());
    // The first close stores its outcome, and later calls return it without touching the handle
    // again.
    EXPECT_TRUE(file->Close()) << "a second close tells the same";
    EXPECT_FALSE(file->Write("more", 4, &taken)) << "nothing is written after the close";
  }
  EXPECT_EQ(dir.ReadFile("old.txt"), "new");
  for (const char* name : {"locked.txt", "folder", "con", "bad*.txt", ""}) {
    EXPECT_EQ(os->CreateForWriting(name), nullptr) << name;
  }
  EXPECT_EQ(dir.ReadFile("locked.txt"), "keep");
  // Windows will not delete a read-only file, so the attribute comes off before the directory is
  // cleared away.
  SetAttributes("locked.txt", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32PlatformTest, DeleteAndMoveKeepWhatTheyMustNotTouch) {
  dir.WriteFile("a.txt", "a");
  dir.WriteFile("b.txt", "b");
  dir.WriteFile("locked.txt", "keep");
  SetAttributes("locked.txt", FILE_ATTRIBUTE_READONLY);
  dir.MakeDirectory("folder");
  // MoveFileA does not replace an existing target. The source must survive too, as the next move
  // needs it.
  EXPECT_FALSE(os->MoveFile("a.txt", "b.txt"));
  EXPECT_EQ(dir.ReadFile("b.txt"), "b");
  EXPECT_TRUE(os->MoveFile("a.txt", "folder\\c.txt"));
  EXPECT_EQ(dir.ReadFile("folder/c.txt"), "a");
  EXPECT_FALSE(os->DeleteFile("locked.txt"));
  EXPECT_FALSE(os->DeleteFile("folder"));
  EXPECT_FALSE(os->DeleteFile("missing.txt"));
  EXPECT_TRUE(os->DeleteFile("B.TXT"));
  EXPECT_FALSE(dir.Exists("b.txt"));
  EXPECT_TRUE(dir.Exists("locked.txt"));
  EXPECT_TRUE(dir.Exists("folder"));
  SetAttributes("locked.txt", FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32PlatformTest, SameFileByAnyName) {
  dir.WriteFile("one.txt", "1");
  dir.WriteFile("two.txt", "2");
  dir.MakeDirectory("sub");
  auto file = os->OpenForReading("one.txt");
  ASSERT_NE(file, nullptr);
  // The file stays open throughout, so its name must still be openable for the comparison, which
  // has to go by the file and not by the spelling of its path.
  EXPECT_TRUE(os->IsSameFile(*file, "one.txt"));
  EXPECT_TRUE(os->IsSameFile(*file, "ONE.TXT"));
  EXPECT_TRUE(os->IsSameFile(*file, "sub\\..\\one.txt"));
  EXPECT_TRUE(os->IsSameFile(*file, dir.Path("one.txt")));
  EXPECT_FALSE(os->IsSameFile(*file, "two.txt"));
  EXPECT_FALSE(os->IsSameFile(*file, "missing.txt"));
}

TEST_F(Win32PlatformTest, CurrentDirectoryAndLowerCase) {
  dir.MakeDirectory("sub");
  // Taken from the system rather than from dir.path(), so the later comparisons do not depend on
  // how that path is spelled.
  std::string root = os->GetCurrentDirectory();
  ASSERT_GE(root.size(), 3u);
  EXPECT_EQ(root[1], ':');
  EXPECT_TRUE(os->SetCurrentDirectory("sub"));
  EXPECT_EQ(os->GetCurrentDirectory(), root + "\\sub");
  EXPECT_FALSE(os->SetCurrentDirectory("nowhere"));
  EXPECT_FALSE(os->SetCurrentDirectory(""));
  // Neither failed change may move the process out of "sub".
  EXPECT_EQ(os->GetCurrentDirectory(), root + "\\sub");
  EXPECT_TRUE(os->SetCurrentDirectory(".."));
  EXPECT_EQ(os->GetCurrentDirectory(), root);

  // The case mapping of the bytes above 7F depends on the system's ANSI code page, so this
  // expectation does too. Byte D7 has to come back unchanged.
  std::string text = "ABC \xc9\xc0\xde\xd7\x8a\x8c\x8e\x9f xyz";
  os->LowerCase(&text);
  EXPECT_EQ(text, "abc \xe9\xe0\xfe\xd7\x9a\x9c\x9e\xff xyz");
}

}  // namespace
}  // namespace quaylink
