#include "app/event_log_sink.h"

#include <cstdio>
#include <cstdlib>

namespace quaylink {

namespace {

void AppendEscaped(std::string* line, unsigned char byte, LogEscapes escapes) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* hex = escapes == LogEscapes::kPercent ? kUpper : kLower;
  *line += escapes == LogEscapes::kPercent ? "%" : "\\x";
  line->push_back(hex[byte >> 4]);
  line->push_back(hex[byte & 15]);
}

// The length of the valid UTF-8 sequence at the start of `text` (2 to 4
// bytes: shortest form, no surrogate, at most U+10FFFF), or 0.
size_t Utf8Sequence(std::string_view text) {
  auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  auto follows = [&](size_t i) { return i < text.size() && (byte(i) & 0xc0) == 0x80; };
  unsigned char lead = byte(0);
  if (lead >= 0xc2 && lead <= 0xdf) return follows(1) ? 2 : 0;
  if (lead >= 0xe0 && lead <= 0xef) {
    if (!follows(1) || !follows(2)) return 0;
    if (lead == 0xe0 && byte(1) < 0xa0) return 0;   // overlong
    if (lead == 0xed && byte(1) >= 0xa0) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    if (!follows(1) || !follows(2) || !follows(3)) return 0;
    if (lead == 0xf0 && byte(1) < 0x90) return 0;   // overlong
    if (lead == 0xf4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// True for the characters a terminal acts on rather than shows: the C1
// controls U+0080 to U+009F and the bidirectional embeddings, overrides and
// isolates (U+202A to U+202E, U+2066 to U+2069), which reorder what follows.
bool IsHiddenControl(std::string_view sequence) {
  auto byte = [&sequence](size_t i) { return static_cast<unsigned char>(sequence[i]); };
  if (sequence.size() == 2) return byte(0) == 0xc2 && byte(1) <= 0x9f;
  if (sequence.size() != 3 || byte(0) != 0xe2) return false;
  if (byte(1) == 0x80) return byte(2) >= 0xaa && byte(2) <= 0xae;
  if (byte(1) == 0x81) return byte(2) >= 0xa6 && byte(2) <= 0xa9;
  return false;
}

void AppendShown(std::string* line, std::string_view event, LogEscapes escapes) {
  // Bytes the remote user typed, and host names, may hold control codes:
  // they are shown, not passed to whoever reads the log. The escape's lead
  // byte is escaped too ("\\\\" or "%25"), so that every escape in a line is
  // one of these.
  size_t i = 0;
  while (i < event.size()) {
    unsigned char byte = static_cast<unsigned char>(event[i]);
    if (byte == '\\' && escapes == LogEscapes::kBackslash) {
      *line += "\\\\";
      ++i;
    } else if (byte < 32 || byte == 127 || (byte >= 128 && byte <= 159) ||
               (byte == '%' && escapes == LogEscapes::kPercent)) {
      AppendEscaped(line, byte, escapes);
      ++i;
    } else if (size_t length = byte >= 128 ? Utf8Sequence(event.substr(i)) : 0; length > 0) {
      std::string_view sequence = event.substr(i, length);
      if (IsHiddenControl(sequence)) {
        for (char c : sequence) AppendEscaped(line, static_cast<unsigned char>(c), escapes);
      } else {
        line->append(sequence);
      }
      i += length;
    } else {
      line->push_back(static_cast<char>(byte));
      ++i;
    }
  }
}

}  // namespace

std::string LogLine(std::string_view event, bool stamped, std::time_t now, LogEscapes escapes) {
  std::string line;
  if (stamped) {
    char stamp[32] = {};
    const std::tm* local = std::localtime(&now);
    if (local != nullptr && std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", local) > 0) {
      line = stamp;
    }
  }
  AppendShown(&line, event, escapes);
  line.push_back('\n');
  return line;
}

std::function<void(std::string_view)> FileLog(std::string path) {
  return [path = std::move(path)](std::string_view event) {
    std::string line = LogLine(event, true, std::time(nullptr));
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  };
}

std::function<void(std::string_view)> EventLogSink(const EventLogPlace& place) {
  return place.standard_error ? StandardErrorLog() : FileLog(place.path);
}

std::string DescribeEventLogPlace(const EventLogPlace& place) {
  return place.standard_error ? "standard error" : place.path;
}

std::function<void(std::string_view)> StandardErrorLog() {
  const bool stamped = std::getenv("JOURNAL_STREAM") == nullptr;
  return [stamped](std::string_view event) {
    std::string line = LogLine(event, stamped, std::time(nullptr));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
}

}  // namespace quaylink
