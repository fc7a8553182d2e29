// The line definition: the text a port is given for its speed, parity, data
// bits and stop bits, "baud=2400 parity=N data=8 stop=1" (the item form that
// Windows' BuildCommDCB takes), built here from plain values and read back
// here where the system has no such call.
//
// Reading: items are `key=value`, separated by blanks, tabs or commas; keys
// and keyword values ignore case. The text ends at its first NUL byte, as a C
// string handed to the Windows call would. A later item of the same key
// replaces an earlier one. A text that names the speed but not the stop bits
// names them too, as Windows does: two at 110 bits per second, else one.
// Nothing here touches a device: the result says only which properties the
// text names and what it asks for each.
#ifndef QUAYLINK_PLATFORM_LINE_DEFINITION_H_
#define QUAYLINK_PLATFORM_LINE_DEFINITION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quaylink {

// The values a definition is built from, each inserted as it stands: the
// speed and the data bits are numbers in decimal; the parity text may carry
// further items ("E xon=on"), which then become part of the definition.
struct DefinitionValues {
  std::string speed;
  std::string parity;
  std::string data_bits;
  std::string stop_bits = "1";
  bool xon = false;  // adds " xon=on": XON/XOFF by the driver
};

// "baud=" speed " parity=" parity " data=" data_bits " stop=" stop_bits, and
// " xon=on" when asked.
std::string DefinitionText(const DefinitionValues& values);

// The part of a built definition an item lies in, so the value it came from;
// kUnknown where that cannot be told (a text not laid out as DefinitionText
// makes it, or a port that does not say which item it refused).
enum class DefinitionItem { kSpeed, kParity, kDataBits, kStopBits, kUnknown };

// The item of a definition that a port did not take.
struct DefinitionFault {
  DefinitionItem item = DefinitionItem::kUnknown;
  std::string text;  // the item as it stands, "parity=Q"; empty when not known
};

enum class Parity { kNone, kEven, kOdd, kMark, kSpace };
enum class StopBits { kOne, kOnePointFive, kTwo };
// The settings of the DTR and RTS lines: held low, held high, driven by the
// driver as input flow control (handshake), or raised while sending (toggle,
// RTS only).
enum class LineControl { kOff, kOn, kHandshake, kToggle };

// The properties a definition text names; a property it does not name stays
// empty and is left as the port has it.
struct CommDefinition {
  std::optional<uint32_t> baud;       // baud=  bits per second, decimal
  std::optional<Parity> parity;       // parity=  n e o m s
  std::optional<int> data_bits;       // data=  5 to 8
  std::optional<StopBits> stop_bits;  // stop=  1, 1.5, 2
  std::optional<bool> xon;            // xon=  software flow control, both ways
  std::optional<bool> out_cts;        // octs=  sending waits for CTS
  std::optional<bool> out_dsr;        // odsr=  sending waits for DSR
  std::optional<bool> in_dsr;         // idsr=  receiving only while DSR is up
  std::optional<bool> timeouts;       // to=  Windows' infinite-time-out switch
  std::optional<LineControl> dtr;     // dtr=  on off hs
  std::optional<LineControl> rts;     // rts=  on off hs tg
};

// Parses `text` into `*definition` (which is reset first). False when an item
// is not `key=value`, names an unknown key, or carries a value the key does
// not take (an empty value included); then `*fault`, when given, holds that
// item and the part of the definition it lies in.
bool ParseCommDefinition(std::string_view text, CommDefinition* definition,
                         DefinitionFault* fault = nullptr);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_LINE_DEFINITION_H_
