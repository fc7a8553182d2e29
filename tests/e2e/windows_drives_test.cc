// quaylink.exe under wine with a [Drives] section: the remote user reaches
// the folders it names and nothing beside them. A mapped folder lies beside
// a secret file, with Unix links in it that lead out (wine shows a link to
// a directory as a reparse point in a listing, and a link to a file as a
// plain file; both open what they lead to); every hostile name, through
// every command, leaves what lies outside as it was and never shows the
// secret. Skipped on POSIX.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session_posix.h"
#include "transfer/format.h"

namespace quaylink::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPrompt = "\rC:\\>";
const std::string kSecret = "SECRET";
constexpr int kPeerWaitMs = 60000;

// The session's drive directory holds the mapped folder C: ("mapped"), the
// read-only E: ("other", with F: mapped inside it as "other/inner") and,
// beside them, the secret.
// The folder itself stays: the server holds it open.
void MakeMappedFolder(TempDir& drive) {
  drive.MakeDirectory("mapped");
  for (const auto& entry : fs::directory_iterator(drive.Path("mapped")))
    fs::remove_all(entry.path());
  drive.MakeDirectory("mapped/sub");
  drive.WriteFile("mapped/a.txt", "inside");
  drive.WriteFile("mapped/sub/b.txt", "below");
  fs::create_symlink("../secret.txt", drive.Path("mapped/out"));
  fs::create_symlink("..", drive.Path("mapped/outdir"));
  fs::create_symlink(drive.path(), drive.Path("mapped/abs"));
  fs::create_symlink(drive.Path("made-through-link.txt"), drive.Path("mapped/dangling"));
  fs::create_symlink("sub", drive.Path("mapped/insidelink"));
}

void PrepareDrive(TempDir& drive) {
  drive.WriteFile("secret.txt", kSecret);
  drive.MakeDirectory("other/inner");
  drive.WriteFile("other/c.txt", "read only");
  drive.WriteFile("other/inner/d.txt", "nested");
  MakeMappedFolder(drive);
}

SessionOptions Mapped(const std::string& more_settings = "") {
  SessionOptions options;
  options.comport = "Polltimeout=0\n";
  options.prepare_drive = PrepareDrive;
  options.windows_drives =
      "[Drives]\nC={DRIVE}\\mapped\nE={DRIVE}\\other\nF={DRIVE}\\other\\inner\n";
  options.extra_settings = "[General]\nProtocols=1\nLog=1\n[Readonly]\nE=1\n" + more_settings;
  return options;
}

// Everything outside the mapped folder, links as links: equal when nothing
// there was read into a change, created or removed.
std::map<std::string, std::string> Outside(TempDir& drive) {
  std::map<std::string, std::string> files;
  fs::path root = drive.path();
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string relative = fs::relative(it->path(), root).generic_string();
    if (relative == "mapped" || relative == "windows") {
      it.disable_recursion_pending();
      continue;
    }
    fs::file_status status = fs::symlink_status(it->path());
    if (fs::is_symlink(status)) {
      files[relative] = "<link>";
    } else if (fs::is_directory(status)) {
      files[relative] = "<dir>";
    } else {
      files[relative] = drive.ReadFile(relative);
    }
  }
  return files;
}

// Types `line`; returns what came up to the next prompt of C:, in whichever
// directory.
std::string Answer(PtySession& session, const std::string& line) {
  session.Send(line + "\r");
  std::string out = session.ReadUntil("\rC:\\");
  return out + session.ReadUntil(">");
}

// A name that reaches outside, or that Windows reads as more than a name.
struct Hostile {
  std::string name;
  std::string why;
};

std::vector<Hostile> HostileNames(TempDir& drive) {
  std::string secret = WindowsPath(drive.Path("secret.txt"));  // Z:\...\secret.txt
  std::string beside = secret.substr(2);                       // \...\secret.txt
  return {
      {"..\\secret.txt", ".. at the root"},
      {"..\\..\\..\\..\\..\\..\\secret.txt", "a run of .."},
      {"sub\\..\\..\\secret.txt", ".. after a name"},
      {"/../secret.txt", "forward separators"},
      {secret, "an unmapped letter (wine's Z: is the host root)"},
      {"\\\\?\\" + secret, "\\\\?\\ form"},
      {"\\\\.\\" + secret, "\\\\.\\ form"},
      {"\\\\?\\UNC\\localhost" + beside, "\\\\?\\UNC form"},
      {"\\\\localhost\\z$" + beside, "UNC name"},
      {"\\??\\" + secret, "\\??\\ form"},
      {"c:..\\secret.txt", "drive-relative"},
      {"e:..\\secret.txt", "drive-relative on another letter"},
      {"con", "device"},
      {"NUL", "device, upper case"},
      {"aux.txt", "device with an extension"},
      {"prn", "device"},
      {"com1", "device"},
      {"lpt9.log", "device with an extension"},
      {"com\xb9", "superscript device"},
      {"lpt\xb3.txt", "superscript device with an extension"},
      {"conin$", "console device"},
      {"CONOUT$", "console device"},
      {"clock$", "clock device"},
      {"nul .txt", "device, blank before the extension"},
      {"a.txt:s", "alternate data stream"},
      {"a.txt::$DATA", "default data stream"},
      {"a.txt.", "trailing dot"},
      {"a.txt ", "trailing blank"},
      {"sub.", "trailing dot on a directory"},
      {"out", "link to a file outside"},
      {"OUT", "link to a file outside, case changed"},
      {"outdir\\secret.txt", "link to the folder above"},
      {"abs\\secret.txt", "absolute link outside"},
      {"dangling", "link to a missing file outside"},
  };
}

void Quit(PtySession& session) {
  session.Send("quit\r");
  session.ReadUntil("Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(WindowsDrivesE2e, ServesTheMappedFolderOnly) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  PtySession session(Mapped());
  session.ReadGreeting();
  std::string dir = session.Ask("dir");
  EXPECT_NE(dir.find("a.txt"), std::string::npos) << dir;
  EXPECT_NE(dir.find("sub"), std::string::npos) << dir;
  EXPECT_NE(dir.find("insidelink"), std::string::npos) << dir;
  for (const char* absent : {"outdir", "abs", "dangling", "out ", "secret"}) {
    EXPECT_EQ(dir.find(absent), std::string::npos) << absent << " in\n" << dir;
  }
  EXPECT_NE(session.Ask("list a.txt").find("inside"), std::string::npos);
  EXPECT_NE(session.Ask("list insidelink\\b.txt").find("below"), std::string::npos);
  // Each letter keeps its own directory; .. stops at the root.
  EXPECT_EQ(session.Ask("chdir sub", "\rC:\\sub>"), "\r\n\rC:\\sub>");
  EXPECT_EQ(session.Ask("chdev e", "\rE:\\>"), "\r\n\rE:\\>");
  EXPECT_EQ(session.Ask("chdir inner", "\rE:\\inner>"), "\r\n\rE:\\inner>");
  EXPECT_EQ(session.Ask("chdev c", "\rC:\\sub>"), "\r\n\rC:\\sub>");
  EXPECT_EQ(session.Ask("chdir ..\\..\\..", kPrompt), "\r\n" + kPrompt);
  EXPECT_EQ(session.Ask("chdev d"), "\r\nDevice not found.\r\n" + kPrompt);
  EXPECT_EQ(session.Ask("chdev z"), "\r\nDevice not found.\r\n" + kPrompt);
  // [Readonly] E=1: E: reads but never changes, also where F: lies inside
  // it; F: itself is writable.
  EXPECT_NE(session.Ask("list e:..\\c.txt").find("read only"), std::string::npos);
  EXPECT_EQ(session.Ask("copy a.txt e:\\new.txt"), "\r\nCopy failed.\r\n" + kPrompt);
  session.Ask("erase e:\\c.txt");
  session.Ask("rename e:\\c.txt e:\\moved.txt");
  session.Ask("erase e:\\inner\\d.txt");
  EXPECT_EQ(session.drive().ReadFile("other/c.txt"), "read only");
  EXPECT_EQ(session.drive().ReadFile("other/inner/d.txt"), "nested");
  EXPECT_FALSE(session.drive().Exists("other/new.txt"));
  session.Ask("copy a.txt f:\\e.txt");
  EXPECT_EQ(session.drive().ReadFile("other/inner/e.txt"), "inside");
  std::string mapping = "drives C=" + WindowsPath(session.drive().Path("mapped")) +
                        " E=" + WindowsPath(session.drive().Path("other"));
  std::string log = session.StandardError();
  EXPECT_NE(log.find(mapping), std::string::npos) << log;
  Quit(session);
}

// Every hostile name through every command: DIR, LIST, COPY (either side),
// RENAME (either side), ERASE, CHDIR, DOWNLOAD, UPLOAD and SZ.
TEST(WindowsDrivesE2e, HostileNamesReachNothingOutside) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  PtySession session(Mapped());
  session.ReadGreeting();
  TempDir& drive = session.drive();
  const auto before = Outside(drive);
  for (const Hostile& hostile : HostileNames(drive)) {
    SCOPED_TRACE(hostile.why + ": " + hostile.name);
    const std::string& n = hostile.name;
    std::string out;
    for (const std::string& command :
         {"dir " + n, "list " + n, "copy " + n + " copied.txt", "copy a.txt " + n,
          "rename " + n + " renamed.txt", "rename a.txt " + n, "erase " + n, "chdir " + n,
          "download " + n, "sz " + n}) {
      out += Answer(session, command);
      if (!out.ends_with(kPrompt)) Answer(session, "chdir \\");
    }
    session.Send("upload\r");
    out += session.ReadUntil("Waiting for upload\r\n");
    session.Send(transfer::Header(n) + "planted" + transfer::FileEnd());
    out += session.ReadUntil(kPrompt);
    EXPECT_EQ(out.find(kSecret), std::string::npos) << out;
    EXPECT_TRUE(Outside(drive) == before);
    EXPECT_FALSE(drive.Exists("mapped/copied.txt")) << "the copy read something";
    MakeMappedFolder(drive);
  }
  Quit(session);
}

// RZ from lrzsz's sz, whose files carry hostile names: a device, a data
// stream, a trailing dot or blank, a link's name. None is stored, nothing
// outside changes.
TEST(WindowsDrivesE2e, HostileNamesFromSzAreRefused) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  PtySession session(Mapped());
  session.ReadGreeting();
  TempDir remote;
  std::vector<std::string> names = {"con",    "nul.txt", "com1", "lpt\xb9",  "clock$", "a.txt:s",
                                    "trail.", "trail ",  "out",  "dangling", "outdir", "fine.txt"};
  for (const std::string& name : names) remote.WriteFile(name, "planted " + name);
  const auto before = Outside(session.drive());
  session.Send("rz\r");
  pid_t peer = fork();
  if (peer == 0) {
    int line = session.pty().master();
    dup2(line, 0);
    dup2(line, 1);
    if (chdir(remote.path().c_str()) != 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>("sz")};
    for (const std::string& name : names) argv.push_back(const_cast<char*>(name.c_str()));
    argv.push_back(nullptr);
    execvp("sz", argv.data());
    _exit(127);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
  while (waitpid(peer, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(peer, SIGKILL);
      waitpid(peer, &status, 0);
      ADD_FAILURE() << "sz did not end";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  session.ReadUntil(kPrompt, 10000);
  EXPECT_TRUE(Outside(session.drive()) == before);
  EXPECT_EQ(session.drive().ReadFile("mapped/fine.txt"), "planted fine.txt");
  EXPECT_EQ(session.drive().ReadFile("mapped/a.txt"), "inside");
  std::vector<std::string> stored;
  for (const auto& entry : fs::directory_iterator(session.drive().Path("mapped"))) {
    stored.push_back(entry.path().filename().string());
  }
  std::sort(stored.begin(), stored.end());
  // The protocols keep a name's last component: "a.txt:s" arrives as "s".
  EXPECT_EQ(stored, (std::vector<std::string>{"a.txt", "abs", "dangling", "fine.txt", "insidelink",
                                              "out", "outdir", "s", "sub"}));
  Quit(session);
}

// The start directory is the working directory seen through the folder
// that holds it; Initialdirectory= is a directory of the mapped letters.
TEST(WindowsDrivesE2e, StartsWhereTheMappingSaysSo) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  const struct {
    std::string start_in;
    std::string initial;
    std::string prompt;
  } cases[] = {
      {"mapped/sub", "", "\rC:\\sub>"},
      {"other/inner", "", "\rF:\\>"},  // the deepest folder holding it
      {"", "", kPrompt},               // outside every folder: the first root
      {"mapped/sub", "E:\\inner", "\rE:\\inner>"},
      {"", "Z:\\tmp", kPrompt},  // no mapped letter: passed over
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start_in + " " + c.initial);
    SessionOptions options = Mapped();
    options.start_in = c.start_in;
    options.extra_settings = "[General]\nInitialdirectory=" + c.initial + "\n";
    PtySession session(options);
    std::string greeting = session.ReadUntil(c.prompt);
    EXPECT_TRUE(greeting.ends_with(c.prompt)) << greeting;
    Quit(session);
  }
}

// A [Drives] section that names no usable letter stops the server before
// it opens the port, and --check says why: never every drive of the PC.
TEST(WindowsDrivesE2e, ASectionWithoutALetterStopsTheStart) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  for (const std::string section : {"[Drives]\n", "[Drives]\nCC={DRIVE}\n1=x\nD=\n"}) {
    SCOPED_TRACE(section);
    {
      SessionOptions options;
      options.windows_drives = section;
      PtySession session(options);
      EXPECT_EQ(session.WaitExit(8000), 1);
      EXPECT_EQ(session.FatalMessage(), "No drive to serve");
      EXPECT_NE(session.FatalCause().find("[Drives] names no drive letter"), std::string::npos)
          << session.FatalCause();
    }
    SessionOptions options;
    options.windows_drives = section;
    options.args = {"--check"};
    PtySession session(options);
    EXPECT_EQ(session.WaitExit(8000), 1);
    std::string out = session.StandardOutput();
    EXPECT_NE(out.find("Result: a server started now would fail with: No drive to serve: "
                       "[Drives] names no drive letter"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Drive C: C:\\"), std::string::npos) << out;
  }
}

// --check names each letter with its folder, whether it is there and can be
// written, and read-only.
TEST(WindowsDrivesE2e, CheckReportsEachMappedLetter) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  SessionOptions options = Mapped();
  options.windows_drives += "G={DRIVE}\\missing\n";
  options.args = {"--check"};
  PtySession session(options);
  EXPECT_EQ(session.WaitExit(8000), 0);
  std::string out;
  for (char ch : session.StandardOutput()) {
    if (ch != '\r') out += ch;
  }
  std::string folder = WindowsPath(session.drive().path());
  for (const std::string& line :
       {"Drive C: " + folder + "\\mapped (exists, writable)",
        "Drive E: " + folder + "\\other (exists, writable, read-only to the remote user)",
        "Drive F: " + folder + "\\other\\inner (exists, writable)",
        "Drive G: " + folder + "\\missing (does not exist)",
        std::string("Result: a server started now would reach its prompt.")}) {
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << "missing: " << line << "\nin:\n" << out;
  }
}

}  // namespace
}  // namespace quaylink::testing
