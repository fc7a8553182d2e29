// ZMODEM cases that need what only a POSIX file system gives here:
// symbolic links and sparse files past 4 GiB.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/zmodem_wire.h"

namespace quaylink::modem {
namespace {

using testing::ScriptedPort;

// The directory's files, each by its bytes; a file of more than 1 MiB (a
// sparse one of 4 GiB here) by its size, so that nothing reads it whole.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (!entry.is_regular_file()) {
      files[name] = "(not a file)";
    } else if (entry.file_size() > (1u << 20)) {
      files[name] = "(" + std::to_string(entry.file_size()) + " bytes)";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      files[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return files;
}

// A resume is refused for what a plain receive would be refused for, and the
// log says so; only a file kept as it is was skipped because it is there. A
// local file ZMODEM's positions cannot reach is never resumed.
TEST_F(ZmodemTest, ResumeRequestsGetTheOutcomeTheFileHad) {
  testing::TempDir outside;
  outside.WriteFile("out.bin", "outside");
  ASSERT_EQ(symlink(outside.Path("out.bin").c_str(), drive.dir().Path("out.bin").c_str()), 0);
  drive.dir().WriteFile("ro.bin", "abc");
  ASSERT_EQ(chmod(drive.dir().Path("ro.bin").c_str(), 0444), 0);
  drive.dir().WriteFile("whole.bin", "abcdef");
  drive.dir().WriteFile("huge.bin", "");
  ASSERT_EQ(truncate(drive.dir().Path("huge.bin").c_str(), (off_t{1} << 32) + 10), 0);
  struct Case {
    const char* name;
    const char* length;
    const char* outcome;
  } cases[] = {
      {"out.bin", "10", "refused (cannot be created)"},
      {"ro.bin", "10", "refused (cannot be created)"},
      {"whole.bin", "6", "skipped (the file is there)"},
      {"huge.bin", "4294967316", "skipped (too large to resume by ZMODEM)"},
  };
  for (const Case& c : cases) {
    ResetPort();
    log.clear();
    auto before = Snapshot(drive.dir().path());
    Wire wire;
    wire.Offer(c.name, c.length, kZcresum).Hex(ZHeader::At(kZfin, 0));
    Seen answers = Receive(wire.bytes);
    EXPECT_EQ(Types(answers), (std::vector<uint8_t>{kZrinit, kZskip, kZrinit, kZfin})) << c.name;
    EXPECT_EQ(log, std::vector<std::string>{std::string("RZ ") + c.name + ": 0 bytes, ZMODEM, " +
                                            c.outcome});
    EXPECT_EQ(Snapshot(drive.dir().path()), before) << c.name;
  }
  EXPECT_EQ(outside.ReadFile("out.bin"), "outside");
}

// A file growing past the last position ZMODEM can name keeps the bytes up
// to it, is logged partial and the sender is told to skip the rest: its
// positions would wrap and land the data elsewhere.
TEST_F(ZmodemTest, AReceiveStopsAtTheLastPositionZmodemCanName) {
  const off_t edge = (off_t{1} << 32) - 5;
  drive.dir().WriteFile("edge.bin", "");
  ASSERT_EQ(truncate(drive.dir().Path("edge.bin").c_str(), edge), 0);
  Wire wire;
  wire.Offer("edge.bin", "4294967301", kZcresum)
      .Bin(ZHeader::At(kZdata, static_cast<uint32_t>(edge)))
      .Data("0123456789", kZcrcg)
      .Hex(ZHeader::At(kZfin, 0));
  Seen answers = Receive(wire.bytes);
  struct stat info;
  ASSERT_EQ(stat(drive.dir().Path("edge.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, (off_t{1} << 32) - 1);
  EXPECT_EQ(log, std::vector<std::string>{
                     "RZ edge.bin: 4294967295 bytes, ZMODEM, partial (too large for ZMODEM)"});
  ASSERT_GE(answers.headers.size(), 3u);
  EXPECT_EQ(answers.headers[1].type, kZrpos);
  EXPECT_EQ(answers.headers[1].Position(), static_cast<uint32_t>(edge));
  EXPECT_EQ(answers.headers[2].type, kZskip);
}

// Every file of an SZ batch has its line: the one offered when the receiver
// never answers or cancels at once, the ones the batch did not reach, and a
// file ZMODEM's 32-bit positions cannot carry, which is skipped.
TEST_F(ZmodemTest, SzLogsEveryFileHoweverTheBatchEnds) {
  drive.dir().WriteFile("a.bin", "aaa");
  drive.dir().WriteFile("b.bin", "bbb");
  ASSERT_EQ(truncate(drive.dir().Path("b.bin").c_str(), (off_t{1} << 32) + 10), 0);
  struct Case {
    const char* what;
    std::function<void(ScriptedPort&)> script;
    std::vector<protocol::SendItem> files;
    std::vector<std::string> logged;
  } cases[] = {
      {"a silent receiver",
       [](ScriptedPort& p) { p.Nothing(8); },
       {{"a.bin", "a.bin"}, {"b.bin", "b.bin"}},
       {"SZ a.bin: 0 bytes, ZMODEM, partial (no answer)",
        "SZ b.bin: 0 bytes, ZMODEM, not sent (the batch ended)"}},
      {"a cancel at once",
       [](ScriptedPort& p) { p.Input(std::string(10, '\x18')).Nothing(2); },
       {{"a.bin", "a.bin"}},
       {"SZ a.bin: 0 bytes, ZMODEM, partial (cancelled)"}},
      {"a file of 4 GiB and more",
       [](ScriptedPort& p) {
         p.Input(ZEncoder::HexHeader(ZHeader::Flags(kZrinit, kCanFdx | kCanOvio | kCanFc32)));
         p.Input(ZEncoder::HexHeader(ZHeader::At(kZfin, 0))).Nothing(2);
       },
       {{"b.bin", "b.bin"}},
       {"SZ b.bin: 0 bytes, ZMODEM, skipped (too large for ZMODEM)"}},
  };
  for (const Case& c : cases) {
    ResetPort();
    log.clear();
    c.script(*port);
    SendZmodemBatch(state, "sz", c.files);
    EXPECT_EQ(log, c.logged) << c.what;
  }
}

}  // namespace
}  // namespace quaylink::modem
