// The DOS view under the commands of the remote user: the command loop over a
// scripted port on a real tree with links, the host changing links between
// commands.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/server_state.h"
#include "platform/posix/posix_platform.h"
#include "shell/command_loop.h"
#include "tests/support/scripted_port.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_platform.h"
#include "transfer/format.h"

namespace quaylink {
namespace {

namespace fs = std::filesystem;
using ::quaylink::testing::ProcessExit;
using ::quaylink::testing::ScriptedPort;
using ::quaylink::testing::TempDir;
using ::quaylink::testing::TestPlatform;

const std::string kMarker = "MARKER-beyond-the-roots";

// Drives C: (tree/c) and D: (tree/d), with tree/outside beyond both, and
// the command loop on them.
class CommandsOverTheView : public ::testing::Test {
 protected:
  CommandsOverTheView() {
    tree.MakeDirectory("c");
    tree.MakeDirectory("d");
    tree.MakeDirectory("outside");
    tree.WriteFile("outside/secret.txt", kMarker);
    tree.WriteFile("outside/" + kMarker, kMarker);
  }

  void Start() {
    settings.WriteFile("QUAYLINK.INI",
                       "[Drives]\nC=" + tree.Path("c") + "\nD=" + tree.Path("d") + "\n");
    platform = CreatePosixPlatform(settings.Path("QUAYLINK.INI"));
    os = std::make_unique<TestPlatform>(*platform);
    state = std::make_unique<ServerState>(*os);
    state->VersionText = "1.3, 1999-01-16";
    state->ColumnBlanks = std::string(46, ' ');
    state->Settings.InitialDirectory = "C:\\";
  }

  // Types `line` (then sends `after`, e.g. an UPLOAD frame) in the current
  // directory of the session so far; returns everything after the echo.
  std::string Type(const std::string& line, const std::string& after = "") {
    auto scripted = std::make_unique<ScriptedPort>();
    ScriptedPort* port = scripted.get();
    state->PortHandle = std::move(scripted);
    state->Settings.InitialDirectory = platform->GetCurrentDirectory();
    port->Input(line + "\r" + after);
    try {
      RunCommandLoop(*state);
    } catch (const ProcessExit&) {
    }
    std::string out;
    for (size_t i = 3; i < port->writes().size(); ++i) out += port->writes()[i];
    size_t echo = out.find("\r\n");
    return echo == std::string::npos ? out : out.substr(echo);
  }

  // Every path below `relative` with its content ("<dir>", "<link> target").
  std::map<std::string, std::string> Snapshot(const std::string& relative) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree.Path(relative))) {
      std::string name = fs::relative(entry.path(), tree.path()).string();
      if (entry.is_symlink()) {
        files[name] = "<link> " + fs::read_symlink(entry.path()).string();
      } else {
        files[name] = entry.is_directory() ? "<dir>" : tree.ReadFile(name);
      }
    }
    return files;
  }

  std::vector<std::string> TopLevel() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Points the host link `relative` at `target`, replacing whatever is there.
  void SetLink(const std::string& relative, const std::string& target) {
    std::string fresh = tree.Path(relative + ".new");
    unlink(fresh.c_str());
    ASSERT_EQ(symlink(target.c_str(), fresh.c_str()), 0);
    ASSERT_EQ(rename(fresh.c_str(), tree.Path(relative).c_str()), 0) << relative;
  }

  TempDir tree;
  TempDir settings;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<TestPlatform> os;
  std::unique_ptr<ServerState> state;
};

// From fixed seeds: random CHDIR, RENAME, COPY, ERASE, UPLOAD, LIST, DIR and
// DOWNLOAD lines over names of a tree with links, the host re-pointing links
// between the commands. No byte from beyond the roots may reach the line, and
// nothing beyond them may change.
TEST_F(CommandsOverTheView, RandomSequencesNeverLeaveTheRoots) {
  const std::vector<std::string> names = {
      "a",   "a\\up",  "a\\up\\up", "a\\f.txt", "b.txt",      "l1",      "l1\\secret.txt",
      "l2",  "a\\l3",  "d:\\l4",    "d:g.txt",  "secret.txt", "new.txt", ".profile",
      "..",  "\\",     "d:",        "out",      "rel",        "tod",     "out\\secret.txt",
      "*.*", "l1\\*.*"};
  const std::vector<std::string> link_slots = {"c/l1", "c/l2", "c/a/l3", "d/l4"};
  const std::vector<std::string> targets = {"..",
                                            "../..",
                                            ".",
                                            "a",
                                            "b.txt",
                                            "../outside",
                                            "../outside/secret.txt",
                                            tree.Path("outside"),
                                            tree.Path("outside/secret.txt"),
                                            tree.Path("c/b.txt"),
                                            tree.Path("d"),
                                            tree.Path("c/../outside"),
                                            "../d/g.txt",
                                            "nowhere",
                                            "l1",
                                            "up/up/up"};
  const std::vector<std::string> commands = {"chdir", "rename", "copy",     "erase",
                                             "list",  "dir",    "download", "upload"};
  for (uint32_t seed : {1u, 7u, 42u, 1999u, 2024u, 4711u, 31337u, 65521u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    fs::remove_all(tree.Path("c"));
    fs::remove_all(tree.Path("d"));
    tree.MakeDirectory("c/a");
    tree.MakeDirectory("d");
    tree.WriteFile("c/a/f.txt", "inside a");
    tree.WriteFile("c/b.txt", "inside b");
    tree.WriteFile("d/g.txt", "on d");
    ASSERT_EQ(symlink("..", tree.Path("c/a/up").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path("outside").c_str(), tree.Path("c/out").c_str()), 0);
    ASSERT_EQ(symlink("../outside", tree.Path("c/rel").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path("d").c_str(), tree.Path("c/tod").c_str()), 0);
    for (const std::string& slot : link_slots) SetLink(slot, "a");
    Start();
    const auto outside = Snapshot("outside");
    const auto top = TopLevel();

    uint32_t random = seed;
    auto next = [&random](size_t bound) {
      random = random * 1103515245u + 12345u;
      return static_cast<size_t>((random >> 16) & 0x7fff) % bound;
    };
    auto pick_name = [&] {
      std::string name = names[next(names.size())];
      if (next(3) == 0) name += "\\" + names[next(names.size())];
      return name;
    };
    for (int step = 0; step < 400; ++step) {
      if (next(3) == 0) {
        // The host re-points a link, if it still lies where it was made.
        const std::string& slot = link_slots[next(link_slots.size())];
        struct stat info;
        if (lstat(tree.Path(slot).c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
          SetLink(slot, targets[next(targets.size())]);
        }
      } else if (next(8) == 0) {
        // The host puts a link to outside in place of the directory "a", or
        // the directory back.
        struct stat info;
        if (lstat(tree.Path("c/a").c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            lstat(tree.Path("c/a.kept").c_str(), &info) != 0) {
          ASSERT_EQ(rename(tree.Path("c/a").c_str(), tree.Path("c/a.kept").c_str()), 0);
          ASSERT_EQ(symlink(tree.Path("outside").c_str(), tree.Path("c/a").c_str()), 0);
        } else if (lstat(tree.Path("c/a").c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
                   lstat(tree.Path("c/a.kept").c_str(), &info) == 0) {
          ASSERT_EQ(unlink(tree.Path("c/a").c_str()), 0);
          ASSERT_EQ(rename(tree.Path("c/a.kept").c_str(), tree.Path("c/a").c_str()), 0);
        }
      }
      const std::string& command = commands[next(commands.size())];
      std::string line, after;
      if (command == "upload") {
        line = "upload";
        after = transfer::Header(pick_name()) + "uploaded" + transfer::FileEnd();
      } else if (command == "rename" || command == "copy") {
        line = command + " " + pick_name() + " " + pick_name();
      } else {
        line = command + " " + pick_name();
      }
      std::string out = Type(line, after);
      ASSERT_EQ(out.find(kMarker), std::string::npos) << line << "\n" << out;
    }
    EXPECT_EQ(Snapshot("outside"), outside);
    EXPECT_EQ(TopLevel(), top);
  }
}

// Names holding a byte below 32 do not exist: not listed, not opened, never
// made, each command with its own failure.
TEST_F(CommandsOverTheView, NamesWithBytesBelow32DoNotExist) {
  tree.WriteFile("c/plain.txt", "plain");
  tree.WriteFile("c/esc\x1bname.txt", kMarker);
  tree.WriteFile("c/ctl\x01name.txt", kMarker);
  tree.MakeDirectory("c/dir\x1f");
  tree.WriteFile("c/dir\x1f/f.txt", kMarker);
  // A link whose target holds such a name leads nowhere.
  ASSERT_EQ(symlink("ctl\x01name.txt", tree.Path("c/to_ctl.txt").c_str()), 0);
  Start();
  const auto before = Snapshot("c");
  const std::string kUpload = transfer::Header("up\x01load.txt") + "data" + transfer::FileEnd();
  struct Case {
    std::string line;
    std::string after;   // sent after the line
    std::string answer;  // after the line end, before the prompt
  } cases[] = {
      {"list ctl\x01name.txt", "", "Open failed.\r\n"},
      {"list CTL\x01NAME.TXT", "", "Open failed.\r\n"},
      {"list to_ctl.txt", "", "Open failed.\r\n"},
      {"list dir\x1f\\f.txt", "", "Open failed.\r\n"},
      {"download ctl\x01name.txt", "", "File not found.\r\n"},
      {"copy ctl\x01name.txt x.txt", "", "No input file.\r\n"},
      {"copy plain.txt new\x01name.txt", "", "Copy failed.\r\n"},
      {"rename plain.txt a\x01"
       "b",
       "", "Rename failed.\r\n"},
      {"rename ctl\x01name.txt y.txt", "", "Rename failed.\r\n"},
      {"erase ctl\x01name.txt", "", "Erase failed.\r\n"},
      {"chdir dir\x1f", "", "Directory not found.\r\n"},
      {"upload", kUpload, "Waiting for upload\r\n\x13\x11\x13\x11Upload failed.\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Type(c.line, c.after), "\r\n" + c.answer + "\rC:\\>") << c.line;
    EXPECT_EQ(Snapshot("c"), before) << c.line;
  }
  // Listings and batches skip them.
  for (const char* line : {"dir", "dir *.txt", "dir *\x1f*", "download *"}) {
    std::string out = Type(line);
    EXPECT_EQ(out.find(kMarker), std::string::npos) << line;
    for (const char* name : {"esc", "ctl", "dir\x1f", "to_ctl"}) {
      EXPECT_EQ(out.find(name), std::string::npos) << line << " " << name << "\n" << out;
    }
  }
  EXPECT_NE(Type("dir").find("plain.txt"), std::string::npos);
}

}  // namespace
}  // namespace quaylink
