/*
 * Moves bytes over the open port and turns a failure or a stop request into the end of the
 * process. The primitives use PortHandle unchecked, so OpenSerialPort must have succeeded first.
 * Their failures go through LineFailed, which tells a departed far end from a real fault, and they
 * look for a stop request around their waits.
 */
#include "link/link.h"

#include "core/event_log.h"
#include "link/port_setup.h"

namespace quaylink {

namespace {

// Closing a file is its destruction; it then holds every byte written.
void CloseFiles(ServerState& state) {
  state.TransferFile.reset();
  state.TargetFile.reset();
  state.SourceFile.reset();
  state.ListFile.reset();
  state.Search.SearchHandle.reset();
}

}  // namespace

void LineFailed(ServerState& state, const char* message) {
  // EndAsLineClosed does not return, so the fatal message below is reached only when the line has
  // not simply closed.
  if (state.PortHandle && state.PortHandle->LineClosed()) EndAsLineClosed(state);
  FailAndExit(state, message, true);
}

void OpenSerialPort(ServerState& state) {
  // From here on a stop request closes the port before the process ends.
  state.platform.CatchStopSignals();
  PortFailure failure;
  if (!SetUpPort(state, &failure)) {
    // SetUpPort has already filled in the cause and whether to close the port, so FailAndExit,
    // which would ask the port for its last error, is bypassed.
    FailWithCause(state, failure.message, failure.cause, failure.close_port);
  }
}

void SendText(ServerState& state, std::string_view text) {
  size_t sent = 0;
  do {
    size_t written = 0;
    // If 4 of 10 bytes are taken, the next turn offers the remaining 6. An empty text still makes
    // one Write call, with no bytes.
    if (!state.PortHandle->Write(text.substr(sent), &written)) LineFailed(state, kWriteFileFailed);
    sent += written;
    // Looked at only while bytes remain, so a finished text returns without this check.
    if (sent < text.size()) StopIfAsked(state);
  } while (sent < text.size());
}

void WaitWatchingLine(ServerState& state, int milliseconds) {
  if (!state.PortHandle->WaitWatchingLine(milliseconds)) LineFailed(state, kReadFileFailed);
  StopIfAsked(state);
}

uint8_t ReceiveByte(ServerState& state) {
  for (;;) {
    // Checked before each read, so a read cut short by a stop request comes back here and ends the
    // process.
    StopIfAsked(state);
    uint8_t byte = 0;
    switch (state.PortHandle->Read(&byte, kNoTimeLimit)) {
      case ReadResult::kByte:
        return byte;
      case ReadResult::kNothing:  // a stop request, or a port that waits in slices
        break;
      case ReadResult::kFailed:
        LineFailed(state, kReadFileFailed);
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
  // Does not return, which is why no value follows.
  LineFailed(state, kReadFileFailed);
}

void EndAsLineClosed(ServerState& state) {
  if (state.CutOffNote) state.CutOffNote("the line closed");
  LogEvent(state, "end: the line closed");
  CloseFiles(state);
  if (state.PortHandle) state.PortHandle->Close();
  state.platform.EndProcess(0);
}

void StopIfAsked(ServerState& state) {
  int signal = state.platform.StopSignal();
  if (signal == 0) return;
  if (state.CutOffNote) state.CutOffNote("signal " + std::to_string(signal));
  LogEvent(state, "end: stopped by signal " + std::to_string(signal));
  CloseFiles(state);
  if (state.PortHandle) state.PortHandle->Close();
  state.platform.EndByStopSignal(signal);
}

void FailAndExit(ServerState& state, std::string_view message, bool close_port) {
  // The port's error is fetched first, before logging or closing could change it; without a port
  // the reason is empty.
  std::string reason = state.PortHandle ? state.PortHandle->LastError() : std::string();
  FailWithCause(state, message, PortCause(state, reason), close_port);
}

void FailWithCause(ServerState& state, std::string_view message, const std::string& cause,
                   bool close_port) {
  if (state.CutOffNote) state.CutOffNote(message);
  // A failed write is logged as "end: status 1, WriteFile failed: " and the cause.
  LogEvent(state, "end: status " + std::to_string(kPortFailureStatus) + ", " +
                      std::string(message) + ": " + cause);
  state.platform.ShowFatalMessage(std::string(message), cause);
  if (close_port && state.PortHandle) state.PortHandle->Close();
  state.platform.EndProcess(kPortFailureStatus);
}

}  // namespace quaylink
