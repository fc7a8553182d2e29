/*
 * Builds and reads the data of a Kermit A packet as a row of items, each a tag, a length and a
 * value. Writing goes through Add and reading through EachAttribute, so the two must keep the same
 * layout. No state is held between calls. A value that does not parse comes out as absent or zero,
 * and the rest of the packet is still read.
 */
#include "kermit/attributes.h"

#include <chrono>
#include <cstdio>

#include "kermit/packet.h"

namespace quaylink::kermit {

namespace {

// The length is a single printable character, so a value may hold at most 94 bytes. "500" under
// tag '1' becomes 1#500, where '#' is 3 + 32.
void Add(std::string& out, char tag, std::string_view value) {
  out.push_back(tag);
  out.push_back(ToChar(static_cast<int>(value.size())));
  out.append(value);
}

std::optional<uint64_t> Number(std::string_view text) {
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the sum below
  // cannot overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// Calls `take(tag, value)` for each attribute of `data`.
template <typename Take>
void EachAttribute(std::string_view data, Take take) {
  size_t at = 0;
  while (at + 2 <= data.size()) {
    char tag = data[at];
    int length = UnChar(static_cast<uint8_t>(data[at + 1]));
    at += 2;
    // Stops at a length that is negative (a length byte below space) or runs past the end. Items
    // before it have already been handed to take.
    if (length < 0 || at + static_cast<size_t>(length) > data.size()) return;
    take(tag, data.substr(at, static_cast<size_t>(length)));
    at += static_cast<size_t>(length);
  }
}

}  // namespace

std::string DateText(int64_t mtime) {
  using namespace std::chrono;
  sys_seconds when{seconds{mtime}};
  auto day = floor<days>(when);
  year_month_day ymd{day};
  hh_mm_ss<seconds> time{when - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

int64_t ParseDate(std::string_view text) {
  using namespace std::chrono;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::string copy(text);
  int got = std::sscanf(copy.c_str(), "%4d%2d%2d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
  // The date alone is enough and leaves the time at midnight. The ok() test below catches what
  // these ranges let through, such as 30 February.
  if (got < 3 || mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1970) return 0;
  year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return 0;
  auto when = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
  return when.time_since_epoch().count();
}

std::string EncodeAttributes(const Attributes& a) {
  std::string out;
  Add(out, '"', a.text ? "AMJ" : "B8");
  if (a.length) {
    // Rounds up to whole kilobytes: 1025 bytes give 2048 / 1024 = 2.
    Add(out, '!', std::to_string((*a.length + 1023) / 1024));
    Add(out, '1', std::to_string(*a.length));
  }
  if (a.mtime > 0) Add(out, '#', DateText(a.mtime));
  if (a.resume) Add(out, '+', "R");
  return out;
}

Attributes ParseAttributes(std::string_view data) {
  Attributes a;
  std::optional<uint64_t> kilobytes;
  EachAttribute(data, [&](char tag, std::string_view value) {
    switch (tag) {
      case '1':
        a.length = Number(value);
        break;
      case '!':
        kilobytes = Number(value);
        break;
      case '"':
        a.text = !value.empty() && value[0] == 'A';
        break;
      case '#':
        a.mtime = ParseDate(value);
        break;
      case '+':
        a.resume = !value.empty() && value[0] == 'R';
        break;
      default:
        break;
    }
  });
  a.kilobytes = kilobytes;
  return a;
}

std::string ResumeAnswer(uint64_t have) {
  std::string out;
  Add(out, '1', std::to_string(have));
  return out;
}

std::optional<uint64_t> ResumeAt(std::string_view ack_data) {
  // "Y1#500" and "1#500" both give 500. Data whose first tag is not '1' names no offset.
  if (!ack_data.empty() && ack_data[0] == 'Y') ack_data.remove_prefix(1);
  if (ack_data.empty() || ack_data[0] != '1') return std::nullopt;
  std::optional<uint64_t> at;
  EachAttribute(ack_data, [&](char tag, std::string_view value) {
    if (tag == '1') at = Number(value);
  });
  return at;
}

}  // namespace quaylink::kermit
