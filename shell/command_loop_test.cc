#include "shell/command_loop.h"

#include <gtest/gtest.h>

#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using testing::ServerTest;

class CommandLoopTest : public ServerTest {};

TEST_F(CommandLoopTest, GreetsThenPrompts) {
  Run("");
  ASSERT_GE(port->writes().size(), 3u);
  EXPECT_EQ(port->writes()[0], "\f\f\a");
  EXPECT_EQ(port->writes()[1], "--- Quaylink,1.3, 1999-01-16 ---\r\n");
  EXPECT_EQ(port->writes()[2], "\rC:\\>");
}

}  // namespace
}  // namespace quaylink
