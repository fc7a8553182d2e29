// The bytes of a received file on their way into `ServerState::TransferFile`,
// in blocks of kBlock: one write for many subpackets or packets, where a
// write for each would spend a fast transfer in system calls.
//
// Held bytes reach the file before any read of the line that may wait (the
// ProtocolLine the writer is tied to hands them over first), whenever the
// receiver calls Flush() (before it answers with a position or closes the
// file), and at any end of the process while the writer lives (a stop
// signal, a failed or closed line: it flushes before the cut-off note that
// was set when it was made). `*stored` advances by each byte the file took
// and never counts held ones, so logged counts and resume positions come
// from it. Once a write fails nothing more is written: the file keeps the
// bytes before the failure, in order, and failed() turns true.
#ifndef QUAYLINK_PROTOCOL_BLOCK_WRITER_H_
#define QUAYLINK_PROTOCOL_BLOCK_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/server_state.h"
#include "protocol/protocol_line.h"

namespace quaylink::protocol {

class BlockWriter {
 public:
  static constexpr size_t kBlock = size_t{64} << 10;

  // Made after the file is open and its cut-off note set; `line` must
  // outlive it.
  BlockWriter(ServerState& state, ProtocolLine& line, uint64_t* stored);
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Takes `count` bytes; a full block goes to the file. False once a write
  // has failed, this one or one before.
  bool Put(const void* bytes, size_t count);
  // Hands every held byte to the file; false once a write has failed.
  bool Flush();

  size_t held() const { return held_; }
  bool failed() const { return failed_; }

 private:
  ServerState& state_;
  ProtocolLine& line_;
  uint64_t* stored_;
  std::vector<uint8_t> buffer_;
  size_t held_ = 0;
  bool failed_ = false;
  std::function<void(std::string_view)> outer_note_;
};

}  // namespace quaylink::protocol

#endif  // QUAYLINK_PROTOCOL_BLOCK_WRITER_H_
