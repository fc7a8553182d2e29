// The telnet filter of --telnet (platform/telnet_port.h), on any bytes a
// client may send.
//
// Properties: the answers owed never add up to more bytes than came in (a
// client cannot make the server send more than it was sent); text the
// server escapes reads back as that text, byte for byte, once the client
// sends in BINARY; and the filter holds no state past a bounded size: after
// any input, a fixed sequence (the ends of a subnegotiation and of a
// command) brings it back to passing data through.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_tree.h"
#include "platform/telnet_port.h"

namespace quaylink::fuzzing {
namespace {

constexpr char kIac = '\xff';
constexpr char kSe = '\xf0';
constexpr char kNop = '\xf1';
constexpr char kWill = '\xfb';
constexpr char kBinary = '\x00';

// Feeds every byte of `bytes`; the data bytes that come out.
std::string Feed(TelnetFilter& filter, std::string_view bytes, std::string* reply) {
  std::string data;
  for (char c : bytes) {
    uint8_t out = 0;
    if (filter.Take(static_cast<uint8_t>(c), &out, reply)) data.push_back(static_cast<char>(out));
  }
  return data;
}

}  // namespace
}  // namespace quaylink::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace quaylink;
  using namespace quaylink::fuzzing;
  std::string_view input(reinterpret_cast<const char*>(bytes), size);

  TelnetFilter filter;
  std::string reply;
  std::string data = Feed(filter, input, &reply);
  QUAYLINK_FUZZ_CHECK(reply.size() <= input.size(), "the answers outgrow what came in");
  QUAYLINK_FUZZ_CHECK(data.size() <= input.size(), "more data out than came in");

  const std::string resync = {kIac, kSe, kIac, kSe, kIac, kNop};
  const std::string probe(16, 'x');
  std::string after = Feed(filter, resync + probe, &reply);
  QUAYLINK_FUZZ_CHECK(after.size() >= probe.size() &&
                          after.compare(after.size() - probe.size(), probe.size(), probe) == 0,
                      "the filter does not come back to passing data");

  TelnetFilter fresh;
  std::string answers;
  Feed(fresh, std::string{kIac, kWill, kBinary}, &answers);
  QUAYLINK_FUZZ_CHECK(fresh.ClientBinary(), "the client's BINARY is not taken");
  answers.clear();
  std::string back = Feed(fresh, TelnetFilter::Escape(input), &answers);
  QUAYLINK_FUZZ_CHECK(back == input, "escaped text does not read back");
  QUAYLINK_FUZZ_CHECK(answers.empty(), "escaped text is answered");
  return 0;
}
