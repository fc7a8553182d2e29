/*
 * Checks the telnet code at two levels. The TelnetFilter tests feed raw bytes through Feed() and
 * compare the data and the answers that come out, with no port involved. The TelnetPort tests wrap
 * a ScriptedPort, which supplies the input and records the writes, to check what the filter alone
 * cannot show: the order of offer, answers and text, and what happens when the line takes only
 * part of a write.
 */
#include "platform/telnet_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scripted_port.h"

namespace quaylink {
namespace {

using testing::ScriptedPort;

// Telnet's bytes, spelled out so that a test reads like the wire.
const std::string kIac = "\xff";
// The verbs, kSb and kSe already include the leading IAC, so a verb followed by an option is a
// complete three-byte negotiation.
const std::string kWill = "\xff\xfb";
const std::string kWont = "\xff\xfc";
const std::string kDo = "\xff\xfd";
const std::string kDont = "\xff\xfe";
const std::string kSb = "\xff\xfa";
const std::string kSe = "\xff\xf0";
// Built from a count, since a string made from the literal "\0" would be empty.
const std::string kBinary(1, '\0');
const std::string kEcho = "\x01";
const std::string kSga = "\x03";
const std::string kTerminalType = "\x18";
const std::string kWindowSize = "\x1f";
const std::string kLinemode = "\x22";

struct Filtered {
  std::string data;
  std::string reply;
};

// The filter is passed by reference and keeps its state, so a test can negotiate in one call and
// send data in the next.
Filtered Feed(TelnetFilter& filter, const std::string& bytes) {
  Filtered out;
  for (char c : bytes) {
    uint8_t data = 0;
    if (filter.Take(static_cast<uint8_t>(c), &data, &out.reply)) {
      out.data.push_back(static_cast<char>(data));
    }
  }
  return out;
}

TEST(TelnetFilterTest, OfferAsksForEchoSuppressGoAheadAndBinaryBothWays) {
  EXPECT_EQ(TelnetFilter::Offer(), kWill + kEcho + kWill + kSga + kWill + kBinary + kDo + kBinary);
}

TEST(TelnetFilterTest, EscapeDoublesEveryIac) {
  EXPECT_EQ(TelnetFilter::Escape(""), "");
  // The literals are split because a hex escape takes every hex digit that follows: "\xffb" would
  // be read as one escape.
  EXPECT_EQ(TelnetFilter::Escape("a\xff"
                                 "b\xff\xff"),
            "a\xff\xff"
            "b\xff\xff\xff\xff");
  EXPECT_EQ(TelnetFilter::Escape(std::string("\0\r\n", 3)), std::string("\0\r\n", 3));
}

TEST(TelnetFilterTest, DataCommandsAndAnswers) {
  struct Case {
    const char* what;
    std::string in;
    std::string data;
    std::string reply;
  };
  // Each input meets a filter whose four offered options are still in the asked state. DO ECHO
  // alone therefore gets no reply, while DONT ECHO and then DO ECHO gets WILL ECHO: the refusal
  // has set the option to off, which makes the second a new request.
  const std::vector<Case> cases = {
      {"plain bytes pass", "dir\r", "dir\r", ""},
      {"a doubled IAC is one 255", "a" + kIac + kIac + "b",
       "a\xff"
       "b",
       ""},
      {"answers to the offer are not answered again",
       kDo + kEcho + kDo + kSga + kDo + kBinary + kWill + kBinary, "", ""},
      {"an option asked for twice is answered once", kWill + kSga + kWill + kSga, "", kDo + kSga},
      {"the client may not echo", kWill + kEcho, "", kDont + kEcho},
      {"unknown options are refused both ways",
       kDo + kTerminalType + kWill + kWindowSize + kDo + kLinemode, "",
       kWont + kTerminalType + kDont + kWindowSize + kWont + kLinemode},
      {"turning off what is on is confirmed, once", kDo + kEcho + kDont + kEcho + kDont + kEcho, "",
       kWont + kEcho},
      {"a refusal of our own request is not answered", kWont + kBinary + kDont + kBinary, "", ""},
      {"off again after a refusal, a new request is agreed", kDont + kEcho + kDo + kEcho, "",
       kWill + kEcho},
      {"other commands are dropped",
       "a\xff\xf1"
       "b\xff\xf6"
       "c\xff\xf9",
       "abc", ""},
      {"a subnegotiation is dropped whole", "x" + kSb + kTerminalType + "\x01" + kSe + "y", "xy",
       ""},
      {"a doubled IAC inside a subnegotiation does not end it",
       kSb + kWindowSize + std::string("\0\x50", 2) + kIac + kIac + std::string("\0\x18", 2) + kSe +
           "z",
       "z", ""},
      {"Enter as CR NUL or CR LF is CR", std::string("a\r\0b\r\nc\r", 8), "a\rb\rc\r", ""},
      {"only the byte right after CR goes", std::string("\r\r\n\n\0", 5),
       std::string("\r\r\n\0", 4), ""},
      {"after the client agrees to BINARY every byte is data",
       kWill + kBinary + std::string("\r\0\r\n", 4), std::string("\r\0\r\n", 4), ""},
      {"when the client leaves BINARY, Enter is CR again",
       kWill + kBinary + kWont + kBinary + std::string("\r\0", 2), "\r", kDont + kBinary},
  };
  for (const Case& c : cases) {
    TelnetFilter filter;
    Filtered out = Feed(filter, c.in);
    EXPECT_EQ(out.data, c.data) << c.what;
    EXPECT_EQ(out.reply, c.reply) << c.what;
  }
}

TEST(TelnetFilterTest, EveryByteValueCrossesInBinary) {
  TelnetFilter filter;
  // No reply, as this WILL answers the DO BINARY of the offer.
  ASSERT_EQ(Feed(filter, kWill + kBinary).reply, "");
  ASSERT_TRUE(filter.ClientBinary());
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  all += all;  // every pair of neighbours, 255 255 included
  // The 512 bytes go in as 514, for 255 occurs twice and is doubled each time.
  EXPECT_EQ(Feed(filter, TelnetFilter::Escape(all)).data, all);
}

class TelnetPortTest : public ::testing::Test {
 protected:
  TelnetPortTest() {
    auto line = std::make_unique<ScriptedPort>();
    // Borrowed: the port made in the next step owns the object, so this pointer is good only as
    // long as port_ holds it. It has to be taken before the move.
    line_ = line.get();
    port_ = WrapInTelnet(std::move(line));
  }

  // Writes all of `text` as the link does: again with the rest until it has
  // gone.
  void WriteAll(std::string_view text) {
    size_t sent = 0;
    int calls = 0;
    // A call may succeed with nothing written while the offer is still going out, so zero progress
    // is no error here. The limit of 100 calls makes a port that never takes the text fail the
    // test instead of hanging it.
    while (sent < text.size() && ++calls < 100) {
      size_t written = 0;
      ASSERT_TRUE(port_->Write(text.substr(sent), &written));
      sent += written;
    }
    EXPECT_EQ(sent, text.size());
  }

  ScriptedPort* line_;
  std::unique_ptr<SerialPort> port_;
};

TEST_F(TelnetPortTest, TheOfferGoesBeforeTheFirstWrite) {
  WriteAll("Quaylink\xff");
  // Two separate writes: the offer is not joined with the text, and only the text is escaped.
  EXPECT_EQ(line_->writes(), (std::vector<std::string>{TelnetFilter::Offer(), "Quaylink\xff\xff"}));
}

TEST_F(TelnetPortTest, ReadsAnswerNegotiationAndDeliverOnlyData) {
  // Seven bytes for three reads: "d", then a command and a doubled IAC, then "r". The second read
  // answers the command and carries on until it has the 255.
  line_->Input("d" + kDo + kTerminalType + kIac + kIac + "r");
  std::string got;
  for (int i = 0; i < 3; ++i) {
    uint8_t byte = 0;
    ASSERT_EQ(port_->Read(&byte, 0), ReadResult::kByte);
    got.push_back(static_cast<char>(byte));
  }
  EXPECT_EQ(got,
            "d\xff"
            "r");
  EXPECT_EQ(line_->Output(), TelnetFilter::Offer() + kWont + kTerminalType);
  uint8_t byte = 0;
  EXPECT_EQ(port_->Read(&byte, 0), ReadResult::kFailed);  // the script is used up
}

TEST_F(TelnetPortTest, ACommandAloneIsNothingRead) {
  // DO ECHO agrees to the offer, so it yields neither data nor an answer, and the read goes back
  // to the line, which then has nothing.
  line_->Input(kDo + kEcho).Nothing();
  uint8_t byte = 0;
  EXPECT_EQ(port_->Read(&byte, 0), ReadResult::kNothing);
}

TEST_F(TelnetPortTest, AWriteCutInsideADoubledIacOwesItsSecondHalf) {
  // The offer's twelve bytes take six writes at this limit, and the text, four bytes once escaped,
  // takes three more.
  line_->TakeAtMost(2);
  WriteAll(
      "a\xff"
      "b");
  std::vector<std::string> writes = line_->writes();
  // Guards the indexing from the end below.
  ASSERT_GE(writes.size(), 3u);
  // The offer two bytes at a time, then "a" and the first IAC; the second
  // IAC goes first in the next write, before "b".
  EXPECT_EQ(writes[writes.size() - 3], "a\xff");
  EXPECT_EQ(writes[writes.size() - 2], "\xff");
  EXPECT_EQ(writes.back(), "b");
  EXPECT_EQ(line_->Output(), TelnetFilter::Offer() +
                                 "a\xff\xff"
                                 "b");
}

}  // namespace
}  // namespace quaylink
