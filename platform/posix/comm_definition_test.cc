/*
 * Checks the definition parser on plain texts, without a port. Texts that must parse go through
 * Parsed, which reports a failure and hands back the definition for field checks. Texts that must
 * fail sit in a table with the item the parser has to name. Between them the tests cover the keys,
 * the keyword values, repeated items, the NUL cut and the implied stop bits.
 */
#include "platform/posix/comm_definition.h"

#include <gtest/gtest.h>

#include <string>

namespace quaylink {
namespace {

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void. After a failed
// parse the caller therefore goes on with whatever was filled in.
CommDefinition Parsed(std::string_view text) {
  CommDefinition definition;
  EXPECT_TRUE(ParseCommDefinition(text, &definition)) << text;
  return definition;
}

TEST(CommDefinitionTest, ReadsTheFourBasicItems) {
  CommDefinition definition = Parsed("baud=2400 parity=N data=8 stop=1");
  // An empty optional never equals a plain value, so these comparisons also prove that the
  // property was named.
  EXPECT_EQ(definition.baud, 2400u);
  EXPECT_EQ(definition.parity, Parity::kNone);
  EXPECT_EQ(definition.data_bits, 8);
  EXPECT_EQ(definition.stop_bits, StopBits::kOne);
  // Nothing else is named, so nothing else would change.
  EXPECT_FALSE(definition.xon);
  EXPECT_FALSE(definition.out_cts);
  EXPECT_FALSE(definition.dtr);
  EXPECT_FALSE(definition.rts);
}

TEST(CommDefinitionTest, KeysAndKeywordsIgnoreCaseAndSeparatorsVary) {
  // Blanks at both ends, two in a row, a tab and a comma must all be skipped without producing an
  // empty item.
  CommDefinition definition = Parsed("  BAUD=250000\tParity=e,DATA=7  Stop=2 XON=On ");
  EXPECT_EQ(definition.baud, 250000u);
  EXPECT_EQ(definition.parity, Parity::kEven);
  EXPECT_EQ(definition.data_bits, 7);
  EXPECT_EQ(definition.stop_bits, StopBits::kTwo);
  EXPECT_EQ(definition.xon, true);
}

TEST(CommDefinitionTest, ItemsCarriedInByTheParityText) {
  // octs and odsr are off while xon and idsr are on, so a value stored in the wrong one of a pair
  // such as idsr and odsr would show.
  CommDefinition definition = Parsed(
      "baud=9600 parity=O xon=on octs=off dtr=hs rts=tg idsr=on odsr=off to=on data=8 stop=1");
  EXPECT_EQ(definition.parity, Parity::kOdd);
  EXPECT_EQ(definition.xon, true);
  EXPECT_EQ(definition.out_cts, false);
  EXPECT_EQ(definition.dtr, LineControl::kHandshake);
  EXPECT_EQ(definition.rts, LineControl::kToggle);
  EXPECT_EQ(definition.in_dsr, true);
  EXPECT_EQ(definition.out_dsr, false);
  EXPECT_EQ(definition.timeouts, true);
  EXPECT_EQ(definition.data_bits, 8);
}

TEST(CommDefinitionTest, EveryValueOfTheKeywordItems) {
  struct Case {
    const char* text;
    Parity parity;
  } parities[] = {{"parity=n", Parity::kNone},
                  {"parity=E", Parity::kEven},
                  {"parity=o", Parity::kOdd},
                  {"parity=M", Parity::kMark},
                  {"parity=s", Parity::kSpace}};
  for (const Case& c : parities) EXPECT_EQ(Parsed(c.text).parity, c.parity) << c.text;
  EXPECT_EQ(Parsed("stop=1.5").stop_bits, StopBits::kOnePointFive);
  EXPECT_EQ(Parsed("data=5").data_bits, 5);
  EXPECT_EQ(Parsed("dtr=on").dtr, LineControl::kOn);
  EXPECT_EQ(Parsed("dtr=OFF").dtr, LineControl::kOff);
  EXPECT_EQ(Parsed("rts=hs").rts, LineControl::kHandshake);
  EXPECT_EQ(Parsed("xon=off").xon, false);
}

TEST(CommDefinitionTest, LaterItemReplacesEarlierAndNulEndsTheText) {
  EXPECT_EQ(Parsed("parity=E parity=N").parity, Parity::kNone);
  std::string with_nul("baud=1200 parity=N");
  // Added on its own because building a std::string from a literal stops at the first NUL.
  with_nul.push_back('\0');
  // "parity=X" would be refused if it were read, so a successful parse shows that nothing behind
  // the NUL counts.
  with_nul += " parity=X";
  CommDefinition definition = Parsed(with_nul);
  EXPECT_EQ(definition.baud, 1200u);
  EXPECT_EQ(definition.parity, Parity::kNone);
  EXPECT_EQ(Parsed("").baud, std::nullopt);
}

TEST(CommDefinitionTest, SpeedWithoutStopBitsImpliesThem) {
  EXPECT_EQ(Parsed("baud=110").stop_bits, StopBits::kTwo);
  EXPECT_EQ(Parsed("baud=2400").stop_bits, StopBits::kOne);
  // The explicit item wins over the two stop bits that 110 would otherwise bring.
  EXPECT_EQ(Parsed("baud=110 stop=1").stop_bits, StopBits::kOne);
  // Without a speed nothing is implied, and the field stays empty.
  EXPECT_EQ(Parsed("parity=E").stop_bits, std::nullopt);
}

// Each text that does not parse, and the item named as the one at fault.
TEST(CommDefinitionTest, RefusesWhatDoesNotParseAndNamesTheItem) {
  // `bad_item` is the first item at fault: "baud 2400" is cut at the blank, "baud" fails for want
  // of '=', and "2400" is never reached.
  struct Case {
    const char* text;
    const char* bad_item;
  } cases[] = {
      {"baud=2400 parity=X data=8 stop=1", "parity=X"},  // unknown parity letter
      {"baud=2400 parity= data=8 stop=1", "parity="},    // empty value
      {"baud=2400 parity=NE data=8 stop=1", "parity=NE"},
      {"baud=2400 parity=N data=9 stop=1", "data=9"},
      {"baud=2400 parity=N data=4 stop=1", "data=4"},
      {"baud=2400 parity=N data=8 stop=3", "stop=3"},
      {"baud=2400 parity=N data=8 stop=1.0", "stop=1.0"},
      {"baud=abc parity=N data=8 stop=1", "baud=abc"},
      {"baud=-1 parity=N data=8 stop=1", "baud=-1"},
      {"baud=2400x parity=N data=8 stop=1", "baud=2400x"},
      {"baud=99999999999 parity=N", "baud=99999999999"},  // beyond 32 bits
      {"baud= parity=N", "baud="},
      {"baud=2400 parity=N data=8 stop=1 speed=9600", "speed=9600"},  // unknown key
      {"baud=2400 N", "N"},                                           // not key=value
      {"baud 2400", "baud"},
      {"=2400", "=2400"},
      {"xon=yes", "xon=yes"},
      {"dtr=tg", "dtr=tg"},  // toggle is for RTS only
      {"rts=", "rts="},
      {"to=1", "to=1"},
  };
  for (const Case& c : cases) {
    CommDefinition definition;
    // Fresh for each case, so a name left from the case before cannot satisfy the comparison.
    std::string bad_item;
    EXPECT_FALSE(ParseCommDefinition(c.text, &definition, &bad_item)) << c.text;
    // The item comes back whole, key and value as written, without the separators around it.
    EXPECT_EQ(bad_item, c.bad_item) << c.text;
  }
}

}  // namespace
}  // namespace quaylink
