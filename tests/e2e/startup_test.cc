#include <gtest/gtest.h>

#include "tests/support/pty_session_posix.h"

namespace quaylink::testing {
namespace {

TEST(Startup, GreetsAndQuits) {
  PtySession session;
  EXPECT_EQ(session.ReadGreeting(), "\f\f\a--- Quaylink,1.3, 1999-01-16 ---\r\n\rC:\\>");
  session.Send("quit\r");
  EXPECT_EQ(session.ReadUntil("Bye\r\n"),
            "q"
            "u"
            "i"
            "t"
            "\r\nBye.\rC:\\>Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace quaylink::testing
