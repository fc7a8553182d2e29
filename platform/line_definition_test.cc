/*
 * Checks the parser and the builder of line definitions against fixed texts and, in one round
 * trip, against each other. Parsed serves the tests in which the text must be accepted; the
 * refusal test calls ParseCommDefinition itself, because it also needs the fault. Properties are
 * compared as optionals, which keeps "not named" apart from "named as off".
 */
#include "platform/line_definition.h"

#include <gtest/gtest.h>

#include <string>

namespace quaylink {
namespace {

// A refused text is reported but does not stop the test, since EXPECT_TRUE goes on; the caller
// then compares a definition that may be partly filled.
CommDefinition Parsed(std::string_view text) {
  CommDefinition definition;
  EXPECT_TRUE(ParseCommDefinition(text, &definition)) << text;
  return definition;
}

TEST(CommDefinitionTest, ReadsTheFourBasicItems) {
  CommDefinition definition = Parsed("baud=2400 parity=N data=8 stop=1");
  EXPECT_EQ(definition.baud, 2400u);
  EXPECT_EQ(definition.parity, Parity::kNone);
  EXPECT_EQ(definition.data_bits, 8);
  EXPECT_EQ(definition.stop_bits, StopBits::kOne);
  // Nothing else is named, so nothing else would change.
  EXPECT_FALSE(definition.xon);
  // On an optional this asks whether there is a value at all, so "octs=off" would fail here too.
  EXPECT_FALSE(definition.out_cts);
  EXPECT_FALSE(definition.dtr);
  EXPECT_FALSE(definition.rts);
}

TEST(CommDefinitionTest, KeysAndKeywordsIgnoreCaseAndSeparatorsVary) {
  // Leading and trailing blanks, a tab, a comma and a double blank all count as separators; runs
  // of them make no empty items.
  CommDefinition definition = Parsed("  BAUD=250000\tParity=e,DATA=7  Stop=2 XON=On ");
  EXPECT_EQ(definition.baud, 250000u);
  EXPECT_EQ(definition.parity, Parity::kEven);
  EXPECT_EQ(definition.data_bits, 7);
  EXPECT_EQ(definition.stop_bits, StopBits::kTwo);
  EXPECT_EQ(definition.xon, true);
}

TEST(CommDefinitionTest, ItemsCarriedInByTheParityText) {
  // The items from "xon=on" to "to=on" stand where a parity text of more than one item would put
  // them.
  CommDefinition definition = Parsed(
      "baud=9600 parity=O xon=on octs=off dtr=hs rts=tg idsr=on odsr=off to=on data=8 stop=1");
  EXPECT_EQ(definition.parity, Parity::kOdd);
  EXPECT_EQ(definition.xon, true);
  // An empty optional is unequal to false, so this passes only if the item was read.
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
  // The NUL is appended by hand since a string built from a plain literal would end there. What
  // follows it would be refused if it were read, so a successful parse shows that it was not.
  with_nul.push_back('\0');
  with_nul += " parity=X";
  CommDefinition definition = Parsed(with_nul);
  EXPECT_EQ(definition.baud, 1200u);
  EXPECT_EQ(definition.parity, Parity::kNone);
  // An empty text is valid and names nothing.
  EXPECT_EQ(Parsed("").baud, std::nullopt);
}

TEST(CommDefinitionTest, SpeedWithoutStopBitsImpliesThem) {
  EXPECT_EQ(Parsed("baud=110").stop_bits, StopBits::kTwo);
  EXPECT_EQ(Parsed("baud=2400").stop_bits, StopBits::kOne);
  // Stop bits named in the text win over the rule, even at 110.
  EXPECT_EQ(Parsed("baud=110 stop=1").stop_bits, StopBits::kOne);
  // Without a speed the rule does not apply, so nothing is filled in.
  EXPECT_EQ(Parsed("parity=E").stop_bits, std::nullopt);
}

// Each text that does not parse, the item named as the one at fault, and the
// part of the definition it lies in (only a text laid out as DefinitionText
// makes it has parts).
TEST(CommDefinitionTest, RefusesWhatDoesNotParseAndNamesTheItem) {
  constexpr DefinitionItem kSpeed = DefinitionItem::kSpeed, kParity = DefinitionItem::kParity,
                           kData = DefinitionItem::kDataBits, kStop = DefinitionItem::kStopBits,
                           kUnknown = DefinitionItem::kUnknown;
  // The rows with kUnknown lack a built part: "baud=2400 N" has no " stop=", so ItemAt cannot
  // place the item. The "to=2" behind the last " stop=" counts as stop bits, since that part runs
  // to the end of the text.
  struct Case {
    const char* text;
    const char* bad_item;
    DefinitionItem item;
  } cases[] = {
      {"baud=2400 parity=X data=8 stop=1", "parity=X", kParity},  // unknown parity letter
      {"baud=2400 parity= data=8 stop=1", "parity=", kParity},    // empty value
      {"baud=2400 parity=NE data=8 stop=1", "parity=NE", kParity},
      {"baud=2400 parity=N data=9 stop=1", "data=9", kData},
      {"baud=2400 parity=N data=4 stop=1", "data=4", kData},
      {"baud=2400 parity=N data=8 stop=3", "stop=3", kStop},
      {"baud=2400 parity=N data=8 stop=1.0", "stop=1.0", kStop},
      {"baud=abc parity=N data=8 stop=1", "baud=abc", kSpeed},
      {"baud=-1 parity=N data=8 stop=1", "baud=-1", kSpeed},
      {"baud=2400x parity=N data=8 stop=1", "baud=2400x", kSpeed},
      {"baud=99999999999 parity=N", "baud=99999999999", kUnknown},  // beyond 32 bits
      {"baud= parity=N", "baud=", kUnknown},
      {"baud=2400 parity=N data=8 stop=1 speed=9600", "speed=9600", kStop},  // unknown key
      {"baud=2400 N", "N", kUnknown},                                        // not key=value
      {"baud 2400", "baud", kUnknown},
      {"=2400", "=2400", kUnknown},
      {"xon=yes", "xon=yes", kUnknown},
      {"dtr=tg", "dtr=tg", kUnknown},  // toggle is for RTS only
      {"rts=", "rts=", kUnknown},
      {"to=1", "to=1", kUnknown},
      // Items the parity text carries in belong to it, even where they look
      // like the items around it or stand earlier in the text.
      {"baud=2400 parity=N stop=3 data=8 stop=1", "stop=3", kParity},
      {"baud=2400 parity=N data=9 data=8 stop=1", "data=9", kParity},
      {"baud=2400 parity=N = data=8 stop=1", "=", kParity},
      {"baud=2400 parity=N data=8 stop=1 xon=on to=2", "to=2", kStop},
  };
  for (const Case& c : cases) {
    // Both are made anew for each row, so a fault left from the row before cannot pass for this
    // one's.
    CommDefinition definition;
    DefinitionFault fault;
    EXPECT_FALSE(ParseCommDefinition(c.text, &definition, &fault)) << c.text;
    EXPECT_EQ(fault.text, c.bad_item) << c.text;
    EXPECT_EQ(fault.item, c.item) << c.text;
  }
}

// The values go in as they stand, a parity text with further items or an
// empty one included, and the text reads back as what was asked.
TEST(DefinitionTextTest, BuildsTheTextFromItsValues) {
  // The speed "-1" goes in unchecked: the builder does not judge values, and reading such a text
  // back would fail at the speed.
  struct Case {
    DefinitionValues values;
    const char* text;
  } cases[] = {
      {{"2400", "N", "8", "1", false}, "baud=2400 parity=N data=8 stop=1"},
      {{"-1", "E xon=on", "7", "1", false}, "baud=-1 parity=E xon=on data=7 stop=1"},
      {{"115200", "", "8", "1.5", false}, "baud=115200 parity= data=8 stop=1.5"},
      {{"9600", "O", "7", "2", true}, "baud=9600 parity=O data=7 stop=2 xon=on"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefinitionText(c.values), c.text);
  // The round trip starts from the flag `xon`, which comes back as a named property.
  CommDefinition definition = Parsed(DefinitionText({"9600", "O", "7", "2", true}));
  EXPECT_EQ(definition.baud, 9600u);
  EXPECT_EQ(definition.parity, Parity::kOdd);
  EXPECT_EQ(definition.data_bits, 7);
  EXPECT_EQ(definition.stop_bits, StopBits::kTwo);
  EXPECT_EQ(definition.xon, true);
}

}  // namespace
}  // namespace quaylink
