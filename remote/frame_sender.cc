#include "remote/frame_sender.h"

#include <vector>

#include "transfer/format.h"

namespace quaylink::remote {

using transfer::kEsc;

std::string PlainData(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 8);
  // The runs between ESCs go as they are, each in one piece.
  for (;;) {
    size_t esc = data.find(static_cast<char>(kEsc));
    out.append(data.substr(0, esc));
    if (esc == std::string_view::npos) break;
    out.append(transfer::EscapedByte(kEsc));
    data.remove_prefix(esc + 1);
  }
  return out;
}

void FlowGate::Take(std::string_view bytes, std::string* rest) {
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte == transfer::kXoff) {
      paused_ = true;
      ++pauses_;
    } else if (byte == transfer::kXon) {
      paused_ = false;
      ++resumes_;
    } else {
      rest->push_back(c);
    }
  }
}

namespace {

// Reads what the line has (waiting at most `timeout_ms`) through the gate.
LineRead Look(Line& line, FlowGate& gate, int timeout_ms, const SendOptions& options) {
  std::string got;
  LineRead result = line.Read(&got, timeout_ms);
  if (result == LineRead::kData) {
    std::string rest;
    gate.Take(got, &rest);
    if (!rest.empty() && options.incoming) options.incoming(rest);
  }
  return result;
}

bool Cancelled(const SendOptions& options) {
  return options.cancelled && options.cancelled();
}

// Takes in what has arrived, then waits while the PC holds the line back.
// The progress is told again at each look, so that a long pause shows.
SendResult ObeyPause(Line& line, FlowGate& gate, const SendOptions& options, uint64_t sent) {
  if (Look(line, gate, 0, options) == LineRead::kFailed) return SendResult::kLineFailed;
  int idle_ms = 0;
  while (gate.paused()) {
    if (Cancelled(options)) return SendResult::kCancelled;
    LineRead result = Look(line, gate, options.poll_ms, options);
    if (result == LineRead::kFailed) return SendResult::kLineFailed;
    idle_ms = result == LineRead::kData ? 0 : idle_ms + options.poll_ms;
    if (options.progress) options.progress(sent);
    if (idle_ms >= options.timeout_ms) return SendResult::kTimedOut;
  }
  return SendResult::kSent;
}

}  // namespace

SendResult SendFrame(Line& line, std::string_view name, ByteSource& source, FlowGate& gate,
                     const SendOptions& options) {
  if (!line.Write(transfer::Header(name))) return SendResult::kLineFailed;
  std::vector<char> buffer(options.chunk_bytes > 0 ? options.chunk_bytes : 1);
  uint64_t sent = 0;
  SendResult result = SendResult::kSent;
  while (true) {
    result = ObeyPause(line, gate, options, sent);
    if (result != SendResult::kSent) break;
    if (Cancelled(options)) {
      result = SendResult::kCancelled;
      break;
    }
    size_t got = 0;
    if (!source.Read(buffer.data(), buffer.size(), &got)) {
      result = SendResult::kSourceFailed;
      break;
    }
    if (got == 0) break;
    if (!line.Write(PlainData(std::string_view(buffer.data(), got)))) {
      return SendResult::kLineFailed;
    }
    sent += got;
    if (options.progress) options.progress(sent);
  }
  if (result == SendResult::kLineFailed) return result;
  // File end goes even after a failure, so the PC's UPLOAD is not left waiting.
  if (!line.Write(transfer::FileEnd())) return SendResult::kLineFailed;
  return result;
}

const char* SendResultText(SendResult result) {
  switch (result) {
    case SendResult::kSent:
      return "sent";
    case SendResult::kSourceFailed:
      return "the file could not be read";
    case SendResult::kLineFailed:
      return "the line has gone away";
    case SendResult::kTimedOut:
      return "the PC held the line back too long";
    case SendResult::kCancelled:
      return "cancelled";
  }
  return "";
}

}  // namespace quaylink::remote
