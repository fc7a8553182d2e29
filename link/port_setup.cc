/*
 * Opens the line that state.Line selects, configures it step by step, and turns the first step
 * that fails into a fixed message plus a cause in words. SetUpPort stops at that step and fills
 * the PortFailure. Failures of the port itself go through PortCause, which puts LineName before
 * the system's reason; a refused definition goes through DefinitionCause, which uses SettingOrigin
 * to trace the bad item to its setting. They share the ServerState, so PortHandle and
 * CommDefinition have to be set before the steps that read them.
 */
#include "link/port_setup.h"

#include "link/link.h"
#include "platform/telnet_port.h"

namespace quaylink {

namespace {

std::string NoSettingsNote(ServerState& state) {
  return state.platform.SettingsSource().empty() ? "; no settings file found, defaults apply" : "";
}

// "Parity=Q in /etc/QUAYLINK.INI", or "Parity=N, the default".
std::string SettingOrigin(ServerState& state, const char* key, const std::string& value) {
  std::string origin = std::string(key) + "=" + value;
  std::string source = state.platform.SettingsSource();
  if (source.empty()) return origin + ", the default; no settings file found";
  // A key that is present but empty gives an empty string, not kMissing, so "Parity=" still counts
  // as coming from the file; with an empty string as the default, the two cases would look the
  // same.
  if (state.platform.GetProfileString("Comport", key, kMissing) == kMissing) {
    return origin + ", the default";
  }
  return origin + " in " + source;
}

}  // namespace

std::string LineName(ServerState& state) {
  switch (state.Line.source) {
    case LineSource::kDevice:
      return state.Line.device + " (--device)";
    case LineSource::kStandard:
      return state.Line.telnet ? "standard input and output, telnet" : "standard input and output";
    case LineSource::kSettingsPort:
      break;
  }
  const std::string& name = state.Settings.PortName;
  std::string device = state.platform.DescribePort(name);
  return device.empty() ? name : device + " (" + name + ")";
}

std::string PortCause(ServerState& state, const std::string& reason) {
  std::string cause = LineName(state);
  if (!reason.empty()) cause += ": " + reason;
  return cause + NoSettingsNote(state);
}

std::string ServerDefinition(const LinkSettings& settings) {
  return DefinitionText({settings.SpeedText, settings.ParityText, settings.DataBitsText, "1"});
}

std::string DefinitionCause(ServerState& state, const DefinitionFault& fault) {
  const LinkSettings& settings = state.Settings;
  std::string cause = "\"" + (fault.text.empty() ? state.CommDefinition : fault.text) + "\"";
  // The item tells which setting supplied the text, whatever keyword the text holds: with
  // ParityText "N stop=3", a fault "stop=3" marked kParity is reported as from Parity=N stop=3.
  switch (fault.item) {
    case DefinitionItem::kSpeed:
      return cause + " (from " + SettingOrigin(state, "Speed", settings.SpeedText) + ")";
    case DefinitionItem::kParity:
      return cause + " (from " + SettingOrigin(state, "Parity", settings.ParityText) + ")";
    case DefinitionItem::kDataBits:
      return cause + " (from " + SettingOrigin(state, "Bits", settings.DataBitsText) + ")";
    case DefinitionItem::kStopBits:  // always 1, from no setting
    case DefinitionItem::kUnknown:
      break;
  }
  std::string source = state.platform.SettingsSource();
  return cause + " (from the [Comport] settings" +
         (source.empty() ? ", all defaults; no settings file found)" : " in " + source + ")");
}

bool SetUpPort(ServerState& state, PortFailure* failure) {
  const LinkSettings& settings = state.Settings;
  auto fail = [&](const char* message, std::string cause, bool close_port) {
    failure->message = message;
    failure->cause = std::move(cause);
    failure->close_port = close_port;
    return false;
  };
  std::string reason;
  switch (state.Line.source) {
    case LineSource::kSettingsPort:
      state.PortHandle = state.platform.OpenPort(settings.PortName, &reason);
      break;
    case LineSource::kDevice:
      state.PortHandle = state.platform.OpenDevice(state.Line.device, &reason);
      break;
    case LineSource::kStandard:
      state.PortHandle = state.platform.OpenStandardLine(&reason);
      break;
  }
  // Nothing is open at this point, so close_port is false; the later failures pass true because
  // PortHandle then holds a port.
  if (!state.PortHandle) return fail(kInvalidHandle, PortCause(state, reason), false);
  if (state.Line.source == LineSource::kStandard && state.Line.telnet) {
    state.PortHandle = WrapInTelnet(std::move(state.PortHandle));
  }
  // Taken after the wrapping, which moves the old pointer away, so with telnet the steps below go
  // through the wrapper.
  SerialPort& port = *state.PortHandle;
  if (!port.Setup(256, 256)) return fail(kSetupFailed, PortCause(state, port.LastError()), true);
  if (!port.GetState()) return fail(kStateFailed, PortCause(state, port.LastError()), true);
  // Stored before BuildState, since DefinitionCause quotes CommDefinition when the fault has no
  // text of its own.
  state.CommDefinition = ServerDefinition(settings);
  if (!port.BuildState(state.CommDefinition)) {
    return fail(kBuildCommDcbFailed, DefinitionCause(state, port.BuildFault()), true);
  }
  if (!port.SetState()) {
    return fail(kSetCommStateFailed, PortCause(state, port.LastError()), true);
  }
  if (!port.SetTimeouts(kReadTimeoutMs, kWriteTimeoutMs)) {
    return fail(kSetCommTimeoutsFailed, PortCause(state, port.LastError()), true);
  }
  return true;
}

}  // namespace quaylink
