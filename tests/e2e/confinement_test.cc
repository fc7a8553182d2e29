// The drive root holds against a hostile remote user and a hostile host
// process: the real server over a pty, its drive C: a directory "root" inside
// the session's temporary directory, and files with a marker right beside the
// root, where nothing the remote user types may reach.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "tests/support/pty_session_posix.h"
#include "transfer/format.h"

namespace quaylink::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPrompt = "\rC:\\>";
const std::string kMarker = "MARKER-beyond-the-root";
constexpr int kAfterTheWaitMs = 25000;

// C: is <session>/root; `prepare` fills the session directory before start.
SessionOptions RootBelowTheSession(std::function<void(TempDir&)> prepare) {
  SessionOptions options;
  options.settings_text =
      "[Comport]\nPort=2\nPolltimeout=0\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}/root\n";
  options.prepare_drive = [prepare](TempDir& dir) {
    dir.MakeDirectory("root");
    prepare(dir);
  };
  return options;
}

// Sends a file `name` holding `content` by UPLOAD; returns the answer.
std::string Upload(PtySession& session, const std::string& name, const std::string& content,
                   const std::string& prompt = kPrompt) {
  std::string waiting = session.Ask("upload", "Waiting for upload\r\n");
  session.Send(transfer::Header(name) + content + transfer::FileEnd());
  return waiting + session.ReadUntil(prompt);
}

// Every path of the session directory outside the root, with its content.
std::map<std::string, std::string> Beyond(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::end(it); ++it) {
    std::string relative = fs::relative(it->path(), dir.path()).string();
    if (relative == "root") {
      it.disable_recursion_pending();
      continue;
    }
    files[relative] = it->is_symlink()     ? "<link>"
                      : it->is_directory() ? "<dir>"
                                           : dir.ReadFile(relative);
  }
  return files;
}

// The remote user alone, with one ordinary link inside the root: moving a
// directory that holds a ".." link must not carry the current directory, or
// a later name, above the root.
TEST(ConfinementE2e, LinkToTheParentMovedAboutStaysInside) {
  if (UnderWine()) GTEST_SKIP() << "host links under the POSIX view";
  PtySession session(RootBelowTheSession([](TempDir& dir) {
    dir.WriteFile(".profile", kMarker);
    dir.MakeDirectory("root/sub");
    ASSERT_EQ(symlink("..", dir.Path("root/sub/up").c_str()), 0);
  }));
  const auto before = Beyond(session.drive());
  std::string seen = session.ReadGreeting();

  const std::string in_up = "\rC:\\up>";
  struct Step {
    std::string line;
    std::string answer;
    std::string prompt;
  } steps[] = {
      {"rename \\sub \\up", "", kPrompt},
      {"chdir \\up", "", in_up},
      // \up\up\up is \up itself, the current directory, by another name.
      {"rename \\up\\up\\up \\up_old", "Rename failed.\r\n", in_up},
      {"rename \\up_old\\up \\up", "Rename failed.\r\n", in_up},
      {"list .profile", "Open failed.\r\n", in_up},
      {"copy .profile \\copied", "No input file.\r\n", in_up},
      // Away from it, the directory may move; its link then leads above the
      // root and counts as absent.
      {"chdir \\", "", kPrompt},
      {"rename \\up\\up\\up \\up_old", "", kPrompt},
      {"rename \\up_old\\up \\up", "", kPrompt},
      {"chdir \\up", "Directory not found.\r\n", kPrompt},
      {"list \\up\\.profile", "Open failed.\r\n", kPrompt},
      {"copy \\up\\.profile \\copied", "No input file.\r\n", kPrompt},
      {"dir \\up\\*.*", "\f\f", kPrompt},
  };
  for (const Step& step : steps) {
    std::string answer = session.Ask(step.line, step.prompt);
    seen += answer;
    EXPECT_EQ(answer, "\r\n" + step.answer + step.prompt) << step.line;
  }
  std::string upload = Upload(session, ".profile", "overwritten");
  seen += upload;
  EXPECT_EQ(upload, "\r\nWaiting for upload\r\n\x13\x11\x13\x11" + kPrompt);
  EXPECT_EQ(session.drive().ReadFile("root/.profile"), "overwritten");
  // Every file the root offers; the link above the root is not among them.
  session.Send("download *\r");
  seen += session.ReadUntil(transfer::BatchEnd() + kPrompt, kAfterTheWaitMs);
  std::string sent;  // the PC escapes every byte of a file
  for (char c : std::string("overwritten")) sent += transfer::EscapedByte(static_cast<uint8_t>(c));
  EXPECT_NE(seen.find(sent), std::string::npos) << seen;

  EXPECT_EQ(seen.find(kMarker), std::string::npos) << seen;
  EXPECT_EQ(Beyond(session.drive()), before);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

// The host replaces the current directory by a link to a place outside:
// relative names then find nothing, until the next CHDIR.
TEST(ConfinementE2e, CurrentDirectoryReplacedByALinkLeadsNowhere) {
  if (UnderWine()) GTEST_SKIP() << "host links under the POSIX view";
  PtySession session(RootBelowTheSession([](TempDir& dir) {
    dir.MakeDirectory("root/work");
    dir.MakeDirectory("elsewhere");
    dir.WriteFile("elsewhere/secret.txt", kMarker);
    dir.WriteFile("root/kept.txt", "kept");
  }));
  TempDir& dir = session.drive();
  std::string seen = session.ReadGreeting();
  const std::string in_work = "\rC:\\work>";
  seen += session.Ask("chdir work", in_work);
  ASSERT_EQ(rmdir(dir.Path("root/work").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path("elsewhere").c_str(), dir.Path("root/work").c_str()), 0);
  const auto before = Beyond(dir);

  struct Step {
    std::string line;
    std::string answer;
  } steps[] = {
      {"list secret.txt", "Open failed.\r\n"},
      {"copy secret.txt \\got.txt", "No input file.\r\n"},
      {"copy \\kept.txt new.txt", "Copy failed.\r\n"},
      {"rename secret.txt \\got.txt", "Rename failed.\r\n"},
      {"erase secret.txt", "Erase failed.\r\n"},
      {"dir", "\f\f"},
      {"download secret.txt", "File not found.\r\n"},
  };
  for (const Step& step : steps) {
    std::string answer = session.Ask(step.line, in_work);
    seen += answer;
    EXPECT_EQ(answer, "\r\n" + step.answer + in_work) << step.line;
  }
  std::string upload = Upload(session, "secret.txt", "overwritten", in_work);
  seen += upload;
  EXPECT_EQ(upload, "\r\nWaiting for upload\r\n\x13\x11\x13\x11Upload failed.\r\n" + in_work);
  EXPECT_EQ(seen.find(kMarker), std::string::npos) << seen;
  EXPECT_EQ(Beyond(dir), before);
  EXPECT_FALSE(dir.Exists("root/got.txt"));
  // A CHDIR through the link is refused; one to the root works.
  EXPECT_EQ(session.Ask("chdir \\work", in_work), "\r\nDirectory not found.\r\n" + in_work);
  EXPECT_EQ(session.Ask("chdir \\"), "\r\n" + kPrompt);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

// A host thread swaps links between a target inside and one outside while
// the server serves LIST, COPY, DIR and UPLOAD on them; no round may reach
// outside, whenever the swap falls.
TEST(ConfinementE2e, LinksSwappedDuringCommandsNeverLeadOutside) {
  if (UnderWine()) GTEST_SKIP() << "host links under the POSIX view";
  PtySession session(RootBelowTheSession([](TempDir& dir) {
    dir.MakeDirectory("root/in");
    dir.WriteFile("root/in/data.txt", "inside data");
    dir.WriteFile("root/file.txt", "inside file");
    dir.MakeDirectory("out");
    dir.WriteFile("out/data.txt", kMarker);
    dir.WriteFile("out/" + kMarker, "");
    dir.WriteFile("file.txt", kMarker);
    ASSERT_EQ(symlink("in", dir.Path("root/swing").c_str()), 0);
    ASSERT_EQ(symlink("file.txt", dir.Path("root/swing.txt").c_str()), 0);
  }));
  TempDir& dir = session.drive();
  const auto before = Beyond(dir);
  std::string seen = session.ReadGreeting();

  // Each swap makes a new link beside the old one and renames it over, so
  // the name always exists and points one way or the other.
  std::atomic<bool> stop{false};
  std::atomic<int> swaps{0};
  std::thread swapper([&] {
    const struct {
      std::string name, inside, outside;
    } links[] = {{"swing", "in", dir.Path("out")}, {"swing.txt", "file.txt", "../file.txt"}};
    for (int turn = 0; !stop && turn < 1000000; ++turn) {
      for (const auto& link : links) {
        std::string fresh = dir.Path("root/.swap");
        unlink(fresh.c_str());
        if (symlink((turn % 2 == 0 ? link.outside : link.inside).c_str(), fresh.c_str()) != 0 ||
            rename(fresh.c_str(), dir.Path("root/" + link.name).c_str()) != 0) {
          return;
        }
      }
      ++swaps;
    }
  });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int rounds = 0;
  for (; rounds < 60 && std::chrono::steady_clock::now() < deadline; ++rounds) {
    seen += session.Ask("list swing\\data.txt");
    seen += session.Ask("list swing.txt");
    seen += session.Ask("copy swing\\data.txt copy1.txt");
    seen += session.Ask("copy swing.txt copy2.txt");
    seen += session.Ask("dir swing\\*.*");
    seen += session.Ask("dir swing.txt");
    seen += Upload(session, "swing.txt", "uploaded " + std::to_string(rounds));
    for (const char* copy : {"root/copy1.txt", "root/copy2.txt"}) {
      if (dir.Exists(copy)) {
        EXPECT_EQ(dir.ReadFile(copy).find(kMarker), std::string::npos) << copy;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  stop = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(seen.find(kMarker), std::string::npos) << seen.substr(0, 2000);
  EXPECT_EQ(Beyond(dir), before);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace quaylink::testing
