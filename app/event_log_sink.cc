#include "app/event_log_sink.h"

#include <cstdio>
#include <cstdlib>

namespace quaylink {

std::string LogLine(std::string_view event, bool stamped, std::time_t now) {
  std::string line;
  if (stamped) {
    char stamp[32] = {};
    const std::tm* local = std::localtime(&now);
    if (local != nullptr && std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", local) > 0) {
      line = stamp;
    }
  }
  // Bytes the remote user typed may hold control codes: they are shown, not
  // passed to whoever reads the log.
  for (char c : event) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) {
      static constexpr char kHex[] = "0123456789abcdef";
      line += "\\x";
      line.push_back(kHex[byte >> 4]);
      line.push_back(kHex[byte & 15]);
    } else {
      line.push_back(c);
    }
  }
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
