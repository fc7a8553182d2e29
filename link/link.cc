#include "link/link.h"

#include "core/event_log.h"
#include "link/port_failure.h"

namespace quaylink {

void OpenSerialPort(ServerState& state) {
  PortFailure failure;
  if (!SetUpPort(state, &failure)) {
    FailWithCause(state, failure.message, failure.cause, failure.close_port);
  }
}

void SendText(ServerState& state, std::string_view text) {
  if (!state.PortHandle->Write(text)) FailAndExit(state, kWriteFileFailed, true);
}

uint8_t ReceiveByte(ServerState& state) {
  for (;;) {
    uint8_t byte = 0;
    switch (state.PortHandle->Read(&byte)) {
      case ReadResult::kByte:
        return byte;
      case ReadResult::kNothing:
        break;
      case ReadResult::kFailed:
        FailAndExit(state, kReadFileFailed, true);
    }
  }
}

std::optional<uint8_t> PollByte(ServerState& state) {
  uint8_t byte = 0;
  switch (state.PortHandle->Read(&byte, state.PollTimeout)) {
    case ReadResult::kByte:
      return byte;
    case ReadResult::kNothing:
      return std::nullopt;
    case ReadResult::kFailed:
      break;
  }
  FailAndExit(state, kReadFileFailed, true);
}

void FailAndExit(ServerState& state, std::string_view message, bool close_port) {
  std::string reason = state.PortHandle ? state.PortHandle->LastError() : std::string();
  FailWithCause(state, message, PortCause(state, reason), close_port);
}

void FailWithCause(ServerState& state, std::string_view message, const std::string& cause,
                   bool close_port) {
  LogEvent(state, "end: status " + std::to_string(kPortFailureStatus) + ", " +
                      std::string(message) + ": " + cause);
  state.platform.ShowFatalMessage(std::string(message), cause);
  if (close_port && state.PortHandle) state.PortHandle->Close();
  state.platform.EndProcess(kPortFailureStatus);
}

}  // namespace quaylink
