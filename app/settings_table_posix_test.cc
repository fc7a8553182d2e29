// The defaults the man page of the settings file gives, against the table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/settings_table.h"

namespace quaylink {
namespace {

// "[Comport] Port" -> "2", from the man page's `.BR Key " (default value)"`
// lines under each `.SH "[Section]"`.
std::map<std::string, std::string> ManPageDefaults(std::set<std::string>* sections) {
  std::ifstream in(std::string(QUAYLINK_SOURCE_DIR) + "/doc/man/QUAYLINK.INI.5");
  EXPECT_TRUE(in) << "doc/man/QUAYLINK.INI.5 not found";
  std::map<std::string, std::string> defaults;
  std::string section;
  std::string line;
  const std::string marker = " \" (default ";
  while (std::getline(in, line)) {
    if (line.rfind(".SH \"[", 0) == 0) {
      section = line.substr(5, line.size() - 6);  // "[Comport]"
      continue;
    }
    size_t at = line.find(marker);
    if (line.rfind(".BR ", 0) != 0 || at == std::string::npos || line.back() != '"') continue;
    std::string value = line.substr(at + marker.size(), line.size() - 2 - at - marker.size());
    for (size_t escape; (escape = value.find("\\e")) != std::string::npos;) {
      value.replace(escape, 2, "\\");
    }
    std::string key = line.substr(4, at - 4);
    EXPECT_TRUE(defaults.emplace(section + " " + key, value).second) << line;
    sections->insert(section);
  }
  return defaults;
}

TEST(SettingsTable, MatchesTheDefaultsOfTheManPage) {
  std::set<std::string> sections;  // those whose keys the man page lists one by one
  std::map<std::string, std::string> written = ManPageDefaults(&sections);
  ASSERT_FALSE(written.empty());
  std::map<std::string, std::string> table;
  for (const Setting& setting : kSettings) {
    std::string section = std::string("[") + setting.section + "]";
    if (setting.form != KeyForm::kName || *setting.default_value == '\0') continue;
    if (sections.count(section) == 0) continue;
    table.emplace(section + " " + setting.key, setting.default_value);
  }
  EXPECT_EQ(written, table);
}

}  // namespace
}  // namespace quaylink
