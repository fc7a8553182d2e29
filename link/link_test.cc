#include "link/link.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(raw->read_timeouts(), (std::vector<int>{-1, -1, -1, -1}));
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

TEST_F(LinkTest, FailedWriteIsFatal) {
  auto port = std::make_unique<ScriptedPort>();
  port->FailWritesAfter(1);
  ScriptedPort* raw = port.get();
  state.PortHandle = std::move(port);
  SendText(state, "one");
  EXPECT_THROW(SendText(state, "two"), ProcessExit);
  EXPECT_EQ(os.fatal_messages, std::vector<std::string>{kWriteFileFailed});
  EXPECT_TRUE(raw->closed());
}

}  // namespace
}  // namespace quaylink
