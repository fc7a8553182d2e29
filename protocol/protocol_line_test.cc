// The protocol line's writes against a peer that reads slowly or not at
// all. The test's clock gains a second at each look.
#include "protocol/protocol_line.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/server_fixture.h"

namespace quaylink::protocol {
namespace {

class ProtocolLineTest : public testing::ServerTest {
 protected:
  ProtocolLineTest() {
    state.ProtocolClock = [this] { return now_ms += 1000; };
  }
  int64_t now_ms = 0;
};

// A peer that has stopped reading holds a write only up to the idle bound:
// then the rest is not sent, nothing after it either, and the transfer is
// told to end.
TEST_F(ProtocolLineTest, ALineHeldPastTheIdleBoundEndsTheTransfer) {
  port->HoldWritesAfter(1);
  ProtocolLine line(state);
  line.Send("first");
  EXPECT_FALSE(line.IdleTooLong());
  line.Send("second");
  EXPECT_TRUE(line.IdleTooLong());
  size_t writes = port->writes().size();
  EXPECT_LT(writes, 100u);
  line.MovedForward();
  line.Send("third");
  EXPECT_TRUE(line.IdleTooLong());
  EXPECT_EQ(port->writes().size(), writes);
  EXPECT_EQ(port->Output(), "first");
}

// A line that takes a byte at each write, however long it takes in all, gets
// every byte.
TEST_F(ProtocolLineTest, ASlowLineGetsEveryByte) {
  port->TakeAtMost(1);
  ProtocolLine line(state);
  std::string bytes(500, 'x');
  line.Send(bytes);
  EXPECT_EQ(port->Output(), bytes);
  EXPECT_GT(now_ms, 60000);
}

}  // namespace
}  // namespace quaylink::protocol
