// The server on files that fail as real disks and network file systems do: a
// read error in the middle of a file, a write error reported only at close,
// and a file so long that reading it takes hours.
// They live on a small FUSE file system of our own (tests/support/fault_fs/),
// mounted as drive D:; without FUSE (no /dev/fuse, mounting not permitted,
// the helper not built) these tests are skipped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/fault_fs/fault_fs_layout.h"
#include "tests/support/pty_session_posix.h"
#include "tests/support/term_harness_posix.h"

namespace quaylink::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The fault file system mounted on a directory of its own while it lives.
class FaultFs {
 public:
  FaultFs() {
#ifdef QUAYLINK_FAULT_FS_BINARY
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = "no usable /dev/fuse";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      execl(QUAYLINK_FAULT_FS_BINARY, QUAYLINK_FAULT_FS_BINARY, mount_.path().c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    auto deadline = Clock::now() + std::chrono::seconds(5);
    struct stat info;
    while (stat(mount_.Path(kBadFileName).c_str(), &info) != 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why_not_ = "mounting a FUSE file system is not permitted here";
        return;
      }
      if (Clock::now() >= deadline) {
        why_not_ = "the FUSE file system did not come up";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mounted_ = true;
#else
    why_not_ = "built without libfuse3";
#endif
  }
  ~FaultFs() {
    if (pid_ <= 0) return;
    // The helper unmounts itself on SIGTERM; a lazy unmount in case it cannot.
    kill(pid_, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (system(("fusermount3 -uz '" + mount_.path() + "' 2>/dev/null").c_str()) != 0) {
      // Already unmounted: the usual case.
    }
  }

  bool mounted() const {
    return mounted_;
  }
  const std::string& why_not() const {
    return why_not_;
  }
  const std::string& path() const {
    return mount_.path();
  }

 private:
  TempDir mount_;
  pid_t pid_ = -1;
  bool mounted_ = false;
  std::string why_not_;
};

class FileFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (UnderWine()) GTEST_SKIP() << "the fault file system is a Linux one";
    fs_ = std::make_unique<FaultFs>();
    if (!fs_->mounted()) GTEST_SKIP() << fs_->why_not();
    SessionOptions options;
    options.settings_text =
        "[Comport]\nPort=2\nPolltimeout=0\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}\nD=" +
        fs_->path() + "\n[General]\nLog=1\n";
    session_ = std::make_unique<PtySession>(options);
    session_->ReadGreeting();
  }
  void TearDown() override {
    if (session_) {
      session_->Send("quit\r");
      session_->ReadUntil("Bye\r\n");
      session_->WaitExit();
    }
    session_.reset();
    fs_.reset();
  }

  // The event log's line that holds `text`, or "".
  std::string LogLineWith(const std::string& text) const {
    std::string log = session_->StandardError();
    size_t at = log.find(text);
    if (at == std::string::npos) return "";
    size_t begin = log.rfind('\n', at);
    size_t end = log.find('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    return log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  }

  std::unique_ptr<FaultFs> fs_;
  std::unique_ptr<PtySession> session_;
};

std::string Readable(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(FaultFsByte(i));
  return bytes;
}

TEST_F(FileFaults, DownloadCutOffByAReadErrorSaysSoBeforeItsFileEnd) {
  session_->Send("download d:bad.bin\r");
  session_->ReadUntil("starts in 15 seconds.\r\n", 5000);
  std::string header =
      "\x1bNd:bad.bin\x1b"
      "F";
  ASSERT_EQ(session_->ReadBytes(header.size(), 20000), header);
  std::string data = session_->ReadUntil(
      "\x1b"
      "E",
      60000);
  ASSERT_GE(data.size(), 4u);
  // Every byte read before the error, escaped, then the mark and file end.
  const std::string cut_end =
      "\x1b"
      "C\x1b"
      "E";
  ASSERT_EQ(data.substr(data.size() - cut_end.size()), cut_end);
  std::string escaped = data.substr(0, data.size() - cut_end.size());
  ASSERT_EQ(escaped.size(), 4 * kBadReadableBytes);
  std::string decoded;
  for (size_t i = 0; i + 4 <= escaped.size(); i += 4) {
    decoded.push_back(static_cast<char>(std::stoi(escaped.substr(i + 2, 2), nullptr, 16)));
  }
  EXPECT_EQ(decoded, Readable(kBadReadableBytes));
  session_->ReadUntil("\rC:\\>");
  EXPECT_NE(LogLineWith("DOWNLOAD d:bad.bin"), "");
  EXPECT_EQ(LogLineWith("DOWNLOAD d:bad.bin"), LogLineWith("read error after 300000 bytes"));
}

// quaylink-term on the other end: the cut-off file is kept as
// bad.bin.partial, never as bad.bin, and --get says so and fails.
TEST_F(FileFaults, GetKeepsACutOffFileAsPartialAndFails) {
  TempDir local;
  PtyPair line;
  Relay relay(session_->pty().master(), line.master());
  Term term({"--get", "d:bad.bin", "--download-dir", local.path(), line.slave_path()}, local);
  ASSERT_EQ(term.Wait(90000), 1) << term.Errors();
  EXPECT_FALSE(local.Exists("bad.bin"));
  EXPECT_EQ(local.ReadFile("bad.bin.partial"), Readable(kBadReadableBytes));
  EXPECT_NE(term.Errors().find("bad.bin is incomplete: the PC could not read it after 300000 "
                               "bytes; kept as bad.bin.partial"),
            std::string::npos)
      << term.Errors();
}

// The same into a folder on a file system without hard links (FAT, many
// network ones): the cut-off file is renamed to its .partial name, never left
// under the name of a whole file. bad.bin is taken there, so the download is
// stored as bad.bin.1.
TEST_F(FileFaults, GetKeepsACutOffFileAsPartialWhereTheFolderHasNoHardLinks) {
  TempDir local;
  PtyPair line;
  Relay relay(session_->pty().master(), line.master());
  Term term({"--get", "d:bad.bin", "--download-dir", fs_->path(), line.slave_path()}, local);
  ASSERT_EQ(term.Wait(90000), 1) << term.Errors();
  struct stat info;
  EXPECT_NE(stat((fs_->path() + "/bad.bin.1").c_str(), &info), 0);
  std::ifstream kept(fs_->path() + "/bad.bin.1.partial", std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(content == Readable(kBadReadableBytes)) << content.size() << " bytes kept";
  EXPECT_NE(term.Errors().find("kept as bad.bin.1.partial"), std::string::npos) << term.Errors();
}

TEST_F(FileFaults, ListEndingInAReadErrorEndsAsAFailedOpen) {
  session_->Send("list d:bad.bin\r");
  // Continuous at the first pause.
  EXPECT_EQ(session_->ReadUntil("\f\f"), "list d:bad.bin\r\n\f\f");
  for (int i = 0; i < 7; ++i) session_->ReadUntil("\r\n", 5000);
  session_->Send("\x1bR");
  std::string rest = session_->ReadUntil("\rC:\\>", 60000);
  const std::string kEnd = "Open failed.\r\n\rC:\\>";
  ASSERT_GE(rest.size(), kEnd.size());
  EXPECT_EQ(rest.substr(rest.size() - kEnd.size()), kEnd);
  // Every line before the error was listed.
  size_t lines = 7;
  for (size_t at = 0; (at = rest.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines - 1, kBadReadableBytes / 40);  // the message's own line end left out
}

TEST_F(FileFaults, AWriteErrorReportedAtCloseFailsUploadAndCopy) {
  session_->drive().WriteFile("source.txt", "the text to copy");
  EXPECT_EQ(session_->Ask("copy source.txt d:copy.txt"), "\r\nCopy failed.\r\n\rC:\\>");
  EXPECT_NE(LogLineWith("COPY source.txt d:copy.txt: failed"), "") << session_->StandardError();

  EXPECT_EQ(session_->Ask("chdev d", "\rD:\\>"), "\r\n\rD:\\>");
  session_->Send("upload\r");
  session_->ReadUntil("Waiting for upload\r\n");
  session_->Send(
      "\x1bNup.txt\x1b"
      "Fsome bytes\x1b"
      "E");
  EXPECT_EQ(session_->ReadUntil("\rD:\\>"), "\x13\x11\x13\x11Upload failed.\r\n\rD:\\>");
  EXPECT_NE(LogLineWith("UPLOAD up.txt: 10 bytes stored"), "") << session_->StandardError();
  EXPECT_EQ(LogLineWith("UPLOAD up.txt"), LogLineWith("closing it failed"))
      << session_->StandardError();
  EXPECT_EQ(session_->Ask("chdev c", "\rC:\\>"), "\r\n\rC:\\>");
}

// LIST of a file that takes hours to read (no line end in 1 TiB): a stop
// signal still ends the server within a second, and so does a hang-up of
// the line, as they do while the server waits on the line.
TEST_F(FileFaults, ALongReadStillNoticesAStopSignalAndAHangUp) {
  for (bool hang_up : {false, true}) {
    SessionOptions options;
    options.settings_text =
        "[Comport]\nPort=2\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}\nD=" + fs_->path() + "\n";
    PtySession session(options);
    session.ReadGreeting();
    session.Send("list d:endless.bin\r");
    EXPECT_EQ(session.ReadUntil("\f\f"), "list d:endless.bin\r\n\f\f");
    EXPECT_EQ(session.ReadFor(300), "") << "still reading";
    if (hang_up) {
      session.pty().Hangup();
      EXPECT_EQ(session.WaitExit(2000), 1) << "hang-up";
      EXPECT_EQ(session.FatalMessage(), "ReadFile failed");
    } else {
      session.Signal(SIGTERM);
      session.WaitExit(2000);
      EXPECT_EQ(session.TerminatingSignal(), SIGTERM);
    }
  }
}

// Beyond the file-size limit a write fails after the bytes that still fit:
// the log counts exactly what the file holds.
TEST(WriteLimitE2e, TheLogCountsTheBytesTheFileHolds) {
  if (UnderWine()) GTEST_SKIP() << "POSIX resource limits";
  SessionOptions options;
  options.file_size_limit = 100000;
  options.extra_settings = "[General]\nLog=1\n";
  PtySession session(options);
  session.ReadGreeting();
  session.Send("upload\r");
  session.ReadUntil("Waiting for upload\r\n");
  session.Send(
      "\x1bNup.bin\x1b"
      "F" +
      std::string(120000, 'u') +
      "\x1b"
      "E");
  EXPECT_EQ(session.ReadUntil("\rC:\\>"), "\x13\x11\x13\x11Upload failed.\r\n\rC:\\>");
  EXPECT_EQ(session.drive().ReadFile("up.bin").size(), 100000u);
  EXPECT_NE(session.StandardError().find(
                "UPLOAD up.bin: 100000 bytes stored, file kept, incomplete (a write failed)\n"),
            std::string::npos)
      << session.StandardError();
  session.Send("quit\r");
  session.ReadUntil("Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace quaylink::testing
