// The file attributes an A packet carries (each a tag byte, a length byte
// and the value): the length in bytes and in kilobytes, the last-write
// date, text or binary, and the disposition (new, or resumed where the
// receiver's partial copy ends).
#ifndef QUAYLINK_KERMIT_ATTRIBUTES_H_
#define QUAYLINK_KERMIT_ATTRIBUTES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quaylink::kermit {

struct Attributes {
  std::optional<uint64_t> length;     // exact, in bytes
  std::optional<uint64_t> kilobytes;  // rounded up, when only that is given
  int64_t mtime = 0;                  // seconds since 1970 UTC; 0: not given
  bool text = false;
  bool resume = false;  // the recovery disposition
};

// The A packet's data (before encoding) for a file sent.
std::string EncodeAttributes(const Attributes& attributes);
// What an A packet says; unknown tags are passed over.
Attributes ParseAttributes(std::string_view data);

// The ACK data that accepts a resumed file, telling the sender how many
// bytes the receiver holds already (the length attribute alone).
std::string ResumeAnswer(uint64_t have);
// The length such an answer names; nothing when it names none.
std::optional<uint64_t> ResumeAt(std::string_view ack_data);

// "yyyymmdd hh:mm:ss" (UTC) and back.
std::string DateText(int64_t mtime);
int64_t ParseDate(std::string_view text);

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_ATTRIBUTES_H_
