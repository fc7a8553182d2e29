#include <gtest/gtest.h>

#include <string>

#include "link/port_setup.h"
#include "platform/line_definition.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using testing::TempDrive;

// For a definition the port refuses: the item in quotes and the setting it
// came from, as the reading of the server's own definition tells them (a
// definition that reads well stands for a port that does not say which item
// it refused).
TEST(PortSetupTest, DefinitionCauseNamesTheItemAndItsSetting) {
  struct Case {
    const char* file;  // [Comport] lines
    LinkSettings settings;
    std::string cause;  // "{INI}" stands for the settings file
  } cases[] = {
      {"Parity=Q\n", {"COM2", "2400", "Q", "8", ""}, "\"parity=Q\" (from Parity=Q in {INI})"},
      {"Parity=N stop=3\n",
       {"COM2", "2400", "N stop=3", "8", ""},
       "\"stop=3\" (from Parity=N stop=3 in {INI})"},
      // An item of the parity text that also stands earlier in the definition
      // is still the parity's.
      {"Parity=N =\n", {"COM2", "2400", "N =", "8", ""}, "\"=\" (from Parity=N = in {INI})"},
      {"Parity=N data=9\n",
       {"COM2", "2400", "N data=9", "8", ""},
       "\"data=9\" (from Parity=N data=9 in {INI})"},
      {"Bits=9\n", {"COM2", "2400", "N", "9", ""}, "\"data=9\" (from Bits=9 in {INI})"},
      {"Speed=-1\n", {"COM2", "-1", "N", "8", ""}, "\"baud=-1\" (from Speed=-1 in {INI})"},
      {"Parity=E\n",
       {"COM2", "2400", "E", "8", ""},
       "\"baud=2400 parity=E data=8 stop=1\" (from the [Comport] settings in {INI})"},
  };
  for (const Case& c : cases) {
    TempDrive drive(std::string("[Comport]\n") + c.file);
    ServerState state(drive.platform());
    state.Settings = c.settings;
    state.CommDefinition = ServerDefinition(c.settings);
    CommDefinition definition;
    DefinitionFault fault;
    ParseCommDefinition(state.CommDefinition, &definition, &fault);
    std::string expected = c.cause;
    size_t at = expected.find("{INI}");
    if (at != std::string::npos) expected.replace(at, 5, drive.platform().SettingsSource());
    EXPECT_EQ(DefinitionCause(state, fault), expected) << c.file;
  }
}

}  // namespace
}  // namespace quaylink
