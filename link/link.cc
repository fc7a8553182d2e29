#include "link/link.h"

namespace quaylink {

void OpenSerialPort(ServerState& state) {
  const LinkSettings& settings = state.Settings;
  state.PortHandle = state.platform.OpenPort(settings.PortName);
  if (!state.PortHandle) FailAndExit(state, kInvalidHandle, false);
  if (!state.PortHandle->Setup(256, 256)) FailAndExit(state, kSetupFailed, true);
  if (!state.PortHandle->GetState()) FailAndExit(state, kStateFailed, true);
  state.CommDefinition = "baud=" + settings.SpeedText + " parity=" + settings.ParityText +
                         " data=" + settings.DataBitsText + " stop=1";
  if (!state.PortHandle->BuildState(state.CommDefinition)) {
    FailAndExit(state, kBuildCommDcbFailed, true);
  }
  if (!state.PortHandle->SetState()) FailAndExit(state, kSetCommStateFailed, true);
  if (!state.PortHandle->SetTimeouts(kReadTimeoutMs, kWriteTimeoutMs)) {
    FailAndExit(state, kSetCommTimeoutsFailed, true);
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
  state.platform.ShowFatalMessage(std::string(message));
  if (close_port && state.PortHandle) state.PortHandle->Close();
  state.platform.EndProcess(kPortFailureStatus);
}

}  // namespace quaylink
