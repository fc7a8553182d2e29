/*
 * Looks up rows of the settings table for a section and key as written in a file, ignoring the
 * case of ASCII letters, and converts a row's default to a number.
 */
#include "app/settings_table.h"

#include "app/settings.h"

namespace quaylink {

namespace {

// Folds a to z only, so the result does not depend on the locale and other bytes pass unchanged.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool KeyFits(const Setting& setting, std::string_view key) {
  switch (setting.form) {
    case KeyForm::kName:
      return SameName(setting.key, key);
    case KeyForm::kDriveLetter:
      return key.size() == 1 && Upper(key[0]) >= 'A' && Upper(key[0]) <= 'Z';
    case KeyForm::kPortName:
      // At least one digit must follow: "com12" fits, "COM" does not.
      if (key.size() < 4 || !SameName(key.substr(0, 3), "COM")) return false;
      for (char c : key.substr(3)) {
        if (c < '0' || c > '9') return false;
      }
      return true;
  }
  return false;
}

}  // namespace

const Setting* FindSetting(std::string_view section, std::string_view key) {
  const Setting* found = nullptr;
  for (const Setting& setting : kSettings) {
    if (!SameName(setting.section, section) || !KeyFits(setting, key)) continue;
    if (setting.form == KeyForm::kName) return &setting;
    // The first row matching by form is only remembered, because a named row further on still
    // wins.
    if (!found) found = &setting;
  }
  return found;
}

int32_t IntegerDefault(const Setting& setting) {
  // A default that is no number counts as 0.
  return ConvertInteger(setting.default_value).value_or(0);
}

}  // namespace quaylink
