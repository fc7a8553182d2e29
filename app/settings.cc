/*
 * Turns the texts of the settings file into numbers and fills the server state's settings from
 * them. Integers pass through one strict converter, and text it refuses gives the default of the
 * row. ReadSettings stores the numbers back as decimal text, so SpeedRead, which converts that
 * text again, gives the file's speed only after ReadSettings has run.
 */
#include "app/settings.h"

namespace quaylink {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ConvertInteger(std::string text) {
  // This looks at the very start, before blanks are skipped, so "0x10" gives 16 but " 0x10" stops
  // at the x and gives nothing.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.replace(0, 2, "$");
  }
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size()) return std::nullopt;
  if (text[at] == '$') {
    ++at;
    if (at == text.size()) return std::nullopt;
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
      int digit = HexDigit(text[at]);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<uint64_t>(digit);
      // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    // The pattern is reinterpreted as signed: "$FFFFFFFF" gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') {
    negative = text[at] == '-';
    ++at;
  }
  if (at == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // One more than the largest int32_t passes here, because "-2147483648" is valid; without a
    // minus sign the check after the negation refuses it.
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t ReadInteger(Platform& platform, std::string_view section, std::string_view key,
                    int32_t default_value) {
  std::optional<int32_t> value = ConvertInteger(platform.GetProfileString(section, key, ""));
  return value ? *value : default_value;
}

int32_t ReadInteger(Platform& platform, const Setting& setting) {
  return ReadInteger(platform, setting.section, setting.key, IntegerDefault(setting));
}

std::string ReadText(Platform& platform, const Setting& setting) {
  return platform.GetProfileString(setting.section, setting.key, setting.default_value);
}

void ReadSettings(ServerState& state) {
  Platform& os = state.platform;
  LinkSettings& settings = state.Settings;
  // Going through a number normalises the spelling: Port=0x10 gives "COM16".
  settings.PortName = "COM" + std::to_string(ReadInteger(os, kPortSetting));
  settings.SpeedText = std::to_string(ReadInteger(os, kSpeedSetting));
  settings.ParityText = ReadText(os, kParitySetting);
  settings.DataBitsText = std::to_string(ReadInteger(os, kBitsSetting));
  settings.InitialDirectory = ReadText(os, kInitialDirectorySetting);
  // Optional, not in the original settings: the wait of DOWNLOAD's polls.
  int32_t poll_timeout = ReadInteger(os, kPollTimeoutSetting);
  // Zero is kept; only a negative wait falls back to the default.
  state.PollTimeout = poll_timeout < 0 ? IntegerDefault(kPollTimeoutSetting) : poll_timeout;
  // Optional: the standard file-transfer protocols beside the native format.
  state.Protocols = ReadInteger(os, kProtocolsSetting) != 0;
}

int32_t SpeedRead(const LinkSettings& settings) {
  return ConvertInteger(settings.SpeedText).value_or(IntegerDefault(kSpeedSetting));
}

bool EventLogWanted(Platform& platform) {
  return ReadInteger(platform, kLogSetting) != 0;
}

}  // namespace quaylink
