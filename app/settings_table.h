// Every key of the settings file QUAYLINK.INI: its section, its default and
// what it sets. The server, --check and the man page's defaults all follow
// this one table.
#ifndef QUAYLINK_APP_SETTINGS_TABLE_H_
#define QUAYLINK_APP_SETTINGS_TABLE_H_

#include <cstdint>
#include <string_view>

namespace quaylink {

// Which keys a row stands for.
enum class KeyForm {
  kName,         // the key as written in the row
  kDriveLetter,  // any one letter A to Z ([Drives], [Readonly])
  kPortName,     // COM with a number after it ([Devices])
};

struct Setting {
  const char* section;
  const char* key;  // for a key form other than kName: how the man page writes it
  KeyForm form;
  bool integer;               // read as an integer (ConvertInteger), else as text
  const char* default_value;  // used when the key is missing; "" for none
  const char* sets;           // what the value sets
};

inline constexpr Setting kSettings[] = {
    {"Comport", "Port", KeyForm::kName, true, "2", "the serial port: COM<n> for Port=<n>"},
    {"Comport", "Speed", KeyForm::kName, true, "2400", "bits per second of the line"},
    {"Comport", "Parity", KeyForm::kName, false, "N",
     "the parity, as the port definition takes it"},
    {"Comport", "Bits", KeyForm::kName, true, "8", "data bits, 5 to 8"},
    {"Comport", "Polltimeout", KeyForm::kName, true, "100",
     "ms each of DOWNLOAD's looks for a pause waits"},
    {"General", "Initialdirectory", KeyForm::kName, false, "C:\\", "where the shell starts"},
    {"General", "Log", KeyForm::kName, true, "0", "the event log, on for any number but 0"},
    {"General", "Protocols", KeyForm::kName, true, "0",
     "the XMODEM, YMODEM and ZMODEM commands, on for any number but 0"},
    {"General", "Logfile", KeyForm::kName, false, "",
     "the file the event log is appended to, in place of standard error"},
    {"Devices", "COM<n>", KeyForm::kPortName, false, "", "the device a port name stands for"},
    {"Drives", "<letter>", KeyForm::kDriveLetter, false, "", "the host directory a drive shows"},
    {"Readonly", "All", KeyForm::kName, true, "0",
     "every drive read-only, for any value but empty or 0"},
    {"Readonly", "<letter>", KeyForm::kDriveLetter, true, "0",
     "the drive read-only, for any value but empty or 0"},
};

// The row of a key of the file, section and key in any case; null for a key
// no row stands for. A named row wins over a key form ([Readonly] All).
const Setting* FindSetting(std::string_view section, std::string_view key);

// The row named exactly so; a name no row has does not compile.
consteval const Setting& SettingNamed(std::string_view section, std::string_view key) {
  for (const Setting& setting : kSettings) {
    if (setting.section == section && setting.key == key) return setting;
  }
  throw "no such setting";
}

// The rows the server reads by name.
inline constexpr const Setting& kPortSetting = SettingNamed("Comport", "Port");
inline constexpr const Setting& kSpeedSetting = SettingNamed("Comport", "Speed");
inline constexpr const Setting& kParitySetting = SettingNamed("Comport", "Parity");
inline constexpr const Setting& kBitsSetting = SettingNamed("Comport", "Bits");
inline constexpr const Setting& kPollTimeoutSetting = SettingNamed("Comport", "Polltimeout");
inline constexpr const Setting& kInitialDirectorySetting =
    SettingNamed("General", "Initialdirectory");
inline constexpr const Setting& kLogSetting = SettingNamed("General", "Log");
inline constexpr const Setting& kProtocolsSetting = SettingNamed("General", "Protocols");
inline constexpr const Setting& kLogfileSetting = SettingNamed("General", "Logfile");
inline constexpr const Setting& kReadonlyAllSetting = SettingNamed("Readonly", "All");
inline constexpr const Setting& kReadonlyLetterSetting = SettingNamed("Readonly", "<letter>");

// The default of an integer row.
int32_t IntegerDefault(const Setting& setting);

}  // namespace quaylink

#endif  // QUAYLINK_APP_SETTINGS_TABLE_H_
