/*
 * Checks the encoder against exact expected strings, then checks that encoding and decoding undo
 * each other. The three prefixings cover an 8-bit line, a 7-bit line and a line with neither
 * 8th-bit nor repeat prefix. Further tests cut the output into small packets and feed the decoder
 * fields that break off early.
 */
#include "kermit/encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quaylink::kermit {
namespace {

// The values are, in order, the control prefix, the 8th-bit prefix, the repeat prefix and whether
// every control byte is prefixed.
const Prefixing kEightBit{'#', 0, '~', false};
const Prefixing kSevenBit{'#', '&', '~', true};
const Prefixing kPlain{'#', 0, 0, false};

std::string EncodeAll(const Prefixing& p, const std::string& in) {
  std::string out;
  // The room is far above what these inputs need, so anything short of the full size means Encode
  // stopped early.
  EXPECT_EQ(Encode(p, in, 100000, out), in.size());
  return out;
}

TEST(KermitEncodingTest, PrefixesWhatTheLineNeeds) {
  struct Case {
    const char* what;
    Prefixing prefixing;
    std::string in;
    std::string out;
  };
  // In the last case 100 bytes split into counts of 94 and 6, written '~' and '&' (94 + 32 and 6 +
  // 32).
  const Case cases[] = {
      {"the mark", kEightBit, "\x01", "#A"},
      {"CR and LF", kEightBit, "\r\n", "#M#J"},
      {"BEL passes on an 8-bit line", kEightBit, "\a", "\a"},
      {"BEL on a 7-bit line", kSevenBit, "\a", "#G"},
      {"DEL passes on an 8-bit line", kEightBit, "\x7F", "\x7F"},
      {"DEL on a 7-bit line", kSevenBit, "\x7F", "#?"},
      {"an 8-bit control", kEightBit, "\x81", "#\xC1"},
      {"255", kEightBit, "\xFF", "#\xBF"},
      {"an 8-bit byte behind the 8th-bit prefix", kSevenBit, "\xC1", "&A"},
      {"an 8-bit control behind both", kSevenBit, "\x81", "&#A"},
      {"the prefixes themselves", kSevenBit, "#&~", "###&#~"},
      {"& and ~ without their prefixing", kPlain, "&~", "&~"},
      {"a run", kEightBit, std::string(10, 'a'), "~*a"},
      {"a run of a prefixed byte", kEightBit, std::string(3, '\0'), "~##@"},
      {"two of a kind stay two", kEightBit, "aa", "aa"},
      {"a run longer than one count", kEightBit, std::string(100, 'b'), "~~b~&b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeAll(c.prefixing, c.in), c.out) << c.what;
  }
}

// Every byte value, runs and random data come back as they went, with each
// prefixing, and the encoded form never holds the mark.
TEST(KermitEncodingTest, DecodesWhatItEncodes) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise;
  for (int i = 0; i < 5000; ++i) noise.push_back(static_cast<char>(random() % 256));
  // 300 needs four counts (94 three times, then 18), 95 leaves a single byte after a full count,
  // and the final pair is too short for a repeat.
  std::string runs = std::string(300, '\0') + "x" + std::string(95, '~') + std::string(2, '#');
  for (const Prefixing& p : {kEightBit, kSevenBit, kPlain}) {
    for (const std::string& in : {all, noise, runs}) {
      std::string encoded = EncodeAll(p, in);
      EXPECT_EQ(encoded.find('\x01'), std::string::npos);
      if (p.every_control) {
        for (char c : encoded) {
          auto byte = static_cast<uint8_t>(c);
          EXPECT_TRUE(byte >= 32 && byte < 127) << int(byte);
        }
      }
      std::string decoded;
      ASSERT_TRUE(Decode(p, encoded, decoded));
      EXPECT_EQ(decoded, in);
    }
  }
}

// A packet's worth: never more than the room, never a sequence cut in two.
TEST(KermitEncodingTest, FillsNoMoreThanTheRoom) {
  std::string in = std::string(50, '\x01') + "abc\xFF\x81" + std::string(40, 'z');
  // 5 is the least room that always allows progress: repeat prefix, count, 8th-bit prefix, control
  // prefix and byte.
  for (size_t room : {5u, 6u, 7u, 20u, 33u}) {
    size_t at = 0;
    std::string decoded;
    while (at < in.size()) {
      std::string out;
      size_t took = Encode(kSevenBit, std::string_view(in).substr(at), room, out);
      // Without progress the loop would never end, so this has to abort the test.
      ASSERT_GT(took, 0u);
      EXPECT_LE(out.size(), room);
      // Each piece is decoded on its own, which fails if a sequence was split between two packets;
      // decoded gathers the pieces.
      ASSERT_TRUE(Decode(kSevenBit, out, decoded));
      at += took;
    }
    EXPECT_EQ(decoded, in);
  }
}

TEST(KermitEncodingTest, RefusesAFieldEndingInsideAPrefix) {
  std::string out;
  // "~#" has a count of 3 but no byte to repeat, and "&#" stops after both prefixes.
  for (const char* field : {"#", "&", "~", "~#", "&#"}) {
    EXPECT_FALSE(Decode(kSevenBit, field, out)) << field;
  }
}

}  // namespace
}  // namespace quaylink::kermit
