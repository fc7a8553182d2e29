#include "platform/posix/stdio_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/pty_session_posix.h"

namespace quaylink {
namespace {

using testing::PtyPair;

// The far end of a stream line: what the test writes to and reads from.
struct FarEnd {
  UniqueFd to_port;    // the port reads what is written here
  UniqueFd from_port;  // what the port writes arrives here
};

UniqueFd Dup(int fd) {
  return UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

// A port on one end of a socket pair (one descriptor both ways, as inetd
// hands it), the far end to the test.
std::unique_ptr<SerialPort> OnSocketPair(FarEnd* far) {
  int ends[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd ours(ends[0]);
  far->to_port = UniqueFd(ends[1]);
  far->from_port = Dup(ends[1]);
  UniqueFd input = Dup(ours.get());
  return OpenStreamPort(std::move(input), std::move(ours));
}

// A port reading one pipe and writing another.
std::unique_ptr<SerialPort> OnPipePair(FarEnd* far) {
  int in[2];
  int out[2];
  EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  far->to_port = UniqueFd(in[1]);
  far->from_port = UniqueFd(out[0]);
  return OpenStreamPort(UniqueFd(in[0]), UniqueFd(out[1]));
}

std::string ReadFar(int fd, size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 2000) <= 0) break;
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

bool Configure(SerialPort& port, const std::string& definition) {
  return port.Setup(256, 256) && port.GetState() && port.BuildState(definition) &&
         port.SetState() && port.SetTimeouts(100, 1000);
}

using Opener = std::function<std::unique_ptr<SerialPort>(FarEnd*)>;

struct Kind {
  const char* name;
  Opener open;
};

const Kind kKinds[] = {{"socket pair", OnSocketPair}, {"pipe pair", OnPipePair}};

// As in the server: a write to a pipe nobody reads fails instead of
// ending the process.
class IgnoreBrokenPipes : public ::testing::Environment {
 public:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
};
const ::testing::Environment* const kIgnoreBrokenPipes =
    ::testing::AddGlobalTestEnvironment(new IgnoreBrokenPipes);

TEST(StreamPortTest, EveryByteCrossesBothWaysAndSetUpChangesNothing) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (const Kind& kind : kKinds) {
    FarEnd far;
    std::unique_ptr<SerialPort> port = kind.open(&far);
    ASSERT_TRUE(port) << kind.name;
    // No line settings on a stream: even a definition a device refuses.
    EXPECT_TRUE(Configure(*port, "baud=0 parity=N data=8 stop=1")) << kind.name;
    EXPECT_FALSE(port->LineSettings().empty()) << kind.name;

    uint8_t byte = 0;
    EXPECT_EQ(port->Read(&byte, 0), ReadResult::kNothing) << kind.name;
    ASSERT_EQ(write(far.to_port.get(), all.data(), all.size()), 256);
    std::string got;
    while (got.size() < all.size() && port->Read(&byte, 1000) == ReadResult::kByte) {
      got.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(got, all) << kind.name;  // XON and XOFF among them, untouched

    size_t written = 0;
    EXPECT_TRUE(port->Write(all, &written)) << kind.name;
    EXPECT_EQ(written, all.size()) << kind.name;
    EXPECT_EQ(ReadFar(far.from_port.get(), all.size()), all) << kind.name;
    EXPECT_FALSE(port->LineClosed()) << kind.name;
  }
}

TEST(StreamPortTest, TheFarEndLeavingClosesTheLine) {
  struct Case {
    const char* what;
    // What the far end does; then the port's call that sees it.
    std::function<void(FarEnd&)> leave;
    std::function<bool(SerialPort&)> notices;
    const char* error;
  };
  auto read_fails = [](SerialPort& port) {
    uint8_t byte = 0;
    return port.Read(&byte, 2000) == ReadResult::kFailed;
  };
  auto wait_fails = [](SerialPort& port) { return !port.WaitWatchingLine(2000); };
  auto write_fails = [](SerialPort& port) {
    size_t written = 0;
    std::string text(1 << 20, 'x');  // more than any buffer holds
    return !port.Write(text, &written);
  };
  auto hang_up = [](FarEnd& far) {
    far.to_port.Reset();
    far.from_port.Reset();
  };
  // A socket's far end may end only what it sends, and still read.
  auto close_input = [](FarEnd& far) {
    if (shutdown(far.to_port.get(), SHUT_WR) != 0) far.to_port.Reset();
  };
  auto stop_reading = [](FarEnd& far) { far.from_port.Reset(); };
  const Case cases[] = {
      {"hang-up seen by a read", hang_up, read_fails, "end of input"},
      {"hang-up seen while waiting", hang_up, wait_fails, "end of input"},
      {"hang-up seen by a write", hang_up, write_fails, nullptr},
      {"end of input after the last byte", close_input, read_fails, "end of input"},
      {"end of input seen while waiting", close_input, wait_fails, "end of input"},
  };
  for (const Kind& kind : kKinds) {
    for (const Case& c : cases) {
      FarEnd far;
      std::unique_ptr<SerialPort> port = kind.open(&far);
      ASSERT_TRUE(port && Configure(*port, "baud=2400"));
      c.leave(far);
      EXPECT_TRUE(c.notices(*port)) << kind.name << ": " << c.what;
      EXPECT_TRUE(port->LineClosed()) << kind.name << ": " << c.what;
      if (c.error != nullptr) {
        EXPECT_EQ(port->LastError(), c.error) << kind.name << ": " << c.what;
      }
    }
  }
  // A pipe pair can lose its reader alone: the output is closed, seen while
  // reading or waiting, and by a write.
  for (const std::function<bool(SerialPort&)>& notices :
       {std::function<bool(SerialPort&)>(read_fails), std::function<bool(SerialPort&)>(wait_fails),
        std::function<bool(SerialPort&)>(write_fails)}) {
    FarEnd far;
    std::unique_ptr<SerialPort> port = OnPipePair(&far);
    ASSERT_TRUE(port && Configure(*port, "baud=2400"));
    stop_reading(far);
    EXPECT_TRUE(notices(*port));
    EXPECT_TRUE(port->LineClosed()) << port->LastError();
  }
}

TEST(StreamPortTest, BytesSentBeforeTheEndAreReadFirst) {
  FarEnd far;
  std::unique_ptr<SerialPort> port = OnPipePair(&far);
  ASSERT_TRUE(port && Configure(*port, "baud=2400"));
  ASSERT_EQ(write(far.to_port.get(), "quit\r", 5), 5);
  far.to_port.Reset();
  std::string got;
  uint8_t byte = 0;
  while (port->Read(&byte, 1000) == ReadResult::kByte) got.push_back(static_cast<char>(byte));
  EXPECT_EQ(got, "quit\r");
  EXPECT_TRUE(port->LineClosed());
}

TEST(StreamPortTest, CloseEndsTheLineAndPutsTheOutputFlagsBack) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd far(ends[1]);
  UniqueFd observer = Dup(ends[0]);
  std::unique_ptr<SerialPort> port = OpenStreamPort(Dup(ends[0]), UniqueFd(ends[0]));
  ASSERT_TRUE(port);
  EXPECT_NE(fcntl(observer.get(), F_GETFL) & O_NONBLOCK, 0);  // bounded writes while open
  port->Close();
  EXPECT_EQ(fcntl(observer.get(), F_GETFL) & O_NONBLOCK, 0);
  size_t written = 0;
  EXPECT_FALSE(port->Write("x", &written));
  uint8_t byte = 0;
  EXPECT_EQ(port->Read(&byte, 0), ReadResult::kFailed);
}

TEST(StreamPortTest, DescriptorsNotOpenForTheirDirectionAreRefused) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
  UniqueFd read_end(p[0]);
  UniqueFd write_end(p[1]);
  std::string reason;
  EXPECT_FALSE(OpenStreamPort(Dup(write_end.get()), Dup(write_end.get()), &reason));
  EXPECT_EQ(reason, "standard input is not open for reading");
  EXPECT_FALSE(OpenStreamPort(Dup(read_end.get()), Dup(read_end.get()), &reason));
  EXPECT_EQ(reason, "standard output is not open for writing");
  EXPECT_FALSE(OpenStreamPort(UniqueFd(), Dup(write_end.get()), &reason));
}

// A terminal as the line: the definition applies to it, it is held
// exclusively, and both are undone on Close.
TEST(StreamPortTest, ATerminalGetsTheLineSettingsAndIsHeld) {
  PtyPair pty;
  UniqueFd observer(open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(observer.valid());
  termios before{};
  ASSERT_EQ(tcgetattr(observer.get(), &before), 0);
  UniqueFd slave(open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(slave.valid());
  std::string reason;
  UniqueFd input = Dup(slave.get());
  std::unique_ptr<SerialPort> port = OpenStreamPort(std::move(input), std::move(slave), &reason);
  ASSERT_TRUE(port) << reason;
  EXPECT_FALSE(port->BuildState("baud=2400"));  // no GetState yet: as on a device
  ASSERT_TRUE(Configure(*port, "baud=9600 parity=N data=8 stop=1"));
  termios during{};
  ASSERT_EQ(tcgetattr(observer.get(), &during), 0);
  EXPECT_EQ(cfgetospeed(&during), B9600);
  EXPECT_EQ(during.c_lflag & ICANON, 0u);
  EXPECT_NE(port->LineSettings().find("9600 baud"), std::string::npos) << port->LineSettings();
#ifdef TIOCGEXCL
  int held = 0;
  ASSERT_EQ(ioctl(observer.get(), TIOCGEXCL, &held), 0);
  EXPECT_NE(held, 0);
#endif
  size_t written = 0;
  ASSERT_TRUE(port->Write("ok\xff", &written));
  EXPECT_EQ(ReadFar(pty.master(), 3), "ok\xff");

  port->Close();
  termios after{};
  ASSERT_EQ(tcgetattr(observer.get(), &after), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(after.c_lflag, before.c_lflag);
#ifdef TIOCGEXCL
  ASSERT_EQ(ioctl(observer.get(), TIOCGEXCL, &held), 0);
  EXPECT_EQ(held, 0);
#endif
}

TEST(StreamPortTest, ARefusedDefinitionFailsOnATerminalAsOnADevice) {
  PtyPair pty;
  UniqueFd slave(open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  std::string reason;
  UniqueFd input = Dup(slave.get());
  std::unique_ptr<SerialPort> port = OpenStreamPort(std::move(input), std::move(slave), &reason);
  ASSERT_TRUE(port) << reason;
  ASSERT_TRUE(port->Setup(256, 256) && port->GetState());
  EXPECT_FALSE(port->BuildState("baud=2400 parity=Q"));
  DefinitionFault fault = port->BuildFault();
  EXPECT_EQ(fault.text, "parity=Q");
  EXPECT_EQ(fault.item, DefinitionItem::kUnknown);  // the text has no " stop=" item
}

}  // namespace
}  // namespace quaylink
