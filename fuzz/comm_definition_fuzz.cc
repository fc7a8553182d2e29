// The port definition text ("baud=2400 parity=N data=8 stop=1").
//
// Properties: the text ends at its first NUL; what a text names, written out
// again as items, parses to the same definition; the data bits of a parsed
// definition are 5 to 8; a text that names the speed always names the stop
// bits; a definition that parses still parses with more blanks around its
// items, and a later item replaces an earlier one.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_tree.h"
#include "platform/line_definition.h"

namespace quaylink::fuzzing {
namespace {

bool Same(const CommDefinition& a, const CommDefinition& b) {
  return a.baud == b.baud && a.parity == b.parity && a.data_bits == b.data_bits &&
         a.stop_bits == b.stop_bits && a.xon == b.xon && a.out_cts == b.out_cts &&
         a.out_dsr == b.out_dsr && a.in_dsr == b.in_dsr && a.timeouts == b.timeouts &&
         a.dtr == b.dtr && a.rts == b.rts;
}

const char* OnOff(bool on) {
  return on ? "on" : "off";
}

const char* Control(LineControl control) {
  switch (control) {
    case LineControl::kOff:
      return "off";
    case LineControl::kOn:
      return "on";
    case LineControl::kHandshake:
      return "hs";
    case LineControl::kToggle:
      return "tg";
  }
  return "?";
}

// The definition written out as items, in the key order of the header.
std::string Items(const CommDefinition& d) {
  std::string text;
  if (d.baud) text += " baud=" + std::to_string(*d.baud);
  if (d.parity) text += std::string(" parity=") + "neoms"[static_cast<int>(*d.parity)];
  if (d.data_bits) text += " data=" + std::to_string(*d.data_bits);
  if (d.stop_bits) {
    static const char* const kStop[] = {"1", "1.5", "2"};
    text += std::string(" stop=") + kStop[static_cast<int>(*d.stop_bits)];
  }
  if (d.xon) text += std::string(" xon=") + OnOff(*d.xon);
  if (d.out_cts) text += std::string(" octs=") + OnOff(*d.out_cts);
  if (d.out_dsr) text += std::string(" odsr=") + OnOff(*d.out_dsr);
  if (d.in_dsr) text += std::string(" idsr=") + OnOff(*d.in_dsr);
  if (d.timeouts) text += std::string(" to=") + OnOff(*d.timeouts);
  if (d.dtr) text += std::string(" dtr=") + Control(*d.dtr);
  if (d.rts) text += std::string(" rts=") + Control(*d.rts);
  return text;
}

}  // namespace
}  // namespace quaylink::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaylink;
  using namespace quaylink::fuzzing;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CommDefinition definition;
  bool parsed = ParseCommDefinition(text, &definition);

  CommDefinition up_to_nul;
  QUAYLINK_FUZZ_CHECK(ParseCommDefinition(text.substr(0, text.find('\0')), &up_to_nul) == parsed &&
                          (!parsed || Same(up_to_nul, definition)),
                      "the text does not end at its first NUL");
  if (!parsed) return 0;

  if (definition.data_bits) {
    QUAYLINK_FUZZ_CHECK(*definition.data_bits >= 5 && *definition.data_bits <= 8,
                        "data bits out of range");
  }
  QUAYLINK_FUZZ_CHECK(!definition.baud || definition.stop_bits, "speed without stop bits");

  CommDefinition again;
  QUAYLINK_FUZZ_CHECK(ParseCommDefinition(Items(definition), &again) && Same(again, definition),
                      "the definition does not read back: " + Items(definition));

  std::string spaced = "\t," + std::string(text.substr(0, text.find('\0'))) + " ,\r\n";
  QUAYLINK_FUZZ_CHECK(ParseCommDefinition(spaced, &again) && Same(again, definition),
                      "separators around the text change it");

  CommDefinition replaced;
  QUAYLINK_FUZZ_CHECK(
      ParseCommDefinition("data=5 xon=on rts=tg " + std::string(text.substr(0, text.find('\0'))) +
                              Items(definition),
                          &replaced),
      "a later item does not replace an earlier one");
  if (definition.data_bits) {
    QUAYLINK_FUZZ_CHECK(replaced.data_bits == definition.data_bits, "data= not replaced");
  }
  return 0;
}
