#include "transfer/format.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace quaylink::transfer {
namespace {

const std::string kE(1, '\x1b');

// Feeds `wire` to a fresh decoder; returns the bytes stored, with "<E>" where
// file end was recognised and "<C>" where a cut-off mark was.
std::string Decode(const std::string& wire) {
  DataDecoder decoder;
  std::string out;
  for (char c : wire) {
    uint8_t stored = 0;
    switch (decoder.Feed(static_cast<uint8_t>(c), &stored)) {
      case DataDecoder::Result::kByte:
        out.push_back(static_cast<char>(stored));
        break;
      case DataDecoder::Result::kEndOfFile:
        out += "<E>";
        break;
      case DataDecoder::Result::kSenderCutOff:
        out += "<C>";
        break;
      case DataDecoder::Result::kPending:
        break;
    }
  }
  return out;
}

TEST(TransferFormat, ElementsAreTheirExactBytes) {
  EXPECT_EQ(Header("a.txt"), kE + "Na.txt" + kE + "F");
  EXPECT_EQ(Header(""), kE + "N" + kE + "F");
  EXPECT_EQ(FileEnd(), kE + "E");
  EXPECT_EQ(CutOffFileEnd(), kE + "C" + kE + "E");
  EXPECT_EQ(BatchEnd(), kE + "Z");
  EXPECT_EQ(EscapedByte(0), kE + "B00");
  EXPECT_EQ(EscapedByte(10), kE + "B0A");
  EXPECT_EQ(EscapedByte(27), kE + "B1B");
  EXPECT_EQ(EscapedByte(0xA5), kE + "BA5");
  EXPECT_EQ(EscapedByte(255), kE + "BFF");
}

TEST(TransferFormat, SendsTheExampleFileByteForByte) {
  std::string wire = Header("a.txt");
  for (uint8_t byte : std::initializer_list<uint8_t>{65, 27, 10, 255}) wire += EscapedByte(byte);
  wire += FileEnd();
  EXPECT_EQ(wire, kE + "Na.txt" + kE + "F" + kE + "B41" + kE + "B1B" + kE + "B0A" + kE + "BFF" +
                      kE + "E");
}

TEST(TransferFormat, DecodingRuleGivesTheTableValues) {
  struct Case {
    uint8_t high, low, stored;
  } cases[] = {
      {'4', '1', 65},  {'F', 'F', 255}, {'0', 'g', 255}, {'3', 'z', 47},
      {'x', '5', 245}, {'f', 'f', 239}, {27, 'E', 254},  {'x', 'x', 239},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeEscaped(c.high, c.low), c.stored) << c.high << " " << c.low;
  }
  EXPECT_EQ(DigitValue('a'), -1);
  EXPECT_EQ(DigitValue('G'), -1);
  EXPECT_EQ(DigitValue('9'), 9);
  EXPECT_EQ(DigitValue('E'), 14);
}

TEST(TransferFormat, EveryByteSurvivesTheEscapedForm) {
  for (int value = 0; value < 256; ++value) {
    std::string wire = EscapedByte(static_cast<uint8_t>(value));
    ASSERT_EQ(wire.size(), 4u);
    EXPECT_EQ(wire.find('\x1b', 1), std::string::npos) << value;
    EXPECT_EQ(Decode(wire), std::string(1, static_cast<char>(value)));
  }
}

TEST(TransferFormat, DataDecoderFollowsTheReceivingRules) {
  struct Case {
    const char* what;
    std::string wire;
    std::string stored;
  } cases[] = {
      {"plain bytes, XON and XOFF among them", "ab\x11\x13\n", "ab\x11\x13\n"},
      {"plain and escaped mixed", "a" + kE + "B1Bb" + kE + "B00",
       std::string("a\x1b"
                   "b") +
           '\0'},
      {"file end", "ab" + kE + "Ecd", "ab<E>cd"},
      {"ESC after B is a digit, not file end", kE + "B" + kE + "Ex", "\xfex"},
      {"ESC ESC is a dropped pair", kE + kE + "E", "E"},
      {"file start inside the data", kE + "Nname", "name"},
      {"data start and batch end are dropped", kE + "Fa" + kE + "Zb", "ab"},
      {"lower-case digits", kE + "Bff", "\xef"},
      {"invalid digits", kE + "B0g" + kE + "B3z", "\xff/"},
      {"empty data", kE + "E", "<E>"},
      {"cut off before file end", "ab" + kE + "C" + kE + "E", "ab<C><E>"},
      {"ESC after B is a digit, not a cut-off mark", kE + "B" + kE + "C", "\xfc"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.wire), c.stored) << c.what;
}

}  // namespace
}  // namespace quaylink::transfer
