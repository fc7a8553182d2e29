#include "protocol/protocol_line.h"

#include <string>

#include "link/link.h"
#include "protocol/block_writer.h"

namespace quaylink::protocol {

std::optional<uint8_t> ProtocolLine::Read(int timeout_ms) {
  if (pushed_back_) {
    uint8_t byte = *pushed_back_;
    pushed_back_.reset();
    return byte;
  }
  // A stop request is looked at before every read that may wait; while
  // bytes stream in, every kStopCheckBytes bytes (a read
  // then takes a byte the port already holds, or waits in the port, which
  // ends its wait early on a stop request).
  if (++since_stop_check_ >= kStopCheckBytes || waited_) {
    since_stop_check_ = 0;
    StopIfAsked(state_);
  }
  uint8_t byte = 0;
  waited_ = false;
  ReadResult got = ReadResult::kNothing;
  size_t port_holds = 0;
  state_.PortHandle->PeekHeld(&port_holds);
  if (writer_ != nullptr && writer_->held() > 0 && port_holds == 0 && timeout_ms != 0) {
    // A look first: bytes there already come without a wait, and the held
    // ones of the file stay held; else they go to the file before the wait.
    got = state_.PortHandle->Read(&byte, 0);
    if (got == ReadResult::kNothing) writer_->Flush();
  }
  if (got == ReadResult::kNothing) got = state_.PortHandle->Read(&byte, timeout_ms);
  switch (got) {
    case ReadResult::kByte:
      return byte;
    case ReadResult::kNothing:
      progress_.Waited(timeout_ms);
      waited_ = true;
      StopIfAsked(state_);
      return std::nullopt;
    case ReadResult::kFailed:
      break;
  }
  LineFailed(state_, kReadFileFailed);
}

const uint8_t* ProtocolLine::Held(size_t* count) {
  if (pushed_back_) {
    *count = 0;
    return nullptr;
  }
  return state_.PortHandle->PeekHeld(count);
}

void ProtocolLine::Take(size_t count) {
  state_.PortHandle->SkipHeld(count);
  // Counted towards the next look at a stop request, as bytes read one by
  // one are.
  since_stop_check_ += static_cast<int>(count);
}

std::optional<uint8_t> ProtocolLine::ReadReply(int timeout_ms) {
  for (;;) {
    std::optional<uint8_t> byte = Read(timeout_ms);
    if (!byte) return byte;
    if (*byte == kXon) {
      // A flood of them holds nothing open.
      if (++flow_bytes_ % kFlowCheckBytes == 0 && IdleTooLong()) return std::nullopt;
      continue;
    }
    if (*byte != kXoff) return byte;
    // Held: nothing goes out until the peer resumes.
    for (;;) {
      std::optional<uint8_t> next = Read(1000);
      if (next == kXon) break;
      if ((!next || ++flow_bytes_ % kFlowCheckBytes == 0) && IdleTooLong()) return std::nullopt;
    }
  }
}

void ProtocolLine::Send(std::string_view bytes) {
  // A peer that stops reading holds each write for the port's bound. When
  // no byte has gone for the idle bound, what is left is not sent, nor
  // anything after it, and IdleTooLong() says so: the transfer ends at its
  // next look instead of waiting on a reader that may never come back. A
  // line that keeps taking bytes, however slowly, is never cut.
  if (held_out_) return;
  size_t sent = 0;
  for (;;) {
    size_t written = 0;
    if (!state_.PortHandle->Write(bytes.substr(sent), &written)) {
      LineFailed(state_, kWriteFileFailed);
    }
    sent += written;
    if (written > 0) taken_.Moved();
    if (sent >= bytes.size()) return;
    StopIfAsked(state_);
    if (taken_.Exhausted()) {
      held_out_ = true;
      return;
    }
  }
}

void ProtocolLine::SendCancel() {
  std::string cancel(8, static_cast<char>(kCan));
  cancel.append(8, static_cast<char>(kBs));
  Send(cancel);
}

void ProtocolLine::Drain(int quiet_ms, int limit_ms) {
  pushed_back_.reset();
  int spent = 0;
  int bytes = 0;
  while (spent < limit_ms) {
    StopIfAsked(state_);
    uint8_t byte = 0;
    ReadResult got = state_.PortHandle->Read(&byte, quiet_ms);
    if (got == ReadResult::kFailed) LineFailed(state_, kReadFileFailed);
    if (got == ReadResult::kNothing) return;
    // A byte lasts about a millisecond on a slow line; count them so that a
    // peer that never stops cannot hold the drain.
    if (++bytes % 64 == 0) spent += 64;
  }
}

}  // namespace quaylink::protocol
