#include "protocol/block_writer.h"

#include <cstring>
#include <utility>

namespace quaylink::protocol {

BlockWriter::BlockWriter(ServerState& state, ProtocolLine& line, uint64_t* stored)
    : state_(state), line_(line), stored_(stored), buffer_(kBlock) {
  line_.HoldFor(this);
  outer_note_ = std::move(state_.CutOffNote);
  state_.CutOffNote = [this](std::string_view why) {
    Flush();
    if (outer_note_) outer_note_(why);
  };
}

BlockWriter::~BlockWriter() {
  line_.HoldFor(nullptr);
  state_.CutOffNote = std::move(outer_note_);
}

bool BlockWriter::Put(const void* bytes, size_t count) {
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  while (count > 0 && !failed_) {
    size_t part = std::min(count, buffer_.size() - held_);
    std::memcpy(buffer_.data() + held_, from, part);
    held_ += part;
    from += part;
    count -= part;
    if (held_ == buffer_.size()) Flush();
  }
  return !failed_;
}

bool BlockWriter::Flush() {
  size_t at = 0;
  while (!failed_ && at < held_) {
    size_t taken = 0;
    if (!state_.TransferFile ||
        !state_.TransferFile->Write(buffer_.data() + at, held_ - at, &taken) || taken == 0) {
      failed_ = true;
    }
    at += taken;
    *stored_ += taken;
  }
  held_ = 0;
  return !failed_;
}

}  // namespace quaylink::protocol
