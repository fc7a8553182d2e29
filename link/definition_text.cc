/*
 * Builds the definition by appending one item at a time, noting each item's start before it is
 * added.
 */
#include "link/definition_text.h"

namespace quaylink {

Definition DefinitionText(const LinkSettings& settings, std::string_view stop_bits) {
  Definition definition;
  std::string& text = definition.text;
  text = "baud=" + settings.SpeedText;
  // The + 1 steps over the joining space: "baud=2400" is 9 characters, so parity starts at 10.
  definition.parity_at = text.size() + 1;
  text += " parity=" + settings.ParityText;
  definition.data_at = text.size() + 1;
  text += " data=" + settings.DataBitsText;
  definition.stop_at = text.size() + 1;
  text += " stop=";
  text += stop_bits;
  return definition;
}

}  // namespace quaylink
