#include "link/definition_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quaylink {
namespace {

// The values go in as they stand, and each start points at its own item even
// when a value carries further items or is empty.
TEST(DefinitionText, TextAndWhereEachItemStarts) {
  struct Case {
    LinkSettings settings;
    const char* stop_bits;
    const char* text;
  } cases[] = {
      {{"COM2", "2400", "N", "8", ""}, "1", "baud=2400 parity=N data=8 stop=1"},
      {{"COM2", "-1", "E xon=on", "7", ""}, "1", "baud=-1 parity=E xon=on data=7 stop=1"},
      {{"COM2", "115200", "", "8", ""}, "1.5", "baud=115200 parity= data=8 stop=1.5"},
  };
  for (const Case& c : cases) {
    Definition definition = DefinitionText(c.settings, c.stop_bits);
    const std::string& text = definition.text;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.substr(definition.parity_at, definition.data_at - definition.parity_at),
              "parity=" + c.settings.ParityText + " ")
        << c.text;
    EXPECT_EQ(text.substr(definition.data_at, definition.stop_at - definition.data_at),
              "data=" + c.settings.DataBitsText + " ")
        << c.text;
    EXPECT_EQ(text.substr(definition.stop_at), std::string("stop=") + c.stop_bits) << c.text;
  }
}

}  // namespace
}  // namespace quaylink
