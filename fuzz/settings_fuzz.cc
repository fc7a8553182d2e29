// The settings file: the fuzzer's bytes are written as QUAYLINK.INI, read by
// the POSIX profile reader and turned into the server's settings.
//
// Properties: the file reads as its content parses; every value is at most
// 1023 bytes and holds no line end; the integer rules agree with a second,
// plain reading of them; the settings the server derives are well formed
// (a port name "COM" and a number, decimal texts, a poll time-out of 0 or
// more).
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "core/server_state.h"
#include "fuzz/fuzz_tree.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/profile_file.h"

namespace quaylink::fuzzing {
namespace {

// The integer rules read a second way, with the standard conversions.
std::optional<int32_t> PlainInteger(std::string text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text = "$" + text.substr(2);
  }
  std::string_view rest = text;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  if (rest.front() == '$') {
    rest.remove_prefix(1);
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 16);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return static_cast<int32_t>(value);
  }
  bool negative = rest.front() == '-';
  if (rest.front() == '+' || rest.front() == '-') rest.remove_prefix(1);
  if (rest.empty() || rest.front() == '+' || rest.front() == '-') return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude, 10);
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  if (magnitude > (negative ? 2147483648ULL : 2147483647ULL)) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                       : static_cast<int64_t>(magnitude));
}

void CheckInteger(const std::string& text) {
  std::optional<int32_t> ours = ConvertInteger(text);
  QUAYLINK_FUZZ_CHECK(ours == PlainInteger(text), "integer rules disagree on \"" + text + "\"");
  if (ours) {
    QUAYLINK_FUZZ_CHECK(ConvertInteger(std::to_string(*ours)) == ours,
                        "an integer does not read back: " + text);
  }
}

bool IsDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

constexpr std::string_view kKeys[][2] = {
    {"Comport", "Port"}, {"Comport", "Speed"},       {"Comport", "Parity"},
    {"Comport", "Bits"}, {"Comport", "Polltimeout"}, {"General", "Initialdirectory"},
    {"Drives", "C"},     {"Devices", "COM2"},
};

}  // namespace
}  // namespace quaylink::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaylink;
  using namespace quaylink::fuzzing;
  static const std::string path = MakeWorkFolder("settings") + "/QUAYLINK.INI";
  std::string_view content(reinterpret_cast<const char*>(data), size);
  WriteHostFile(path, content);

  ProfileFile loaded = ProfileFile::Load(path);
  ProfileFile parsed = ProfileFile::Parse(content);
  for (const auto& [section, key] : kKeys) {
    std::optional<std::string> value = loaded.Find(section, key);
    QUAYLINK_FUZZ_CHECK(value == parsed.Find(section, key), "the file reads unlike its content");
    if (!value) continue;
    QUAYLINK_FUZZ_CHECK(value->size() <= kMaxProfileValue, "a value longer than 1023 bytes");
    QUAYLINK_FUZZ_CHECK(value->find('\n') == std::string::npos, "a value holds a line end");
    CheckInteger(*value);
    // The first key of a name wins: Entries lists it first among its equals.
    for (const auto& [name, entry_value] : loaded.Entries(section)) {
      if (EqualsIgnoringCase(name, key)) {
        QUAYLINK_FUZZ_CHECK(entry_value == *value, "Find and Entries disagree");
        break;
      }
    }
  }
  CheckInteger(std::string(content.substr(0, 64)));

  std::unique_ptr<Platform> platform = CreatePosixPlatform(path);
  ServerState state(*platform);
  ReadSettings(state);
  const LinkSettings& settings = state.Settings;
  QUAYLINK_FUZZ_CHECK(settings.PortName.compare(0, 3, "COM") == 0 &&
                          IsDecimal(std::string_view(settings.PortName).substr(3)),
                      "port name " + settings.PortName);
  QUAYLINK_FUZZ_CHECK(IsDecimal(settings.SpeedText), "speed text " + settings.SpeedText);
  QUAYLINK_FUZZ_CHECK(IsDecimal(settings.DataBitsText), "bits text " + settings.DataBitsText);
  QUAYLINK_FUZZ_CHECK(settings.ParityText.size() <= kMaxProfileValue, "parity text too long");
  QUAYLINK_FUZZ_CHECK(settings.InitialDirectory.size() <= kMaxProfileValue,
                      "initial directory too long");
  QUAYLINK_FUZZ_CHECK(state.PollTimeout >= 0, "negative poll time-out");
  return 0;
}
