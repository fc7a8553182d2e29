#include "app/check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "app/download_rate.h"
#include "app/event_log_sink.h"
#include "app/form.h"
#include "app/settings.h"
#include "core/server_state.h"
#include "link/port_setup.h"

namespace quaylink {

namespace {

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// "Speed: 9600", "Speed: not set, 2400 is used",
// "Speed: "115200 ; bits" is not a number, 2400 is used".
std::string IntegerLine(Platform& os, const Setting& setting, int32_t* value) {
  int32_t default_value = IntegerDefault(setting);
  // kMissing goes in as the default, so getting it back is taken to mean that the key is absent.
  // Other text goes on to the conversion.
  std::string text = os.GetProfileString(setting.section, setting.key, kMissing);
  std::string line = std::string("[") + setting.section + "] " + setting.key + ": ";
  if (text == kMissing) {
    *value = default_value;
    return line + "not set, " + std::to_string(default_value) + " is used";
  }
  std::optional<int32_t> converted = ConvertInteger(text);
  // Text that doesn't convert falls back to the same default as an absent key, but the line shows
  // the text. `*value` is set on all three paths, so a caller may test it straight after the call.
  if (!converted) {
    *value = default_value;
    return line + Quoted(text) + " is not a number, " + std::to_string(default_value) + " is used";
  }
  *value = *converted;
  // Only text equal to the number's own decimal form is shown bare. Should "+5" convert to 5, the
  // line would end in "+5" is 5, with the quotes kept.
  if (text == std::to_string(*converted)) return line + text;
  return line + Quoted(text) + " is " + std::to_string(*converted);
}

std::string TextLine(Platform& os, const Setting& setting) {
  std::string text = os.GetProfileString(setting.section, setting.key, kMissing);
  std::string line = std::string("[") + setting.section + "] " + setting.key + ": ";
  if (text == kMissing) return line + "not set, " + Quoted(setting.default_value) + " is used";
  return line + Quoted(text);
}

// Sets the port up as the server would: "Port: opened, ..." and the port
// closed again with its own settings back, or "Port: <the message>" with
// the message in `*fatal`.
std::string PortLine(ServerState& state, std::string* fatal) {
  PortFailure failure;
  if (!SetUpPort(state, &failure)) {
    // SetUpPort can fail with the port left for its caller to close, which close_port tells. The
    // handle is tested as well, before it is used.
    if (failure.close_port && state.PortHandle) state.PortHandle->Close();
    *fatal = std::string(failure.message) + ": " + failure.cause;
    return std::string("Port: ") + *fatal;
  }
  // Has to be read before Close, while the port still has the settings SetUpPort gave it. When the
  // text is empty, the line ends after "taken".
  std::string settings = state.PortHandle->LineSettings();
  state.PortHandle->Close();
  return "Port: opened, definition " + Quoted(state.CommDefinition) + " taken" +
         (settings.empty() ? "" : "; the driver holds " + settings);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // std::toupper is defined only for EOF and the values an unsigned char can hold, so a negative
    // char must be cast first.
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool KnownSection(std::string_view name) {
  for (const Setting& setting : kSettings) {
    if (SameName(setting.section, name)) return true;
  }
  return false;
}

// What the settings file holds that nothing reads: a section or key no row
// of the table stands for (a misspelled "[Drive]", "Sped="), and a section
// given again, which the reader passes over.
std::vector<std::string> UnreadLines(const std::vector<ProfileSection>& layout) {
  std::vector<std::string> lines;
  // Names of the known sections met so far. Unknown ones never enter it, so an unknown section
  // that occurs twice is reported as unknown both times.
  std::vector<std::string> seen;
  for (const ProfileSection& section : layout) {
    std::string name = "[" + section.name + "]";
    if (!KnownSection(section.name)) {
      lines.push_back(name + ": an unknown section, not read");
      continue;
    }
    // The comparison ignores case, so [General] followed by [GENERAL] counts as given again.
    bool again = std::any_of(seen.begin(), seen.end(), [&section](const std::string& earlier) {
      return SameName(earlier, section.name);
    });
    if (again) {
      lines.push_back(name + ": given again, not read (the first " + name + " is)");
      continue;
    }
    seen.push_back(section.name);
    for (const std::string& key : section.keys) {
      if (!FindSetting(section.name, key)) {
        lines.push_back(name + " " + key + ": an unknown key, not read");
      }
    }
  }
  return lines;
}

// How each [Readonly] value was read: a safety setting fails closed.
std::vector<std::string> ReadonlyLines(Platform& os, const std::vector<ProfileSection>& layout) {
  std::vector<std::string> lines;
  for (const ProfileSection& section : layout) {
    if (!SameName(section.name, kReadonlyAllSetting.section)) continue;
    for (const std::string& key : section.keys) {
      if (!FindSetting(section.name, key)) continue;
      std::string value = os.GetProfileString(kReadonlyAllSetting.section, key, "");
      std::string reading;
      ReadOnlyValue(value, &reading);
      lines.push_back(std::string("[Readonly] ") + key + ": " + Quoted(value) + ", " + reading);
    }
    break;  // only the first such section is read
  }
  return lines;
}

}  // namespace

std::string CheckReport(ReadOnlyDrives& os, const LineChoice& line_choice, const ServingUser& user,
                        std::string* fatal, std::string* unserved) {
  ServerState state(os);
  ReadSettings(state);
  state.Line = line_choice;
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };

  std::string source = os.SettingsSource();
  line("Settings file: " + (source.empty() ? "none found, every setting has its default" : source));
  const std::vector<ProfileSection> layout = os.ProfileLayout();
  for (const std::string& unread : UnreadLines(layout)) line(unread);
  int32_t value = 0;
  line(IntegerLine(os, kPortSetting, &value) + " (port " + state.Settings.PortName + ")");
  line(IntegerLine(os, kSpeedSetting, &value) + " (baud=" + state.Settings.SpeedText + ")");
  line(TextLine(os, kParitySetting) + " (parity=" + state.Settings.ParityText + ")");
  line(IntegerLine(os, kBitsSetting, &value) + " (data=" + state.Settings.DataBitsText + ")");
  std::string poll = IntegerLine(os, kPollTimeoutSetting, &value);
  if (value < 0) poll += ", which counts as " + std::to_string(state.PollTimeout);
  line(poll + " (ms, DOWNLOAD's polls)");
  std::string slow = SlowDownloadNote(state.PollTimeout, SpeedRead(state.Settings));
  if (!slow.empty()) line("Warning: " + slow);
  line(TextLine(os, kInitialDirectorySetting));
  std::string log = IntegerLine(os, kLogSetting, &value);
  line(log + (value != 0 ? " (event log on)" : " (event log off)"));
  std::string logfile = os.GetProfileString(kLogfileSetting.section, kLogfileSetting.key, kMissing);
  line(std::string("[General] Logfile: ") + (logfile == kMissing ? "not set" : Quoted(logfile)));
  std::string place = DescribeEventLogPlace(EventLogPlaceOf(os, false));
  std::string service_place = DescribeEventLogPlace(EventLogPlaceOf(os, true));
  if (service_place != place) place += " (as a service: " + service_place + ")";
  line("Event log: " + (value != 0 ? place : "off; it would go to " + place));
  int32_t protocols = 0;
  std::string modem = IntegerLine(os, kProtocolsSetting, &protocols);
  line(modem + (protocols != 0 ? " (XMODEM, YMODEM and ZMODEM commands on)"
                               : " (XMODEM, YMODEM and ZMODEM commands off)"));
  std::string readonly = "[Readonly]: ";
  if (os.AllReadOnly()) {
    readonly += "All=1, every drive is read-only";
  } else if (!os.AnyReadOnly()) {
    readonly += "no drive is read-only";
  } else {
    std::string letters;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (os.IsReadOnly(letter)) letters += std::string(letters.empty() ? "" : " ") + letter + ":";
    }
    readonly += letters + " read-only";
  }
  line(readonly);
  for (const std::string& reading : ReadonlyLines(os, layout)) line(reading);

  const std::string& port = state.Settings.PortName;
  fatal->clear();
  if (state.Line.source == LineSource::kStandard) {
    line("Line: " + LineName(state) + " (--stdio); not opened by --check");
  } else {
    if (state.Line.source == LineSource::kDevice) {
      line("Device: " + state.Line.device + ", from --device (in place of " + port + ")");
    } else {
      std::string device = os.DescribePort(port);
      line("Device: " +
           (device.empty() ? port + " names no serial device" : port + " is " + device));
    }
    line(PortLine(state, fatal));
  }

  if (!user.unit.empty()) {
    line("Unit: " + user.unit + " runs the server as " + user.name +
         (user.working_directory.empty() ? "" : " in " + user.working_directory) +
         (user.problem.empty() ? "" : "; " + user.problem));
  }

  std::vector<DriveReport> drives = os.DescribeDrives();
  // Why each drive's directory cannot be reached; empty for one that can.
  auto problem = [](const DriveReport& drive) -> std::string {
    if (drive.exists) return "";
    return drive.problem.empty() ? "does not exist" : drive.problem;
  };
  std::string reachable_letters;
  std::string unreachable;
  std::string host_root_letters;
  std::string root_writable_letters;
  bool found = os.SetCurrentDirectory(state.Settings.InitialDirectory);
  std::string start = os.GetCurrentDirectory();
  std::string initial = "Initial directory: " + Quoted(state.Settings.InitialDirectory);
  if (found) {
    initial += " found";
  } else {
    initial += " not found; the server starts in " + start;
    for (const DriveReport& drive : drives) {
      if (!start.empty() && drive.letter == start[0] && !drive.exists) {
        initial +=
            ", where nothing can be reached (" + drive.directory + " " + problem(drive) + ")";
      }
    }
  }
  line(initial);

  for (const DriveReport& drive : drives) {
    std::string text = std::string("Drive ") + drive.letter + ": " + drive.directory;
    std::string letter = std::string(1, drive.letter) + ":";
    auto add = [&letter](std::string* letters) {
      *letters += (letters->empty() ? "" : " ") + letter;
    };
    if (!drive.exists) {
      text += " (" + problem(drive) + ")";
      unreachable +=
          (unreachable.empty() ? "" : "; ") + letter + " " + drive.directory + " " + problem(drive);
    } else {
      add(&reachable_letters);
      text += drive.writable ? " (exists, writable" : " (exists, not writable on the host";
      text += os.IsReadOnly(drive.letter) ? ", read-only to the remote user)" : ")";
      if (drive.directory == "/") add(&host_root_letters);
      if (user.root && drive.writable && !os.IsReadOnly(drive.letter)) {
        add(&root_writable_letters);
      }
    }
    line(text);
  }
  if (!host_root_letters.empty()) {
    line("Warning: " + host_root_letters +
         " shows the host root /: the remote user reaches every file of this machine");
  }
  if (!root_writable_letters.empty()) {
    line("Warning: the server runs as root and " + root_writable_letters +
         " can be written: the remote user changes files there as root");
  }

  // The server stops before it opens the port.
  std::string start_problem = os.StartProblem();
  if (!start_problem.empty()) {
    line("Drives: " + start_problem);
    *fatal = std::string(kNoDriveToServe) + ": " + start_problem;
  }

  unserved->clear();
  if (reachable_letters.empty()) {
    *unserved = "no drive's directory can be reached: " +
                (unreachable.empty() ? std::string("no drive") : unreachable);
  }
  if (!fatal->empty()) {
    line("Result: a server started now would fail with: " + *fatal);
  } else if (!unserved->empty()) {
    line("Result: a server started now would reach its prompt but serve no file: " + *unserved);
  } else {
    line("Result: a server started now would reach its prompt.");
  }
  return out;
}

int RunCheck(ReadOnlyDrives& platform, const LineChoice& line, const ServingUser& user) {
  std::string fatal;
  std::string unserved;
  std::string report = CheckReport(platform, line, user, &fatal, &unserved);
  std::fwrite(report.data(), 1, report.size(), stdout);
  // Flushed before the write to stderr, so that the report comes before the message when both
  // streams go to one place.
  std::fflush(stdout);
  if (fatal.empty() && unserved.empty()) return 0;
  std::string message = "Quaylink: " + (fatal.empty() ? unserved : fatal) + "\n";
  std::fwrite(message.data(), 1, message.size(), stderr);
  return 1;
}

}  // namespace quaylink
