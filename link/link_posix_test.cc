#include <gtest/gtest.h>

#include <string>

#include "link/definition_text.h"
#include "link/port_failure.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using testing::TempDrive;

// For a definition the port refuses: the item in quotes and the setting it
// came from, found by where the item lies in the definition.
TEST(PortFailureTest, DefinitionCauseNamesTheItemAndItsSetting) {
  struct Case {
    const char* file;  // [Comport] lines
    LinkSettings settings;
    const char* bad_item;
    std::string cause;  // "{INI}" stands for the settings file
  } cases[] = {
      {"Parity=Q\n",
       {"COM2", "2400", "Q", "8", ""},
       "parity=Q",
       "\"parity=Q\" (from Parity=Q in {INI})"},
      {"Parity=N stop=3\n",
       {"COM2", "2400", "N stop=3", "8", ""},
       "stop=3",
       "\"stop=3\" (from Parity=N stop=3 in {INI})"},
      {"Bits=9\n", {"COM2", "2400", "N", "9", ""}, "data=9", "\"data=9\" (from Bits=9 in {INI})"},
      {"",
       {"COM2", "2400", "N", "8", ""},
       "baud=2400",
       "\"baud=2400\" (from Speed=2400, the default)"},
      {"Parity=E\n",
       {"COM2", "2400", "E", "8", ""},
       "",
       "\"baud=2400 parity=E data=8 stop=1\" (from the [Comport] settings in {INI})"},
  };
  for (const Case& c : cases) {
    TempDrive drive(std::string("[Comport]\n") + c.file);
    ServerState state(drive.platform());
    state.Settings = c.settings;
    state.CommDefinition = DefinitionText(c.settings).text;
    std::string expected = c.cause;
    size_t at = expected.find("{INI}");
    if (at != std::string::npos) expected.replace(at, 5, drive.platform().SettingsSource());
    EXPECT_EQ(DefinitionCause(state, c.bad_item), expected) << c.file;
  }
}

}  // namespace
}  // namespace quaylink
