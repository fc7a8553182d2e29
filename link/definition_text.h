// The definition text the port is given: "baud=" Speed " parity=" Parity
// " data=" Bits " stop=1", each value inserted as it stands.
#ifndef QUAYLINK_LINK_DEFINITION_TEXT_H_
#define QUAYLINK_LINK_DEFINITION_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "core/server_state.h"

namespace quaylink {

// The text and where each item starts in it ("baud=" at 0): what lies from
// one start to the next came from that item's setting.
struct Definition {
  std::string text;
  size_t parity_at = 0;
  size_t data_at = 0;
  size_t stop_at = 0;
};

// The server always asks for one stop bit; quaylink-term may ask for others.
Definition DefinitionText(const LinkSettings& settings, std::string_view stop_bits = "1");

}  // namespace quaylink

#endif  // QUAYLINK_LINK_DEFINITION_TEXT_H_
