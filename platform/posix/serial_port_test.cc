#include "platform/posix/serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/posix/line_speed.h"
#include "tests/support/pty_session_posix.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_bytes.h"

namespace quaylink {
namespace {

using testing::AllByteValues;
using testing::PtyPair;
using testing::TempDir;

// A port on the slave side of a fresh pty; the test holds the master as the
// far end of the line, and one more slave descriptor (opened before the port
// takes the device exclusively) to look at the line settings.
class SerialPortTest : public ::testing::Test {
 protected:
  SerialPortTest() {
    observer_ = open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(observer_, 0);
  }
  ~SerialPortTest() override {
    port_.reset();
    if (observer_ >= 0) close(observer_);
  }

  // Opens the port and runs the set-up steps up to BuildState/SetState with
  // `definition`; false at the first step that fails.
  bool Configure(const std::string& definition, int write_timeout_ms = 1000) {
    port_ = OpenPosixSerialPort(pty_.slave_path());
    return port_ && port_->Setup(256, 256) && port_->GetState() && port_->BuildState(definition) &&
           port_->SetState() && port_->SetTimeouts(100, write_timeout_ms);
  }

  termios Observed() {
    termios settings{};
    EXPECT_EQ(tcgetattr(observer_, &settings), 0);
    return settings;
  }

  // Reads from the master until `count` bytes are there or nothing comes for
  // a while.
  std::string ReadFromMaster(size_t count) {
    std::string received;
    while (received.size() < count) {
      pollfd waiting{pty_.master(), POLLIN, 0};
      if (poll(&waiting, 1, 2000) <= 0) break;
      char buffer[512];
      ssize_t n = read(pty_.master(), buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

  // One Write() of `text`: the bytes that went, or -1 when it failed.
  long WriteOnce(std::string_view text) {
    size_t written = 0;
    return port_->Write(text, &written) ? static_cast<long>(written) : -1;
  }

  void WriteToMaster(const std::string& bytes) {
    ASSERT_EQ(write(pty_.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  PtyPair pty_;
  int observer_ = -1;
  std::unique_ptr<SerialPort> port_;
};

TEST(SerialPortOpenTest, MissingOrNonTerminalPaths) {
  TempDir dir;
  EXPECT_EQ(OpenPosixSerialPort(dir.Path("no-such-device")), nullptr);
  EXPECT_EQ(OpenPosixSerialPort(dir.path()), nullptr);  // a directory does not open for writing

  dir.WriteFile("plain", "text");
  std::unique_ptr<SerialPort> file = OpenPosixSerialPort(dir.Path("plain"));
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->Setup(256, 256));
}

TEST_F(SerialPortTest, DeviceHeldByAnotherOpenIsRefusedUntilClosed) {
  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1"));
  EXPECT_EQ(OpenPosixSerialPort(pty_.slave_path()), nullptr);
  port_->Close();
  port_->Close();  // a second close does nothing
  EXPECT_NE(OpenPosixSerialPort(pty_.slave_path()), nullptr);
}

TEST_F(SerialPortTest, DeviceLockedByAnotherProgramIsRefused) {
  ASSERT_EQ(flock(observer_, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(OpenPosixSerialPort(pty_.slave_path()), nullptr);
  ASSERT_EQ(flock(observer_, LOCK_UN), 0);
  EXPECT_NE(OpenPosixSerialPort(pty_.slave_path()), nullptr);
}

TEST_F(SerialPortTest, RawModeWithTheNamedProperties) {
  termios before = Observed();
  before.c_cflag |= HUPCL;
  before.c_iflag |= ICRNL | IXON;
  before.c_oflag |= OPOST | ONLCR;
  before.c_lflag |= ICANON | ECHO | ISIG;
  ASSERT_EQ(tcsetattr(observer_, TCSANOW, &before), 0);

  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1"));
  termios raw = Observed();
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP | INPCK), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(raw.c_cflag & (CRTSCTS | CSTOPB), 0u);
  EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_NE(raw.c_cflag & HUPCL, 0u);  // kept as the port had it
  EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B2400));

  port_->Close();
  termios after = Observed();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(SerialPortTest, FlowControlOnlyWhenTheTextAsksForIt) {
  ASSERT_TRUE(Configure("baud=2400 parity=N xon=on data=8 stop=1"));
  EXPECT_EQ(Observed().c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  EXPECT_EQ(Observed().c_cflag & CRTSCTS, 0u);
  port_.reset();
  ASSERT_TRUE(Configure("baud=2400 parity=N octs=on data=8 stop=1"));
  EXPECT_NE(Observed().c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(Observed().c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(SerialPortTest, SpeedWithoutAConstantIsSetAndReadBack) {
  ASSERT_TRUE(Configure("baud=250000 parity=N data=8 stop=1"));
  uint32_t output_speed = 0;
  uint32_t input_speed = 0;
  ASSERT_TRUE(GetLineSpeed(observer_, &output_speed, &input_speed));
  EXPECT_EQ(output_speed, 250000u);
  EXPECT_EQ(input_speed, 250000u);
}

// A pty keeps 8 bits and no parity and has no modem lines; none of that
// refuses the settings.
TEST_F(SerialPortTest, SettingsThePtyTakesAsItCan) {
  const char* cases[] = {
      "baud=2400 parity=E data=7 stop=1",
      "baud=2400 parity=M data=8 stop=2",
      "baud=2400 parity=S data=5 stop=1.5",
      "baud=9600 parity=N dtr=on rts=off data=8 stop=1",
      "baud=115200 parity=N rts=hs xon=off odsr=off idsr=off to=on data=8 stop=1",
  };
  for (const char* definition : cases) {
    EXPECT_TRUE(Configure(definition)) << definition;
    port_.reset();
  }
}

TEST_F(SerialPortTest, RequestsThisSystemCannotCarryOutAreRefusedAtSetState) {
  const char* cases[] = {
      "baud=0 parity=N data=8 stop=1",    "baud=2400 parity=N idsr=on data=8 stop=1",
      "baud=2400 parity=N odsr=on",       "baud=2400 parity=N dtr=hs data=8 stop=1",
      "baud=2400 parity=N rts=tg",        "baud=2400 parity=N data=8 stop=1.5",
      "baud=2400 parity=N data=5 stop=2",
  };
  for (const char* definition : cases) {
    port_ = OpenPosixSerialPort(pty_.slave_path());
    ASSERT_NE(port_, nullptr);
    ASSERT_TRUE(port_->Setup(256, 256) && port_->GetState());
    EXPECT_TRUE(port_->BuildState(definition)) << definition;
    EXPECT_FALSE(port_->SetState()) << definition;
    port_.reset();
  }
}

TEST_F(SerialPortTest, TextThatDoesNotParseFailsBuildState) {
  port_ = OpenPosixSerialPort(pty_.slave_path());
  ASSERT_TRUE(port_ && port_->Setup(256, 256) && port_->GetState());
  EXPECT_FALSE(port_->BuildState("baud=2400 parity=X data=8 stop=1"));
}

TEST_F(SerialPortTest, AllByteValuesPassUnchangedBothWays) {
  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1"));
  const std::string bytes = AllByteValues();

  WriteToMaster(bytes);
  std::string received;
  uint8_t byte = 0;
  while (received.size() < bytes.size() && port_->Read(&byte, 2000) == ReadResult::kByte) {
    received.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(received, bytes);

  ASSERT_EQ(WriteOnce(bytes), static_cast<long>(bytes.size()));
  EXPECT_EQ(ReadFromMaster(bytes.size()), bytes);
}

TEST_F(SerialPortTest, WhatWasWrittenBeforeCloseStillArrives) {
  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1"));
  // Several writes, each a fresh chunk for the pty to pass on, right before
  // the close.
  std::string sent;
  for (int i = 0; i < 20; ++i) {
    std::string text = "line " + std::to_string(i) + "\r\n";
    ASSERT_EQ(WriteOnce(text), static_cast<long>(text.size()));
    sent += text;
  }
  port_->Close();
  EXPECT_EQ(ReadFromMaster(sent.size()), sent);
}

TEST_F(SerialPortTest, ReadWithNothingThereGivesNothing) {
  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1"));
  uint8_t byte = 0;
  EXPECT_EQ(port_->Read(&byte, 0), ReadResult::kNothing);
  EXPECT_EQ(port_->Read(&byte), ReadResult::kNothing);  // the set read time-out
  EXPECT_EQ(WriteOnce(""), 0);
}

// Looks without waiting ask the driver only once something has arrived;
// they must still find every byte, in order, however it comes.
TEST_F(SerialPortTest, LooksWithoutWaitingFindEveryByteAndTheHangUp) {
  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1"));
  uint8_t byte = 0;
  EXPECT_EQ(port_->Read(&byte, 0), ReadResult::kNothing);
  // Looks until one is not empty (bytes written to the master reach the
  // port a moment later); kNothing when none came within 5 s.
  auto look = [&]() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    ReadResult result;
    while ((result = port_->Read(&byte, 0)) == ReadResult::kNothing &&
           std::chrono::steady_clock::now() < deadline) {
      usleep(200);
    }
    return result;
  };
  // A byte after a look that found nothing.
  WriteToMaster("a");
  ASSERT_EQ(look(), ReadResult::kByte);
  EXPECT_EQ(byte, 'a');
  // More than the driver holds at once, written while the port reads: what
  // stays in the driver after a read is found as well.
  std::string bytes;
  for (int i = 0; i < 3; ++i) bytes += AllByteValues();
  bytes += std::string(20000 - bytes.size(), 'z');
  std::thread writer([&] {
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = write(pty_.master(), bytes.data() + sent, bytes.size() - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        break;
      } else {
        pollfd room{pty_.master(), POLLOUT, 0};
        poll(&room, 1, 100);
      }
    }
  });
  std::string received;
  while (received.size() < bytes.size() && look() == ReadResult::kByte) {
    received.push_back(static_cast<char>(byte));
  }
  writer.join();
  EXPECT_EQ(received, bytes);
  // A wait between looks, then looks again.
  WriteToMaster("b");
  EXPECT_EQ(port_->Read(&byte, 2000), ReadResult::kByte);
  EXPECT_EQ(byte, 'b');
  EXPECT_EQ(port_->Read(&byte, 0), ReadResult::kNothing);
  WriteToMaster("c");
  ASSERT_EQ(look(), ReadResult::kByte);
  EXPECT_EQ(byte, 'c');
  // A hang-up raises no arrival: the looks find it all the same.
  pty_.Hangup();
  EXPECT_EQ(look(), ReadResult::kFailed);
}

TEST_F(SerialPortTest, HangUpFailsReadsAndWrites) {
  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1"));
  pty_.Hangup();
  uint8_t byte = 0;
  EXPECT_EQ(port_->Read(&byte, 0), ReadResult::kFailed);
  EXPECT_EQ(port_->Read(&byte, 5000), ReadResult::kFailed);
  EXPECT_EQ(WriteOnce("goodbye"), -1);
  EXPECT_FALSE(port_->WaitWatchingLine(5000));
}

// A write into a line that nobody reads ends at its bound with what went; the
// rest is the caller's to write again, and goes once the far end reads. When
// the far end then goes away, the write that makes no progress fails.
TEST_F(SerialPortTest, WriteNobodyReadsEndsAtItsBoundWithWhatWent) {
  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1", 100));
  const std::string text(4 << 20, 'x');
  long went = WriteOnce(text);
  EXPECT_GT(went, 0);
  ASSERT_LT(went, static_cast<long>(text.size()));
  EXPECT_EQ(ReadFromMaster(static_cast<size_t>(went)).size(), static_cast<size_t>(went));
  EXPECT_GT(WriteOnce(std::string_view(text).substr(static_cast<size_t>(went))), 0);
  pty_.Hangup();
  EXPECT_EQ(WriteOnce(text), -1);
}

// The wait reads nothing from the line and ends at once when it hangs up.
TEST_F(SerialPortTest, WaitWatchingLineLeavesTheInputAndEndsAtAHangUp) {
  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1"));
  WriteToMaster("q");
  EXPECT_TRUE(port_->WaitWatchingLine(150));
  uint8_t byte = 0;
  EXPECT_EQ(port_->Read(&byte, 0), ReadResult::kByte);
  EXPECT_EQ(byte, 'q');
  pty_.Hangup();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(port_->WaitWatchingLine(15000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(SerialPortTest, ClosedPortFails) {
  ASSERT_TRUE(Configure("baud=2400 parity=N data=8 stop=1"));
  port_->Close();
  uint8_t byte = 0;
  EXPECT_EQ(port_->Read(&byte, 0), ReadResult::kFailed);
  EXPECT_EQ(WriteOnce("x"), -1);
  EXPECT_FALSE(port_->WaitWatchingLine(0));
}

}  // namespace
}  // namespace quaylink
