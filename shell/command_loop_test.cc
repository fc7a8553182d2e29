#include "shell/command_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "link/link.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using testing::ServerTest;

const std::string kEsc = "\x1b";

const char* const kHelpText =
    "\f\f"
    "CHDEV driveletter     - changes the diskdrive\r\n"
    "CHDIR drive:\\catalogs - changes the catalog\r\n"
    "CLS                   - clears the screen\r\n"
    "COPY from to          - copies a file\r\n"
    "DIR                   - lists the current directory\r\n"
    "DELETE filename       - erases a pc file\r\n"
    "DOWNLOAD filename     - receives file(s) from the host\r\n"
    "\f\f"
    "ERASE filename        - erase a pc file\r\n"
    "HALT                  - terminates QUAYLINK\r\n"
    "LIST filename         - lists a text file\r\n"
    "QUIT                  - terminates QUAYLINK\r\n"
    "RENAME from to        - renames a file\r\n"
    "UPLOAD                - sends a file to the pc\r\n";

class CommandLoopTest : public ServerTest {
 protected:
  // "\rC:\\>" on POSIX; on Windows the test drive is a directory on C:.
  const std::string kPrompt = "\r" + drive.DosRoot() + ">";
};

TEST_F(CommandLoopTest, GreetsWithThreeWrites) {
  EXPECT_EQ(Run(""), kPortFailureStatus);  // the script ends: the read fails
  ASSERT_EQ(port->writes().size(), 3u);
  EXPECT_EQ(port->writes()[0], "\f\f\a");
  EXPECT_EQ(port->writes()[1], "--- Quaylink,1.3, 1999-01-16 ---\r\n");
  EXPECT_EQ(port->writes()[2], kPrompt);
  EXPECT_EQ(os.fatal_messages, std::vector<std::string>{kReadFileFailed});
  EXPECT_TRUE(port->closed());
}

TEST_F(CommandLoopTest, QuitAndHaltSayGoodbyeAndEndWithStatusZero) {
  for (const char* line : {"QUIT\r", "halt\r", "  Quit \r"}) {
    ResetPort();
    EXPECT_EQ(Run(line), 0) << line;
    std::string typed(line, std::string(line).size() - 1);
    EXPECT_EQ(OutputAfterStart(), typed + "\r\nBye." + kPrompt + "Bye\r\n") << line;
    EXPECT_TRUE(port->closed());
    EXPECT_EQ(port->remaining_input(), 0u);
  }
}

TEST_F(CommandLoopTest, QuitBytesComeInSeparateWrites) {
  Run("quit\r");
  std::vector<std::string> tail(port->writes().end() - 4, port->writes().end());
  EXPECT_EQ(tail, (std::vector<std::string>{"\r\n", "Bye.", kPrompt, "Bye\r\n"}));
}

TEST_F(CommandLoopTest, EchoesEachByteWithItsOwnWrite) {
  Run("ab\r");
  std::vector<std::string> after(port->writes().begin() + 3, port->writes().end());
  EXPECT_EQ(after, (std::vector<std::string>{"a", "b", "\r\n", kPrompt}));
}

// Each case: bytes typed, then what the remote terminal receives after the
// greeting. The loop's line editor and escape filter decide all of it.
TEST_F(CommandLoopTest, LineEditingAndEscapeFilter) {
  struct Case {
    std::string typed;
    std::string received;
  } cases[] = {
      {"\r", "\r\n" + kPrompt},
      {"\x7f", ""},                      // DEL on an empty line
      {"ab\x7f", "ab\b \b"},             // DEL removes 'b'
      {"a\x7f\x7f", "a\b \b"},           // second DEL: line empty
      {"ab\b\r", "ab\b\r\n" + kPrompt},  // BS is an ordinary byte
      {"x" + kEsc + "Ay", "xy"},         // cursor key dropped
      {kEsc + kEsc + "B", ""},           // ESC ESC B dropped
      {kEsc + "x", "x"},                 // ESC x: x goes on
      {kEsc + "a", "a"},                 // lower case is no key
      {kEsc + "\r", "\r\n" + kPrompt},   // ESC CR ends the line
      {kEsc + "P" + kEsc + "Q" + kEsc + "R" + kEsc + "S", ""},
      {std::string("\0\x80\xff", 3), std::string("\0\x80\xff", 3)},
      {"\n\r", "\n\r\n" + kPrompt},            // LF stored, then trimmed
      {"help me\r", "help me\r\n" + kPrompt},  // HELP needs the whole line
      {"nonsense\r", "nonsense\r\n" + kPrompt},
      {"clsx\r", "clsx\r\n\f\f" + kPrompt},  // CLS matches by prefix
      {"CLS\r", "CLS\r\n\f\f" + kPrompt},
  };
  for (const Case& c : cases) {
    ResetPort();
    Run(c.typed);
    EXPECT_EQ(OutputAfterStart(), c.received) << "typed: " << ::testing::PrintToString(c.typed);
  }
}

TEST_F(CommandLoopTest, HelpShowsTwoPagesWithOnePause) {
  // The CR at the pause continues the help; it does not end a line.
  Run("  HELP  \r\r");
  std::string expected = "  HELP  \r\n" + std::string(kHelpText) + kPrompt;
  EXPECT_EQ(OutputAfterStart(), expected);
  // Clear screen, 7 lines, clear screen, 6 lines: one write each.
  EXPECT_EQ(port->writes().size(), 3u + 8 + 1 + 14 + 1 + 1);
}

// With the protocols on, HELP pauses after its second page too and shows the
// six commands, one write each, with no pause after them.
TEST_F(CommandLoopTest, WithProtocolsHelpHasAThirdPage) {
  state.Protocols = true;
  const std::vector<std::string> page3 = {"SZ filename(s)        - sends file(s) by ZMODEM\r\n",
                                          "SB filename(s)        - sends file(s) by YMODEM\r\n",
                                          "SX filename           - sends a file by XMODEM\r\n",
                                          "RZ                    - receives file(s) by ZMODEM\r\n",
                                          "RB                    - receives file(s) by YMODEM\r\n",
                                          "RX filename           - receives a file by XMODEM\r\n",
                                          "KSEND filename(s)     - sends file(s) by Kermit\r\n",
                                          "KRECEIVE              - receives file(s) by Kermit\r\n",
                                          "KSERVER               - Kermit server: GET, SEND, "
                                          "REMOTE, FINISH\r\n"};
  Run("help\rxyz\r");
  std::string third = "\f\f";
  for (const std::string& line : page3) third += line;
  EXPECT_EQ(OutputAfterStart(),
            "help\r\n" + std::string(kHelpText) + third + kPrompt + "z\r\n" + kPrompt);
  const auto& writes = port->writes();
  auto at = std::find(writes.begin(), writes.end(), page3[0]);
  ASSERT_NE(at, writes.end());
  EXPECT_EQ(std::vector<std::string>(at, at + 9), page3);
}

// The Kermit words: without [General] Protocols they are no command (the
// line end and the prompt, as any unknown word); with it they match alone
// or before a blank, "kermit" only in the forms a Unix host's Kermit takes.
TEST_F(CommandLoopTest, KermitWordsExistOnlyWithProtocols) {
  struct Case {
    bool protocols;
    std::string line;
    std::string reply;
  };
  const Case cases[] = {
      {false, "ksend a.txt", ""},
      {false, "kreceive", ""},
      {false, "kermit -s a.txt", ""},
      {false, "kermit -r", ""},
      {false, "ksend", ""},
      {true, "ksend", "No filename given.\r\n"},
      {true, "kermit -s", "No filename given.\r\n"},
      {true, "ksend nothing.here", "File not found.\r\n"},
      {true, "kermit -s nothing.here", "File not found.\r\n"},
      {true, "ksendx a", ""},
      {true, "kreceivex", ""},
      {true, "kermit -r now", ""},
      {true, "kermit -q", ""},
      {true, "kermit", ""},
  };
  for (const Case& c : cases) {
    ResetPort();
    state.Protocols = c.protocols;
    Run(c.line + "\r");
    EXPECT_EQ(OutputAfterStart(), c.line + "\r\n" + c.reply + kPrompt) << c.line;
  }
}

TEST_F(CommandLoopTest, QuestionMarkIsHelpAndPauseTakesExactlyOneByte) {
  Run("?\rxy\r");
  EXPECT_EQ(OutputAfterStart(), "?\r\n" + std::string(kHelpText) + kPrompt + "y\r\n" + kPrompt);
}

// On the telnet line a bare LF ends a line as CR does and CR LF is one
// Enter, also at HELP's pause; the raw line keeps LF as a byte (above).
TEST_F(CommandLoopTest, TelnetLineTakesLfAndCrLfAsEnter) {
  const std::string help = std::string(kHelpText) + kPrompt;
  struct Case {
    std::string typed;
    std::string received;
  } cases[] = {
      {"\n", "\r\n" + kPrompt},
      {"ab\n", "ab\r\n" + kPrompt},
      {"ab\r\n", "ab\r\n" + kPrompt},
      {"\r\n\r\n", "\r\n" + kPrompt + "\r\n" + kPrompt},
      {"\n\n", "\r\n" + kPrompt + "\r\n" + kPrompt},
      {"\r\r\n", "\r\n" + kPrompt + "\r\n" + kPrompt},
      {kEsc + "\n", "\r\n" + kPrompt},      // as ESC CR
      {"help\nx", "help\r\n" + help},       // LF ends the line, x turns the page
      {"help\r\nx", "help\r\n" + help},     // the LF of CR LF is no key
      {"help\r\n\r\n", "help\r\n" + help},  // nor is the LF of the key's CR LF
      {"help\n\n", "help\r\n" + help},
  };
  for (const Case& c : cases) {
    ResetPort();
    state.Line.source = LineSource::kStandard;
    state.Line.telnet = true;
    state.TypedCr = false;
    Run(c.typed);
    EXPECT_EQ(OutputAfterStart(), c.received) << "typed: " << ::testing::PrintToString(c.typed);
  }
}

TEST_F(CommandLoopTest, LongLineIsCappedAndDropsWithoutEcho) {
  std::string typed(5000, 'a');
  Run(typed + "\x7f\r");
  std::string out = OutputAfterStart();
  EXPECT_EQ(out, std::string(4096, 'a') + "\b \b\r\n" + kPrompt);
}

TEST_F(CommandLoopTest, LowerCasesTheLineInCodePage1252) {
  state.CommandLine = " \x01 ABC\xC0\xD7\xDE\x8A\x9F\xFF xyz \x7f ";
  NormaliseLine(state);
  EXPECT_EQ(state.CommandLine, "abc\xE0\xD7\xFE\x9A\xFF\xFF xyz \x7f");
  EXPECT_EQ(state.LineLength, state.CommandLine.size());
}

}  // namespace
}  // namespace quaylink
