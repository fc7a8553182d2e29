/*
 * Builds a serial line definition as text and parses such text back into optional properties.
 * ParseCommDefinition cuts the text into items at separators, and ParseItem picks the value parser
 * by key; a field is written only when its value is accepted. The first item refused ends the
 * parse, and ItemAt then works out from positions in the text which of the built values that item
 * came from.
 */
#include "platform/line_definition.h"

#include <cstddef>

namespace quaylink {
namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n';
}

// Folds ASCII letters only, so the result does not depend on the locale.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Decimal digits only, at least one, within 32 bits.
bool ParseDecimal(std::string_view value, uint32_t* number) {
  if (value.empty()) return false;
  uint64_t result = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    // The sum cannot overflow: `result` is at most UINT32_MAX before this step, and ten times that
    // plus nine fits easily in 64 bits.
    result = result * 10 + static_cast<uint64_t>(c - '0');
    if (result > UINT32_MAX) return false;
  }
  *number = static_cast<uint32_t>(result);
  return true;
}

bool ParseOnOff(std::string_view value, std::optional<bool>* flag) {
  if (EqualsIgnoringCase(value, "on")) {
    *flag = true;
  } else if (EqualsIgnoringCase(value, "off")) {
    *flag = false;
  } else {
    return false;
  }
  return true;
}

// `toggle_allowed` is true for RTS alone, so "tg" is refused for DTR like an unknown word.
bool ParseLineControl(std::string_view value, bool toggle_allowed,
                      std::optional<LineControl>* control) {
  if (EqualsIgnoringCase(value, "on")) {
    *control = LineControl::kOn;
  } else if (EqualsIgnoringCase(value, "off")) {
    *control = LineControl::kOff;
  } else if (EqualsIgnoringCase(value, "hs")) {
    *control = LineControl::kHandshake;
  } else if (toggle_allowed && EqualsIgnoringCase(value, "tg")) {
    *control = LineControl::kToggle;
  } else {
    return false;
  }
  return true;
}

bool ParseParity(std::string_view value, std::optional<Parity>* parity) {
  if (value.size() != 1) return false;
  switch (Lower(value[0])) {
    case 'n':
      *parity = Parity::kNone;
      return true;
    case 'e':
      *parity = Parity::kEven;
      return true;
    case 'o':
      *parity = Parity::kOdd;
      return true;
    case 'm':
      *parity = Parity::kMark;
      return true;
    case 's':
      *parity = Parity::kSpace;
      return true;
    default:
      return false;
  }
}

// Compared as text, not as a number, so "1.0" and "2.0" are refused.
bool ParseStopBits(std::string_view value, std::optional<StopBits>* stop_bits) {
  if (value == "1") {
    *stop_bits = StopBits::kOne;
  } else if (value == "1.5") {
    *stop_bits = StopBits::kOnePointFive;
  } else if (value == "2") {
    *stop_bits = StopBits::kTwo;
  } else {
    return false;
  }
  return true;
}

// False stands for an unknown key as well as for a bad value; the caller treats both alike.
bool ParseItem(std::string_view key, std::string_view value, CommDefinition* definition) {
  if (EqualsIgnoringCase(key, "baud")) {
    uint32_t baud = 0;
    if (!ParseDecimal(value, &baud)) return false;
    definition->baud = baud;
    return true;
  }
  if (EqualsIgnoringCase(key, "parity")) return ParseParity(value, &definition->parity);
  if (EqualsIgnoringCase(key, "data")) {
    uint32_t bits = 0;
    if (!ParseDecimal(value, &bits) || bits < 5 || bits > 8) return false;
    definition->data_bits = static_cast<int>(bits);
    return true;
  }
  if (EqualsIgnoringCase(key, "stop")) return ParseStopBits(value, &definition->stop_bits);
  if (EqualsIgnoringCase(key, "xon")) return ParseOnOff(value, &definition->xon);
  if (EqualsIgnoringCase(key, "octs")) return ParseOnOff(value, &definition->out_cts);
  if (EqualsIgnoringCase(key, "odsr")) return ParseOnOff(value, &definition->out_dsr);
  if (EqualsIgnoringCase(key, "idsr")) return ParseOnOff(value, &definition->in_dsr);
  if (EqualsIgnoringCase(key, "to")) return ParseOnOff(value, &definition->timeouts);
  if (EqualsIgnoringCase(key, "dtr")) return ParseLineControl(value, false, &definition->dtr);
  if (EqualsIgnoringCase(key, "rts")) return ParseLineControl(value, true, &definition->rts);
  return false;
}

// The part of a text laid out as DefinitionText makes it that the item
// starting at `at` lies in. The builder's own items are found again as the
// first " parity=", the last " stop=" and the last " data=" before it: only
// the parity text can carry further items, and it lies between them.
DefinitionItem ItemAt(std::string_view text, size_t at) {
  size_t parity = text.find(" parity=");
  size_t stop = text.rfind(" stop=");
  if (parity == std::string_view::npos || stop == std::string_view::npos || stop < parity) {
    return DefinitionItem::kUnknown;
  }
  size_t data = text.rfind(" data=", stop);
  if (data == std::string_view::npos || data < parity) return DefinitionItem::kUnknown;
  // `at` is the item's first byte, while the three marks are the positions of the blanks before
  // their items, so each built item falls in its own part. In "baud=2400 parity=N stop=3 data=8
  // stop=1" the marks are 9, 25 and 32; the "stop=3" at 19 is below 25 and so belongs to the
  // parity text.
  if (at < parity) return DefinitionItem::kSpeed;
  if (at < data) return DefinitionItem::kParity;
  if (at < stop) return DefinitionItem::kDataBits;
  return DefinitionItem::kStopBits;
}

}  // namespace

// Nothing is checked or quoted here; a bad value shows up only when the text is parsed.
std::string DefinitionText(const DefinitionValues& values) {
  std::string text = "baud=" + values.speed + " parity=" + values.parity +
                     " data=" + values.data_bits + " stop=" + values.stop_bits;
  if (values.xon) text += " xon=on";
  return text;
}

bool ParseCommDefinition(std::string_view text, CommDefinition* definition,
                         DefinitionFault* fault) {
  *definition = CommDefinition{};
  size_t end_of_text = text.find('\0');
  if (end_of_text != std::string_view::npos) text = text.substr(0, end_of_text);
  size_t pos = 0;
  while (pos < text.size()) {
    if (IsSeparator(text[pos])) {
      ++pos;
      continue;
    }
    size_t item_end = pos;
    while (item_end < text.size() && !IsSeparator(text[item_end])) ++item_end;
    std::string_view item = text.substr(pos, item_end - pos);
    pos = item_end;
    // The first "=" divides the item, so a further one stays in the value: "parity=N=1" is refused
    // for its value "N=1".
    size_t equals = item.find('=');
    if (equals == std::string_view::npos ||
        !ParseItem(item.substr(0, equals), item.substr(equals + 1), definition)) {
      if (fault != nullptr) {
        // `pos` has already moved past the item, so its start is reckoned back from its end.
        fault->item = ItemAt(text, item_end - item.size());
        fault->text = std::string(item);
      }
      // Fields set by the items before this one stay in `definition`, so after a failure it may be
      // partly filled.
      return false;
    }
  }
  // As on Windows: naming the speed without the stop bits sets them too, to
  // two for 110 bits per second and one otherwise.
  if (definition->baud && !definition->stop_bits) {
    // This waits until the loop is done because "stop=" may stand before or after "baud=".
    definition->stop_bits = *definition->baud == 110 ? StopBits::kTwo : StopBits::kOne;
  }
  return true;
}

}  // namespace quaylink
