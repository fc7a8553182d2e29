#include "shell/typed_byte.h"

#include "link/link.h"

namespace quaylink {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

bool BareLfEndsLine(const ServerState& state) {
  return state.Line.source == LineSource::kStandard && state.Line.telnet;
}

}  // namespace

uint8_t ReceiveTypedByte(ServerState& state) {
  uint8_t byte = ReceiveByte(state);
  if (!BareLfEndsLine(state)) return byte;
  if (byte == kLf && state.TypedCr) byte = ReceiveByte(state);
  state.TypedCr = byte == kCr;
  return byte == kLf ? kCr : byte;
}

}  // namespace quaylink
