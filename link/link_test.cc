#include "link/link.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/port_setup.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using testing::ProcessExit;
using testing::ScriptedPort;
using testing::TempDrive;
using testing::TestPlatform;

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() : os(drive.platform()), state(os) {
    state.Settings = {"COM2", "2400", "N", "8", "C:\\"};
  }

  // Runs the set-up; the fatal message, or "" when it succeeded.
  std::string OpenAndReport() {
    try {
      OpenSerialPort(state);
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.status, kPortFailureStatus);
      return os.fatal_messages.empty() ? "<no message>" : os.fatal_messages.back();
    }
    return "";
  }

  TempDrive drive;
  TestPlatform os;
  ServerState state;
};

TEST_F(LinkTest, SetUpBuildsTheDefinitionText) {
  ScriptedPort* port = os.next_port.get();
  EXPECT_EQ(OpenAndReport(), "");
  EXPECT_EQ(os.opened_port_name, "COM2");
  EXPECT_EQ(state.CommDefinition, "baud=2400 parity=N data=8 stop=1");
  EXPECT_EQ(port->last_definition(), state.CommDefinition);
  EXPECT_TRUE(port->writes().empty());  // the set-up sends nothing
  EXPECT_TRUE(os.stop_signals_caught);
}

TEST_F(LinkTest, ParityTextIsInsertedUnchanged) {
  state.Settings.ParityText = "E xon=on";
  state.Settings.SpeedText = "-1";
  OpenAndReport();
  EXPECT_EQ(state.CommDefinition, "baud=-1 parity=E xon=on data=8 stop=1");
}

TEST_F(LinkTest, EachSetUpStepHasItsMessage) {
  struct Case {
    bool ScriptedPort::*step;
    const char* message;
  } cases[] = {
      {&ScriptedPort::setup_ok, kSetupFailed},
      {&ScriptedPort::get_state_ok, kStateFailed},
      {&ScriptedPort::build_ok, kBuildCommDcbFailed},
      {&ScriptedPort::set_state_ok, kSetCommStateFailed},
      {&ScriptedPort::timeouts_ok, kSetCommTimeoutsFailed},
  };
  for (const Case& c : cases) {
    os.next_port = std::make_unique<ScriptedPort>();
    ScriptedPort* port = os.next_port.get();
    (*port).*c.step = false;
    // The port object is owned by the state; check it through the state.
    EXPECT_EQ(OpenAndReport(), c.message);
    EXPECT_TRUE(static_cast<ScriptedPort*>(state.PortHandle.get())->closed()) << c.message;
  }
}

// The cause shown after each fixed text names the device and the port.
TEST_F(LinkTest, EachFailureShowsItsCause) {
  const std::string device = os.DescribePort("COM2") + " (COM2)";
  os.next_port = nullptr;
  EXPECT_EQ(OpenAndReport(), kInvalidHandle);
  EXPECT_EQ(os.fatal_causes.back().substr(0, device.size() + 18), device + ": scripted to fail");
  os.next_port = std::make_unique<ScriptedPort>();
  EXPECT_EQ(OpenAndReport(), "");
  try {
    ReceiveByte(state);  // the script is empty: the device is gone
  } catch (const ProcessExit&) {
  }
  EXPECT_EQ(os.fatal_messages.back(), kReadFileFailed);
  EXPECT_EQ(os.fatal_causes.back().substr(0, device.size()), device);
}

TEST_F(LinkTest, NoDeviceIsInvalidHandleWithNothingToClose) {
  os.next_port = nullptr;
  EXPECT_EQ(OpenAndReport(), kInvalidHandle);
  EXPECT_EQ(state.PortHandle, nullptr);
}

TEST_F(LinkTest, ReceiveByteWaitsThroughEmptyAttempts) {
  auto port = std::make_unique<ScriptedPort>();
  port->Nothing(3).Input("\xff");
  ScriptedPort* raw = port.get();
  state.PortHandle = std::move(port);
  EXPECT_EQ(ReceiveByte(state), 0xff);
  // Each attempt without a time limit; a port may still end one empty.
  EXPECT_EQ(raw->read_timeouts(), std::vector<int>(4, kNoTimeLimit));
}

TEST_F(LinkTest, PollByteUsesThePollTimeoutAndEndsOnAFailedRead) {
  auto port = std::make_unique<ScriptedPort>();
  port->Nothing(1).Input("\x13");
  ScriptedPort* raw = port.get();
  state.PortHandle = std::move(port);
  state.PollTimeout = 0;
  EXPECT_EQ(PollByte(state), std::nullopt);
  EXPECT_EQ(PollByte(state), std::optional<uint8_t>(19));
  EXPECT_THROW(PollByte(state), ProcessExit);  // script used up: the device is gone
  EXPECT_EQ(os.fatal_messages, std::vector<std::string>{kReadFileFailed});
  EXPECT_EQ(raw->read_timeouts(), (std::vector<int>{0, 0, 0}));
}

// A line that takes a few bytes per write: the rest is written again until
// every byte has gone, in order.
TEST_F(LinkTest, SendTextWritesTheRestAgainUntilEveryByteHasGone) {
  auto port = std::make_unique<ScriptedPort>();
  port->TakeAtMost(3);
  ScriptedPort* raw = port.get();
  state.PortHandle = std::move(port);
  SendText(state, "hello, world");
  EXPECT_EQ(raw->writes(), (std::vector<std::string>{"hel", "lo,", " wo", "rld"}));
  SendText(state, "");
  EXPECT_EQ(raw->Output(), "hello, world");
}

TEST_F(LinkTest, FailedWriteIsFatal) {
  struct Case {
    size_t take_at_most;
    size_t good_writes;
    const char* sent;
  } cases[] = {
      {0, 1, "one"},    // the second text fails at once
      {2, 3, "onetw"},  // part of the second text has gone when the port fails
  };
  for (const Case& c : cases) {
    os.fatal_messages.clear();
    auto port = std::make_unique<ScriptedPort>();
    port->TakeAtMost(c.take_at_most);
    port->FailWritesAfter(c.good_writes);
    ScriptedPort* raw = port.get();
    state.PortHandle = std::move(port);
    EXPECT_THROW(
        {
          SendText(state, "one");
          SendText(state, "two--");
        },
        ProcessExit);
    EXPECT_EQ(os.fatal_messages, std::vector<std::string>{kWriteFileFailed});
    EXPECT_EQ(raw->Output(), c.sent);
    EXPECT_TRUE(raw->closed());
  }
}

TEST_F(LinkTest, HangUpDuringAWaitIsFatal) {
  auto port = std::make_unique<ScriptedPort>();
  ScriptedPort* raw = port.get();
  state.PortHandle = std::move(port);
  WaitWatchingLine(state, 15000);
  raw->Close();
  EXPECT_THROW(WaitWatchingLine(state, 15000), ProcessExit);
  EXPECT_EQ(os.fatal_messages, std::vector<std::string>{kReadFileFailed});
  EXPECT_EQ(raw->waits(), (std::vector<int>{15000, 15000}));
  EXPECT_EQ(raw->remaining_input(), 0u);
}

// A stop request is taken wherever the link may wait: the file being written
// is closed with what it was given, the port is closed, and the process ends
// by the request's signal, nothing more sent or read.
TEST_F(LinkTest, StopRequestClosesFileAndPortAndEndsByItsSignal) {
  struct Case {
    const char* where;
    std::function<void(ServerState&)> wait;
  } cases[] = {
      {"ReceiveByte", [](ServerState& s) { ReceiveByte(s); }},
      {"PollByte", [](ServerState& s) { PollByte(s); }},
      {"WaitWatchingLine", [](ServerState& s) { WaitWatchingLine(s, 15000); }},
      {"SendText on a held line", [](ServerState& s) { SendText(s, "abcdef"); }},
  };
  std::vector<std::string> log;
  state.EventLog = [&log](std::string_view event) { log.emplace_back(event); };
  for (const Case& c : cases) {
    log.clear();
    auto port = std::make_unique<ScriptedPort>();
    port->Input("x");
    port->TakeAtMost(2);
    ScriptedPort* raw = port.get();
    state.PortHandle = std::move(port);
    state.TransferFile = os.CreateForWriting("part.bin");
    ASSERT_NE(state.TransferFile, nullptr);
    size_t taken = 0;
    ASSERT_TRUE(state.TransferFile->Write("abc", 3, &taken));
    os.stop_signal = 15;
    try {
      c.wait(state);
      ADD_FAILURE() << c.where << " went on";
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.status, 128 + 15) << c.where;
    }
    EXPECT_EQ(os.ended_by_signal, 15) << c.where;
    EXPECT_EQ(state.TransferFile, nullptr) << c.where;
    EXPECT_EQ(drive.dir().ReadFile("part.bin"), "abc") << c.where;
    EXPECT_TRUE(raw->closed()) << c.where;
    EXPECT_EQ(raw->remaining_input(), 1u) << c.where;
    EXPECT_LE(raw->Output().size(), 2u) << c.where;
    EXPECT_EQ(log, std::vector<std::string>{"end: stopped by signal 15"}) << c.where;
    os.stop_signal = 0;
  }
}

}  // namespace
}  // namespace quaylink

namespace quaylink {
namespace {

using testing::ProcessExit;
using testing::ScriptedPort;
using testing::TempDrive;
using testing::TestPlatform;

class LineChoiceTest : public ::testing::Test {
 protected:
  LineChoiceTest() : os(drive.platform()), state(os) {
    state.Settings = {"COM2", "2400", "N", "8", "C:\\"};
  }

  TempDrive drive;
  TestPlatform os;
  ServerState state;
};

// Each line choice opens its own line, and names it in the cause of a
// failure.
TEST_F(LineChoiceTest, EachChoiceOpensItsLineAndNamesIt) {
  struct Case {
    LineChoice line;
    std::string opened;
    std::string named;
  } cases[] = {
      {{LineSource::kSettingsPort, "", false}, "COM2", os.DescribePort("COM2") + " (COM2)"},
      {{LineSource::kDevice, "/dev/ttyUSB9", false}, "/dev/ttyUSB9", "/dev/ttyUSB9 (--device)"},
      {{LineSource::kStandard, "", false}, "<stdio>", "standard input and output"},
      {{LineSource::kStandard, "", true}, "<stdio>", "standard input and output, telnet"},
  };
  for (const Case& c : cases) {
    state.Line = c.line;
    os.next_port = nullptr;
    PortFailure failure;
    EXPECT_FALSE(SetUpPort(state, &failure)) << c.named;
    EXPECT_EQ(os.opened_port_name, c.opened) << c.named;
    EXPECT_EQ(std::string(failure.message), kInvalidHandle) << c.named;
    EXPECT_EQ(failure.cause.substr(0, c.named.size() + 18), c.named + ": scripted to fail")
        << c.named;
    EXPECT_EQ(LineName(state), c.named);

    os.next_port = std::make_unique<ScriptedPort>();
    ScriptedPort* port = os.next_port.get();
    ASSERT_TRUE(SetUpPort(state, &failure)) << c.named;
    EXPECT_EQ(port->last_definition(), "baud=2400 parity=N data=8 stop=1") << c.named;
    SendText(state, "hi");
    // Telnet's offer goes out before the first text.
    EXPECT_EQ(port->Output().substr(port->Output().size() - 2), "hi") << c.named;
    EXPECT_EQ(port->Output().size() > 2, c.line.telnet) << c.named;
  }
}

// When the far end of the line leaves, wherever the link notices it, the
// session ends normally: files closed with what they were given, the port
// closed, the log's line, no fatal message, status 0.
TEST_F(LineChoiceTest, TheFarEndLeavingEndsTheSessionNormally) {
  struct Case {
    const char* where;
    std::function<void(ServerState&)> call;
  } cases[] = {
      {"ReceiveByte", [](ServerState& s) { ReceiveByte(s); }},
      {"PollByte", [](ServerState& s) { PollByte(s); }},
      {"WaitWatchingLine", [](ServerState& s) { WaitWatchingLine(s, 15000); }},
      {"SendText", [](ServerState& s) { SendText(s, "abc"); }},
  };
  std::vector<std::string> log;
  state.EventLog = [&log](std::string_view event) { log.emplace_back(event); };
  for (const Case& c : cases) {
    log.clear();
    auto port = std::make_unique<ScriptedPort>();
    port->FailAsFarEndLeaving();
    port->FailWritesAfter(0);
    ScriptedPort* raw = port.get();
    if (std::string(c.where) == "WaitWatchingLine") raw->Close();
    state.PortHandle = std::move(port);
    state.TransferFile = os.CreateForWriting("part.bin");
    ASSERT_NE(state.TransferFile, nullptr);
    size_t taken = 0;
    ASSERT_TRUE(state.TransferFile->Write("abc", 3, &taken));
    try {
      c.call(state);
      ADD_FAILURE() << c.where << " went on";
    } catch (const ProcessExit& exit) {
      EXPECT_EQ(exit.status, 0) << c.where;
    }
    EXPECT_EQ(log, std::vector<std::string>{"end: the line closed"}) << c.where;
    EXPECT_TRUE(os.fatal_messages.empty()) << c.where;
    EXPECT_EQ(state.TransferFile, nullptr) << c.where;
    EXPECT_EQ(drive.dir().ReadFile("part.bin"), "abc") << c.where;
    EXPECT_TRUE(raw->closed()) << c.where;
  }
}

}  // namespace
}  // namespace quaylink
