// Both ends of a transfer at once: KSEND's engine on one drive, KRECEIVE's
// on another, joined by a pair of ports in memory. POSIX only: on Windows
// every drive of a test is the one current directory of the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kermit/kermit_commands.h"
#include "kermit/receiver.h"
#include "kermit/sender.h"
#include "tests/support/pipe_port.h"
#include "tests/support/server_fixture.h"

namespace quaylink::kermit {
namespace {

using testing::PipeChannel;
using testing::PipePort;
using testing::ProcessExit;
using testing::TempDrive;
using testing::TestPlatform;

struct End {
  End() : os(drive.platform()), state(os) {
    state.Settings.InitialDirectory = drive.DosRoot();
    state.EventLog = [this](std::string_view line) { log.emplace_back(line); };
  }
  TempDrive drive;
  TestPlatform os;
  ServerState state;
  std::vector<std::string> log;
};

std::string Pattern(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 23));
  return text;
}

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(random() % 256));
  return bytes;
}

class KermitTransferTest : public ::testing::Test {
 protected:
  KermitTransferTest() {
    sender.state.PortHandle = std::make_unique<PipePort>(back, forth);
    receiver.state.PortHandle = std::make_unique<PipePort>(forth, back);
    timing.packet_timeout_ms = 300;
  }

  // Runs `send` on a thread of its own and KRECEIVE's engine here.
  template <typename Send>
  void Transfer(Send send) {
    std::thread thread([&] {
      try {
        send();
      } catch (const ProcessExit&) {
      }
    });
    try {
      ReceiveFiles(receiver.state, "kreceive", timing);
    } catch (const ProcessExit&) {
    }
    thread.join();
  }

  End sender;
  End receiver;
  std::shared_ptr<PipeChannel> forth = std::make_shared<PipeChannel>();
  std::shared_ptr<PipeChannel> back = std::make_shared<PipeChannel>();
  Timing timing;
};

// The lengths that matter (none, one byte, one long packet exactly and one
// more, every byte value, much random data), as one batch: each arrives
// byte for byte and is logged on both sides.
TEST_F(KermitTransferTest, ABatchArrivesWhole) {
  // One packet: the room of a 9024-byte packet with check 3.
  const size_t one_packet = kMaxLongPacket - 8;
  std::string all;
  for (int i = 0; i < 256 * 4; ++i) all.push_back(static_cast<char>(i % 256));
  const std::vector<std::pair<std::string, std::string>> files = {
      {"EMPTY.BIN", ""},
      {"ONE.BIN", "x"},
      {"PACKET.TXT", Pattern(one_packet)},
      {"PACKET1.TXT", Pattern(one_packet + 1)},
      {"ALL.BIN", all},
      {"NOISE.BIN", Noise(300000, 1)},
  };
  for (const auto& [name, content] : files) sender.drive.dir().WriteFile(name, content);
  Transfer([&] { SendFiles(sender.state, "ksend", "*", timing); });
  for (const auto& [name, content] : files) {
    ASSERT_TRUE(receiver.drive.dir().Exists(name)) << name;
    EXPECT_TRUE(receiver.drive.dir().ReadFile(name) == content) << name;
  }
  ASSERT_EQ(receiver.log.size(), files.size());
  EXPECT_NE(std::find(receiver.log.begin(), receiver.log.end(),
                      "KRECEIVE EMPTY.BIN: 0 bytes, Kermit, complete"),
            receiver.log.end());
  EXPECT_NE(std::find(sender.log.begin(), sender.log.end(),
                      "KSEND NOISE.BIN: 300000 bytes, Kermit, complete"),
            sender.log.end());
}

// A line that changes bytes both ways and loses whole packets: the bad
// and missing packets are asked for again and the file arrives whole.
TEST_F(KermitTransferTest, DamageAndLossOnTheLineAreRepaired) {
  std::string content = Noise(200000, 2);
  sender.drive.dir().WriteFile("NOISE.BIN", content);
  int writes_forth = 0;
  forth->fault = [&](std::string& bytes) {
    ++writes_forth;
    if (writes_forth % 7 == 3 && bytes.size() > 20) bytes[bytes.size() / 2] ^= 0x10;
    if (writes_forth % 11 == 5) bytes.clear();
  };
  int writes_back = 0;
  back->fault = [&](std::string& bytes) {
    if (++writes_back % 9 == 4 && bytes.size() > 3) bytes[2] ^= 0x01;
  };
  Transfer([&] { SendFiles(sender.state, "ksend", "NOISE.BIN", timing); });
  EXPECT_TRUE(receiver.drive.dir().ReadFile("NOISE.BIN") == content);
  EXPECT_GT(writes_forth, 30);
  EXPECT_EQ(receiver.log,
            std::vector<std::string>{"KRECEIVE NOISE.BIN: 200000 bytes, Kermit, complete"});
}

// A text file crosses the wire with CR LF line ends and is stored with LF
// line ends; a CR LF already in the file keeps its CR.
TEST_F(KermitTransferTest, TextFilesCrossWithCrLf) {
  sender.drive.dir().WriteFile("NOTES.TXT", "one\ntwo\n\nthree\r\n");
  Transfer([&] {
    KermitLine line(sender.state, timing);
    Sender kermit(line, "ksend");
    ASSERT_TRUE(kermit.Start());
    kermit.SendBatch({{"NOTES.TXT", "NOTES.TXT"}}, true);
  });
  std::string stored = receiver.drive.dir().ReadFile("NOTES.TXT");
  EXPECT_NE(forth->all.find("one#M#Jtwo#M#J#M#Jthree#M#M#J"), std::string::npos);
  EXPECT_EQ(stored, "one\ntwo\n\nthree\r\n");
}
}  // namespace
}  // namespace quaylink::kermit
