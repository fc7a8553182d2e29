#include "app/settings_table.h"

#include <gtest/gtest.h>

#include <string>

namespace quaylink {
namespace {

// Section and key as the file may write them, and the row that stands for
// them ("" for none).
TEST(FindSetting, Table) {
  struct Case {
    const char* section;
    const char* key;
    const char* row_key;
  } cases[] = {
      {"Comport", "Port", "Port"},
      {"COMPORT", "polltimeout", "Polltimeout"},
      {"general", "INITIALDIRECTORY", "Initialdirectory"},
      {"Comport", "Ports", ""},
      {"Comport", "Log", ""},  // a [General] key in the wrong section
      {"General", "Log", "Log"},
      {"Devices", "COM1", "COM<n>"},
      {"devices", "com12", "COM<n>"},
      {"Devices", "COM", ""},
      {"Devices", "COM1x", ""},
      {"Devices", "LPT1", ""},
      {"Drives", "c", "<letter>"},
      {"Drives", "CD", ""},
      {"Drives", "1", ""},
      {"Readonly", "all", "All"},  // the named row, not the letter pattern
      {"Readonly", "Z", "<letter>"},
      {"Readonly", "[", ""},
      {"Unknown", "Port", ""},
  };
  for (const Case& c : cases) {
    const Setting* row = FindSetting(c.section, c.key);
    std::string found = row ? row->key : "";
    EXPECT_EQ(found, c.row_key) << "[" << c.section << "] " << c.key;
  }
}

TEST(FindSetting, EveryRowFindsItselfAndIntegerDefaultsConvert) {
  for (const Setting& setting : kSettings) {
    if (setting.form == KeyForm::kName) {
      EXPECT_EQ(FindSetting(setting.section, setting.key), &setting) << setting.key;
    }
    if (setting.integer) {
      EXPECT_EQ(std::to_string(IntegerDefault(setting)), setting.default_value) << setting.key;
    }
  }
}

}  // namespace
}  // namespace quaylink
