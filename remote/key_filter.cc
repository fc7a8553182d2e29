/*
 * Passes typed bytes through a state machine that copies out those outside an ESC sequence. The
 * state lives in `step_` between calls, so a sequence cut off by the end of one read goes on in
 * the next.
 */
#include "remote/key_filter.h"

#include <cstdint>

namespace quaylink::remote {
namespace {

constexpr char kEscape = 0x1b;

}  // namespace

void KeyFilter::Take(std::string_view keys, std::string* out) {
  for (char c : keys) {
    // Unsigned, so bytes from 0x80 up compare as above 0x7e even where char is signed.
    uint8_t byte = static_cast<uint8_t>(c);
    switch (step_) {
      case Step::kKey:
        if (c == kEscape) {
          step_ = Step::kEscape;
        } else {
          out->push_back(c);
        }
        break;
      case Step::kEscape:
        if (c == '[') {
          step_ = Step::kCsi;
        } else if (c == 'O') {
          step_ = Step::kSs3;
        } else if (c != kEscape) {
          step_ = Step::kKey;  // Alt with a key: both dropped
        }
        break;
      case Step::kCsi:
        // Parameter and intermediate bytes go on; a final byte ends it.
        if (byte >= 0x40 && byte <= 0x7e) {
          step_ = Step::kKey;
        } else if (byte < 0x20 || byte > 0x7e) {
          step_ = Step::kKey;
          if (c == kEscape) {
            step_ = Step::kEscape;
          } else {
            out->push_back(c);
          }
        }
        break;
      case Step::kSs3:
        step_ = Step::kKey;
        // One byte ends ESC O: "P" is dropped with it, a CR is kept, and another ESC opens a new
        // sequence.
        if (byte < 0x20 && c != kEscape) out->push_back(c);
        if (c == kEscape) step_ = Step::kEscape;
        break;
    }
  }
}

}  // namespace quaylink::remote
