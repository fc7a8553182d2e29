#include "link/link.h"

namespace quaylink {

void OpenSerialPort(ServerState& state) {
  // From here on a stop request closes the port before the process ends.
  state.platform.CatchStopSignals();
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
  size_t sent = 0;
  do {
    size_t written = 0;
    if (!state.PortHandle->Write(text.substr(sent), &written)) {
      FailAndExit(state, kWriteFileFailed, true);
    }
    sent += written;
    if (sent < text.size()) StopIfAsked(state);
  } while (sent < text.size());
}

void WaitWatchingLine(ServerState& state, int milliseconds) {
  if (!state.PortHandle->WaitWatchingLine(milliseconds)) FailAndExit(state, kReadFileFailed, true);
  StopIfAsked(state);
}

uint8_t ReceiveByte(ServerState& state) {
  for (;;) {
    StopIfAsked(state);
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
  StopIfAsked(state);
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

void StopIfAsked(ServerState& state) {
  int signal = state.platform.StopSignal();
  if (signal == 0) return;
  // Closing a file is its destruction; it then holds every byte written.
  state.TransferFile.reset();
  state.TargetFile.reset();
  state.SourceFile.reset();
  state.ListFile.reset();
  state.Search.SearchHandle.reset();
  if (state.PortHandle) state.PortHandle->Close();
  state.platform.EndByStopSignal(signal);
}

void FailAndExit(ServerState& state, std::string_view message, bool close_port) {
  state.platform.ShowFatalMessage(std::string(message));
  if (close_port && state.PortHandle) state.PortHandle->Close();
  state.platform.EndProcess(kPortFailureStatus);
}

}  // namespace quaylink
