#include "transfer/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/command_loop.h"
#include "tests/support/server_fixture.h"
#include "transfer/format.h"

namespace quaylink {
namespace {

using testing::ScriptedPort;
using testing::ServerTest;
using testing::TestPlatform;
using Events = std::vector<std::string>;

const std::string kE(1, '\x1b');
const std::string kAnnounceTail = "starts in 15 seconds.\r\n";

// A scripted port that also keeps one log of writes and reads in the order
// they happen, so that "nothing is sent while paused" can be seen. A poll is
// a read with a time-out; a wait has no time limit (ReceiveByte).
class EventPort final : public SerialPort {
 public:
  ScriptedPort script;
  Events events;

  bool Setup(size_t, size_t) override { return true; }
  bool GetState() override { return true; }
  bool BuildState(const std::string&) override { return true; }
  bool SetState() override { return true; }
  bool SetTimeouts(int, int) override { return true; }
  bool Write(std::string_view text, size_t* written) override {
    bool ok = script.Write(text, written);
    if (ok) events.emplace_back(text.substr(0, *written));
    return ok;
  }
  bool WaitWatchingLine(int milliseconds) override { return script.WaitWatchingLine(milliseconds); }
  ReadResult ReadAttempt(uint8_t* byte, int timeout_ms) override {
    ReadResult result = script.Read(byte, timeout_ms);
    std::string kind = timeout_ms == kNoTimeLimit ? "<wait " : "<poll ";
    events.push_back(kind + (result == ReadResult::kByte ? std::to_string(*byte) : "-") + ">");
    return result;
  }
  void Close() override { script.Close(); }
};

// The escaped writes of `data`: one per 4 bytes (the 16 wire bytes between
// two polls), the last one with what is left.
Events Escaped(const std::string& data) {
  Events writes;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 4 == 0) writes.emplace_back();
    writes.back() += transfer::EscapedByte(static_cast<uint8_t>(data[i]));
  }
  return writes;
}

Events Join(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The frame of `data`; with `idle_polls`, a poll that finds nothing follows
// every 4th byte.
Events Frame(const std::string& name, const std::string& data, bool idle_polls = false) {
  Events frame{transfer::Header(name)};
  for (const std::string& group : Escaped(data)) {
    frame.push_back(group);
    if (group.size() == 16 && idle_polls) frame.push_back("<poll ->");
  }
  frame.push_back(kE + "E");
  return frame;
}

class DownloadTest : public ServerTest {
 protected:
  DownloadTest() {
    auto events = std::make_unique<EventPort>();
    log = events.get();
    port = &events->script;
    state.PortHandle = std::move(events);
  }

  // Runs DOWNLOAD on an already normalised line; returns what it did on the
  // link and clears the log.
  Events Download(const std::string& line) {
    state.CommandLine = line;
    state.LineLength = line.size();
    transfer::DownloadFiles(state);
    EXPECT_EQ(state.CommandLine, "");
    Events events;
    events.swap(log->events);
    return events;
  }

  EventPort* log;
};

TEST(HeaderName, CutsBaseAndExtensionAtTheFirstDot) {
  struct Case {
    const char* name;
    const char* header;
  } cases[] = {
      {"report.txt", "report.txt"},
      {"averyveryverylongname.text", "averyveryver.tex"},
      {"readme", "readme"},
      {"abcdefghijklmnop", "abcdefghijkl"},
      {".profile", ".pro"},
      {"archive.tar.gz", "archive.tar"},
      {"abc.", "abc."},
      {"sub.dir\\notes.txt", "sub.dir"},
      {"abcdefghijkl", "abcdefghijkl"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(transfer::HeaderName(c.name), c.header) << c.name;
}

TEST_F(DownloadTest, MissingOrEmptyArgument) {
  // "download" alone never reaches DownloadFiles: the command table answers it.
  state.CommandLine = "download";
  EndOfLine(state);
  ASSERT_EQ(log->events.size(), 3u);  // the echo, the reply, the prompt
  EXPECT_EQ(log->events[1], "No filename given.\r\n");
  log->events.clear();
  EXPECT_EQ(Download("downloadx"), Events{});
  EXPECT_TRUE(port->waits().empty());
}

TEST_F(DownloadTest, SendsOneFileAfterTheAnnouncementAndTheWait) {
  drive.dir().WriteFile("report.txt", "abc");
  // A read-only file is sent like any other.
  std::filesystem::permissions(drive.dir().Path("report.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(Download("download report.txt"),
            Join({{"Download of report.txt" + kAnnounceTail}, Frame("report.txt", "abc")}));
  EXPECT_EQ(port->waits(), std::vector<int>{15000});
  EXPECT_EQ(state.TransferFile, nullptr);
}

TEST_F(DownloadTest, PollsAfterEveryFourBytesWithThePollTimeout) {
  drive.dir().WriteFile("nine.bin", "012345678");
  state.PollTimeout = 37;
  port->Nothing(2);
  EXPECT_EQ(Download("download nine.bin"),
            Join({{"Download of nine.bin" + kAnnounceTail}, Frame("nine.bin", "012345678", true)}));
  EXPECT_EQ(port->read_timeouts(), (std::vector<int>{37, 37}));
}

TEST_F(DownloadTest, PauseHoldsTheDataUntilResume) {
  drive.dir().WriteFile("twelve.bin", "abcdefghijkl");
  // First poll: XOFF; while paused 'x', nothing and a second XOFF are dropped
  // until XON. Second poll: an XON without XOFF is dropped. Third: 'q' dropped.
  port->Input("\x13x").Nothing().Input("\x13\x11\x11q");
  Events expected =
      Join({{"Download of twelve.bin" + kAnnounceTail, transfer::Header("twelve.bin")},
            Escaped("abcd"),
            {"<poll 19>", "<wait 120>", "<wait ->", "<wait 19>", "<wait 17>"},
            Escaped("efgh"),
            {"<poll 17>"},
            Escaped("ijkl"),
            {"<poll 113>", kE + "E"}});
  EXPECT_EQ(Download("download twelve.bin"), expected);
  EXPECT_EQ(port->remaining_input(), 0u);
}

TEST_F(DownloadTest, BatchSendsEveryEntryThatOpensAndEndsTheBatch) {
  drive.dir().MakeDirectory("a");
  drive.dir().WriteFile("b.txt", "hi");
  drive.dir().MakeDirectory("c");
  drive.dir().WriteFile("d.txt", "");
  drive.dir().WriteFile("e.txt", "xyz");
  // A test drive that is a directory and not a drive root (Windows) also
  // yields "." and "..".
  Events dots;
  if (drive.DosRoot() != "C:\\") dots = {"File not found.\r\n", "File not found.\r\n"};
  // No file reaches 4 bytes, so there is no poll: the count starts afresh for
  // each file.
  EXPECT_EQ(Download("download *"),
            Join({dots,
                  {"File not found.\r\n", "Download of b.txt" + kAnnounceTail},
                  Frame("b.txt", "hi"),
                  {"File not found.\r\n"},
                  Frame("d.txt", ""),
                  Frame("e.txt", "xyz"),
                  {kE + "Z"}}));
  EXPECT_EQ(port->waits(), std::vector<int>{15000});
  EXPECT_EQ(state.Search.SearchHandle, nullptr);
}

// The event log gets each file with the bytes sent, and each that did not
// open; never what a file holds.
TEST_F(DownloadTest, LogsEachFileWithItsByteCount) {
  std::vector<std::string> logged;
  state.EventLog = [&logged](std::string_view event) { logged.emplace_back(event); };
  drive.dir().MakeDirectory("a");
  drive.dir().WriteFile("b.txt", "secret");
  drive.dir().WriteFile("d.txt", "");
  port->Nothing(1);  // the poll after the fourth byte of b.txt
  Download("download *");
  Download("download missing.txt");
  std::vector<std::string> expected;
  if (drive.DosRoot() != "C:\\") expected = {"DOWNLOAD .: not found", "DOWNLOAD ..: not found"};
  for (const char* line : {"DOWNLOAD a: not found", "DOWNLOAD b.txt: sent 6 bytes",
                           "DOWNLOAD d.txt: sent 0 bytes", "DOWNLOAD missing.txt: not found"}) {
    expected.push_back(line);
  }
  EXPECT_EQ(logged, expected);
}

TEST_F(DownloadTest, FailuresSendOnlyTheirMessages) {
  drive.dir().MakeDirectory("sub/x");
  drive.dir().WriteFile("abc.txt", "abc");
  // Outside a drive root the search yields ".", ".." and "x": none opens.
  EXPECT_EQ(Download("download sub\\*"), (Events{"File not found.\r\n", "File not found.\r\n",
                                                 "File not found.\r\n", kE + "Z"}));
  EXPECT_EQ(Download("download *.zzz"), Events{});
  EXPECT_EQ(Download("download a?c.txt"), Events{"File not found.\r\n"});
  EXPECT_EQ(Download("download missing.txt"), Events{"File not found.\r\n"});
  EXPECT_EQ(Download("download sub"), Events{"File not found.\r\n"});
  EXPECT_TRUE(port->waits().empty());
  EXPECT_EQ(state.Search.SearchHandle, nullptr);
}

TEST_F(DownloadTest, PatternWithDirectoryPartSendsTheSearchedDirectorysFiles) {
  drive.dir().MakeDirectory("sub");
  drive.dir().WriteFile("sub/n.txt", "SUB");
  drive.dir().WriteFile("n.txt", "TOP");
  EXPECT_EQ(Download("download sub\\*.txt"),
            Join({{"Download of n.txt" + kAnnounceTail}, Frame("n.txt", "SUB"), {kE + "Z"}}));
}

TEST_F(DownloadTest, HeaderNameComesFromTheWholeNameButTheFileFromTheName) {
  drive.dir().MakeDirectory("sub.dir");
  drive.dir().WriteFile("sub.dir/notes.txt", "n");
  drive.dir().WriteFile("averyveryverylongname.text", "L");
  EXPECT_EQ(Download("download sub.dir\\notes.txt"),
            Join({{"Download of sub.dir" + kAnnounceTail}, Frame("sub.dir", "n")}));
  EXPECT_EQ(
      Download("download averyveryverylongname.text"),
      Join({{"Download of averyveryver.tex" + kAnnounceTail}, Frame("averyveryver.tex", "L")}));
}

TEST_F(DownloadTest, TypedNamesArriveLowerCasedFoundNamesKeepTheirCase) {
  drive.dir().WriteFile("README.TXT", "r");
  EXPECT_EQ(
      Download("download *.txt"),
      Join({{"Download of README.TXT" + kAnnounceTail}, Frame("README.TXT", "r"), {kE + "Z"}}));
  // Through the command loop, which lower-cases the line.
  Run("DOWNLOAD README.TXT\r");
  std::string out = OutputAfterStart();
  EXPECT_NE(out.find("Download of readme.txt" + kAnnounceTail + transfer::Header("readme.txt") +
                     kE + "B72" + kE + "E\r" + drive.DosRoot() + ">"),
            std::string::npos)
      << out;
}

TEST_F(DownloadTest, LargeFileArrivesWholeInOneWritePerPollGroup) {
  std::string content;
  for (int i = 0; i < 10000; ++i) content.push_back(static_cast<char>((i * 7 + 3) % 256));
  drive.dir().WriteFile("big.bin", content);
  port->Nothing(2500);
  Events events = Download("download big.bin");
  ASSERT_EQ(events.size(), 2 + 2500 + 2500 + 1u);
  std::string received;
  for (const std::string& e : events) {
    if (e.size() != 16) continue;
    for (size_t at = 0; at < e.size(); at += 4) {
      ASSERT_EQ(e.substr(at, 2), kE + "B");
      received.push_back(static_cast<char>(transfer::DecodeEscaped(
          static_cast<uint8_t>(e[at + 2]), static_cast<uint8_t>(e[at + 3]))));
    }
  }
  EXPECT_EQ(received, content);
  EXPECT_EQ(events.back(), kE + "E");
}

// A line that holds every write after a few bytes: each text is written again
// from where it stopped, so the wire carries every byte once, in order, and
// nothing else.
TEST_F(DownloadTest, HeldLineLosesNoByte) {
  std::string content = "0123456789abcdefghij";
  drive.dir().WriteFile("held.bin", content);
  port->TakeAtMost(3);
  port->Nothing(5);
  Download("download held.bin");
  std::string frame;
  for (const std::string& group : Frame("held.bin", content)) frame += group;
  EXPECT_EQ(port->Output(), "Download of held.bin" + kAnnounceTail + frame);
}

// A file whose size says more than it holds, or whose reads fail part-way.
class ShortFilePlatform : public TestPlatform {
 public:
  using TestPlatform::TestPlatform;
  bool fail_reads = false;

  std::unique_ptr<File> OpenForReading(const std::string& name) override {
    std::unique_ptr<File> real = TestPlatform::OpenForReading(name);
    if (!real) return nullptr;
    return std::make_unique<ShortFile>(std::move(real), fail_reads);
  }

 private:
  class ShortFile final : public File {
   public:
    ShortFile(std::unique_ptr<File> real, bool fail_reads)
        : real_(std::move(real)), fail_reads_(fail_reads) {}
    bool Read(void* buffer, size_t count, size_t* delivered) override {
      if (fail_reads_ && reads_++ > 0) return false;
      return real_->Read(buffer, fail_reads_ ? 5 : count, delivered);
    }
    bool Write(const void* buffer, size_t count, size_t* taken) override {
      return real_->Write(buffer, count, taken);
    }
    bool Size(uint64_t* size) override {
      if (!real_->Size(size)) return false;
      *size += 100;
      return true;
    }
    FileIdentity Identity() override { return real_->Identity(); }

   private:
    std::unique_ptr<File> real_;
    bool fail_reads_;
    int reads_ = 0;
  };
};

// A file shortened meanwhile ends its frame after the bytes read; a read
// error does so too, but marks the frame as cut off before its file end, so
// that the receiver never takes the bytes for the whole file.
TEST_F(DownloadTest, FileShorterThanItsSizeEndsItsFrameAfterTheBytesRead) {
  drive.dir().WriteFile("short.bin", "0123456789");
  for (bool fail_reads : {false, true}) {
    ShortFilePlatform short_os(drive.platform());
    short_os.fail_reads = fail_reads;
    ServerState short_state(short_os);
    auto events = std::make_unique<EventPort>();
    EventPort* short_log = events.get();
    events->script.Nothing(3);
    short_state.PortHandle = std::move(events);
    short_state.CommandLine = "download short.bin";
    short_state.LineLength = short_state.CommandLine.size();
    transfer::DownloadFiles(short_state);
    std::string sent = fail_reads ? "01234" : "0123456789";
    Events frame = Frame("short.bin", sent, true);
    if (fail_reads) frame.back() = kE + "C" + kE + "E";
    EXPECT_EQ(short_log->events, Join({{"Download of short.bin" + kAnnounceTail}, frame}))
        << fail_reads;
  }
}

}  // namespace
}  // namespace quaylink
