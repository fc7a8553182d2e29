#include "transfer/upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/server_fixture.h"
#include "tests/support/upload_fixture.h"
#include "transfer/format.h"

namespace quaylink {
namespace {

namespace fs = std::filesystem;
using testing::ProcessExit;
using testing::ScriptedPort;
using testing::ServerTest;
using testing::TestPlatform;

TEST_F(UploadTest, StoresPlainAndEscapedBytesInOrderAndReadsNoFurther) {
  // The older content has 27 bytes and the new one 10, so a file overwritten without being emptied
  // first would still show the old tail.
  drive.dir().WriteFile("f.bin", "an older and longer content");
  std::string data =
      "a\x13\x11" + kE + "B1Bb" + kE + "Bff" + kE + "B" + kE + "E" + kE + kE + "E" + kE + "Nn\n";
  EXPECT_EQ(Upload("junk before" + Frame("f.bin", data) + kE + "Z"), kStored);
  EXPECT_EQ(drive.dir().ReadFile("f.bin"),
            "a\x13\x11\x1b"
            "b\xef\xfe"
            "En\n");
  // The batch end after the file is left for the command loop.
  EXPECT_EQ(port->remaining_input(), 2u);
  EXPECT_EQ(state.TransferFile, nullptr);
}

TEST_F(UploadTest, StoresAllByteValuesPlainOrEscaped) {
  std::string content, plain, escaped;
  for (int value = 0; value < 256; ++value) {
    uint8_t byte = static_cast<uint8_t>(value);
    content.push_back(static_cast<char>(byte));
    // ESC is the one value that cannot travel as itself, as it opens an escape; the other 255 go
    // plain, XON and XOFF among them.
    plain += byte == transfer::kEsc ? transfer::EscapedByte(byte) : std::string(1, char(byte));
    escaped += transfer::EscapedByte(byte);
  }
  EXPECT_EQ(Upload(Frame("plain.bin", plain)), kStored);
  EXPECT_EQ(Upload(Frame("escaped.bin", escaped)), kStored);
  EXPECT_EQ(Upload(Frame("empty.bin", "")), kStored);
  EXPECT_EQ(drive.dir().ReadFile("plain.bin"), content);
  EXPECT_EQ(drive.dir().ReadFile("escaped.bin"), content);
  EXPECT_TRUE(drive.dir().Exists("empty.bin"));
  EXPECT_EQ(drive.dir().ReadFile("empty.bin"), "");
}

TEST_F(UploadTest, NamesAfterTheSlashRuleAndNamesThatCannotBeCreated) {
  drive.dir().MakeDirectory("sub");
  drive.dir().WriteFile("ro.txt", "keep");
  fs::permissions(drive.dir().Path("ro.txt"), fs::perms::owner_write, fs::perm_options::remove);
  struct Case {
    std::string name;
    const char* stored_as;  // null: nothing may be created
  } cases[] = {
      {"docs/letter.txt", "letter.txt"},
      {"a/b/c", "c"},
      {"sub\\x.txt", "sub/x.txt"},
      {"averyveryverylongname.text", "averyveryverylongname.text"},
      {"MixedCase.Txt", "MixedCase.Txt"},
      {"nodir\\x.txt", nullptr},
      {"", nullptr},
      {"dir/", nullptr},
      {"ro.txt", nullptr},
      {"sub", nullptr},
      {"bad*name", nullptr},
      {"what?", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> before = FilesBelow(drive.dir().path());
    Writes writes = Upload(Frame(c.name, "data"));
    if (c.stored_as) {
      EXPECT_EQ(writes, kStored) << c.name;
      EXPECT_EQ(drive.dir().ReadFile(c.stored_as), "data") << c.name;
    } else {
      EXPECT_EQ(writes, kFailed) << c.name;
      EXPECT_EQ(FilesBelow(drive.dir().path()), before) << c.name;
    }
    // A refused frame is still read up to file end; otherwise its data would reach the command
    // loop as typed text.
    EXPECT_EQ(port->remaining_input(), 0u) << c.name;
  }
  EXPECT_EQ(drive.dir().ReadFile("ro.txt"), "keep");
}

TEST_F(UploadTest, JunkBeforeTheFrameAndRefusedFramesKeepItWaiting) {
  drive.dir().WriteFile("a.txt", "older content");
  // Three passes are refused before the good frame. ESC ESC and ESC A fail at their second byte;
  // the third takes ESC, N and the name a.txt (7 bytes), then the closing ESC, and finds X where
  // data start belongs.
  std::string wire = "hello" + kE + kE + kE + "A" +  // ESC ESC, then a cursor key
                     transfer::Header("a.txt").substr(0, 7) + kE + "X" +  // no data start
                     Frame("b.txt", "ok");
  EXPECT_EQ(Upload(wire), (Writes{kWaiting, "No N after Esc.\r\n", "No N after Esc.\r\n", kXoff,
                                  kXon, "No Esc-F\r\n", kXoff, kXon, kXoff, kXon}));
  EXPECT_TRUE(drive.dir().Exists("a.txt"));
  // The file was created anew as soon as its name was complete, before the missing data start was
  // noticed, so the older content is gone.
  EXPECT_EQ(drive.dir().ReadFile("a.txt"), "");
  EXPECT_EQ(drive.dir().ReadFile("b.txt"), "ok");
}

// With the protocols on, two Ctrl-C in a row where a frame may start end the
// wait with nothing but a log line; a Ctrl-C anywhere else is as any byte.
TEST_F(UploadTest, CtrlCCtrlCEndsTheWaitOnlyWithTheProtocolsOn) {
  std::vector<std::string> log;
  state.EventLog = [&log](std::string_view line) { log.emplace_back(line); };
  const std::string kCancelled = "UPLOAD: cancelled by the remote user (Ctrl-C Ctrl-C)";
  struct Case {
    const char* what;
    bool protocols;
    std::string wire;
    Writes writes;
    bool cancelled;
  } cases[] = {
      {"two in a row end the wait", true, "ab\x03\x03", {kWaiting}, true},
      {"after a refused frame start",
       true,
       kE + "x\x03\x03",
       {kWaiting, "No N after Esc.\r\n"},
       true},
      {"protocols off: dropped as any byte", false, "\x03\x03" + Frame("a.txt", "1"), kStored,
       false},
      {"not in a row", true, "\x03x\x03" + Frame("b.txt", "2"), kStored, false},
      {"the first after an ESC is no Ctrl-C",
       true,
       kE + "\x03\x03" + Frame("c.txt", "3"),
       {kWaiting, "No N after Esc.\r\n", kXoff, kXon, kXoff, kXon},
       false},
      {"inside a frame they are data", true, Frame("d.txt", "\x03\x03"), kStored, false},
  };
  for (const Case& c : cases) {
    ResetPort();
    log.clear();
    state.Protocols = c.protocols;
    EXPECT_EQ(Upload(c.wire), c.writes) << c.what;
    EXPECT_EQ(port->remaining_input(), 0u) << c.what;
    EXPECT_EQ(std::find(log.begin(), log.end(), kCancelled) != log.end(), c.cancelled) << c.what;
  }
  EXPECT_EQ(drive.dir().ReadFile("d.txt"), "\x03\x03");
}

TEST_F(UploadTest, OverlongNameIsRefusedWithoutKeepingIt) {
  std::vector<std::string> before = FilesBelow(drive.dir().path());
  std::string name(10000, 'n');
  EXPECT_EQ(Upload(Frame(name, std::string(5000, 'd'))), kFailed);
  EXPECT_LE(state.FirstName.size(), transfer::kUploadNameCap);
  EXPECT_EQ(FilesBelow(drive.dir().path()), before);
  EXPECT_EQ(port->remaining_input(), 0u);
  // A name of exactly the cap is still taken as a name (it is only too long
  // for the file system here).
  Upload(Frame(std::string(transfer::kUploadNameCap, 'm'), "d"));
  // The 4096th byte finds 4095 held and is kept; only a 4097th would turn the name down.
  EXPECT_EQ(state.FirstName, std::string(transfer::kUploadNameCap, 'm'));
}

// A name holding a byte below 32 cannot be made, as on the PC.
TEST_F(UploadTest, ControlBytesMakeNoName) {
  EXPECT_EQ(Upload(Frame("c\x01\r\n\x13\x11.txt", "data")), kFailed);
  EXPECT_EQ(FilesBelow(drive.dir().path()), std::vector<std::string>{});
}

TEST_F(UploadTest, LinkFailureKeepsEveryByteReceived) {
  struct Case {
    const char* what;
    std::string content;
    int pause_after;    // an idle read attempt after this many bytes, -1 none
    bool whole_frame;   // the frame reaches its file end
    const char* fatal;  // the failing primitive's message
  } cases[] = {
      {"more than one buffer", std::string(6000, 'x'), -1, false, "ReadFile failed"},
      {"a pause in the data", "abcdef", 3, false, "ReadFile failed"},
      // Waiting, XOFF and XON go out; the pause before the close does not.
      {"the pause before the close", std::string(6000, 'y'), -1, true, "WriteFile failed"},
  };
  std::vector<std::string> fatal;
  for (const Case& c : cases) {
    std::string name = std::string("cut-") + std::to_string(c.content.size()) + c.content[0];
    ResetPort();  // the failure closed the last one
    port->Input(transfer::Header(name));
    if (c.pause_after < 0) {
      port->Input(c.content);
    } else {
      size_t pause_after = static_cast<size_t>(c.pause_after);
      port->Input(c.content.substr(0, pause_after)).Nothing(3);
      port->Input(c.content.substr(pause_after));
    }
    if (c.whole_frame) {
      port->Input(transfer::FileEnd());
      port->FailWritesAfter(3);
    }
    state.CommandLine = "upload";
    try {
      transfer::ReceiveUpload(state);
      ADD_FAILURE() << "the command returned";
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.status, 1);
    }
    EXPECT_EQ(drive.dir().ReadFile(name), c.content) << c.what;
    state.TransferFile.reset();
    fatal.push_back(c.fatal);
  }
  EXPECT_EQ(os.fatal_messages, fatal);
}

// A disk that takes only the first `room` bytes written.
class FullDiskPlatform : public TestPlatform {
 public:
  using TestPlatform::TestPlatform;
  // Shared through a pointer by the files this platform creates, so the platform must outlive
  // them.
  size_t room = 0;

  std::unique_ptr<File> CreateForWriting(const std::string& name) override {
    std::unique_ptr<File> real = TestPlatform::CreateForWriting(name);
    if (!real) return nullptr;
    return std::make_unique<FullFile>(std::move(real), &room);
  }

 private:
  class FullFile final : public File {
   public:
    FullFile(std::unique_ptr<File> real, size_t* room) : real_(std::move(real)), room_(room) {}
    bool Read(void* buffer, size_t count, size_t* delivered) override {
      return real_->Read(buffer, count, delivered);
    }
    bool Write(const void* buffer, size_t count, size_t* taken) override {
      // Once the room is used up this asks for 0 bytes, and the write can succeed with nothing
      // taken. FileWriter counts that as a failure; otherwise its flush loop would never end.
      size_t n = std::min(count, *room_);
      if (!real_->Write(buffer, n, taken)) return false;
      *room_ -= *taken;
      return true;
    }
    bool Size(uint64_t* size) override { return real_->Size(size); }
    FileIdentity Identity() override { return real_->Identity(); }

   private:
    std::unique_ptr<File> real_;
    size_t* room_;
  };
};

TEST_F(UploadTest, FailedWriteReadsToFileEndAndSaysSo) {
  FullDiskPlatform full_os(drive.platform());
  // The first flush takes 4096 bytes and leaves room for 904; the second gets those 904, then
  // nothing, which makes 5000 stored.
  full_os.room = 5000;
  ServerState full_state(full_os);
  auto scripted = std::make_unique<ScriptedPort>();
  ScriptedPort& full_port = *scripted;
  full_state.PortHandle = std::move(scripted);
  std::string content;
  for (int i = 0; i < 9000; ++i) content.push_back(static_cast<char>('a' + i % 26));
  EXPECT_EQ(RunUpload(full_state, full_port, Frame("full.txt", content) + "dir\r"), kFailed);
  EXPECT_EQ(drive.dir().ReadFile("full.txt"), content.substr(0, 5000));
  // The 4 bytes of the next command are left: after the failed write the remaining data were read
  // and dropped up to file end, not beyond.
  EXPECT_EQ(full_port.remaining_input(), 4u);
}

}  // namespace
}  // namespace quaylink
