// The settings file QUAYLINK.INI: read once at start, never written.
#ifndef QUAYLINK_APP_SETTINGS_H_
#define QUAYLINK_APP_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings_table.h"
#include "core/server_state.h"

namespace quaylink {

// Converts an integer text: "0x"/"0X" before at least one more character
// becomes "$"; then leading blanks, and either "$" with hexadecimal digits (a
// 32-bit pattern) or an optional sign with decimal digits in the 32-bit range,
// running to the end. Nothing on any other text.
std::optional<int32_t> ConvertInteger(std::string text);

// The integer value of a key, or `default_value` when it is missing or does
// not convert.
int32_t ReadInteger(Platform& platform, std::string_view section, std::string_view key,
                    int32_t default_value);

// The value of a named row's key: its integer, or the row's default when
// the key is missing or does not convert; its text, or the default when the
// key is missing.
int32_t ReadInteger(Platform& platform, const Setting& setting);
std::string ReadText(Platform& platform, const Setting& setting);

// Fills `state.Settings` (and the optional `PollTimeout`) from the settings
// file. Cannot fail: missing or unusable values give the defaults.
void ReadSettings(ServerState& state);

// The Speed ReadSettings read, as a number (`SpeedText` holds it in decimal).
int32_t SpeedRead(const LinkSettings& settings);

// True when [General] Log is a number other than 0: the event log is wanted.
bool EventLogWanted(Platform& platform);

}  // namespace quaylink

#endif  // QUAYLINK_APP_SETTINGS_H_
