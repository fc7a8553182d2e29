// Every settings sample in the repository, read the way the server reads it:
// the README's ini blocks, the shipped QUAYLINK.INI files (Linux and
// Windows) and the ini examples of the man pages. Each sample is written to
// a file, loaded by the POSIX profile reader (the Windows one reads the
// Windows sample in the wine stage), turned into the server's settings by
// ReadSettings, and its port is set up on a pseudo-terminal by
// OpenSerialPort. A sample must mean what the table below says it means; a
// sample without a row, or a row without its sample, fails too, so a
// documented example cannot drift from what the server does with it.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/readonly_drives.h"
#include "app/settings.h"
#include "link/link.h"
#include "platform/line_definition.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/profile_file.h"
#include "platform/posix/serial_port.h"
#include "tests/support/pty_session_posix.h"
#include "tests/support/server_fixture.h"
#include "tests/support/test_platform.h"

namespace quaylink {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

struct Sample {
  std::string source;  // file below the source tree
  int number = 0;      // 1 for the file's first sample
  std::string text;
};

std::string ReadSourceFile(const std::string& relative) {
  std::ifstream in(std::string(QUAYLINK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a roff example line as the reader of the page sees it.
std::string Unroff(const std::string& line) {
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"\\e", "\\"}, {"\\-", "-"}, {"\\&", ""}, {"\\(aq", "'"}, {"\\(dq", "\""}};
  std::string text;
  for (size_t at = 0; at < line.size();) {
    bool replaced = false;
    for (const auto& [escape, plain] : kEscapes) {
      if (line.compare(at, std::string_view(escape).size(), escape) == 0) {
        text += plain;
        at += std::string_view(escape).size();
        replaced = true;
        break;
      }
    }
    if (!replaced) text += line[at++];
  }
  return text;
}

// True when `text` holds a section of the server's settings (a unit file's
// [Service] is no settings sample). A settings file's section lines are the
// bracketed name alone; a block with a line that goes on after its "[name]"
// (the report of --check) is output, not settings.
bool HasSettingsSection(const std::string& text) {
  for (const std::string& line : Lines(text)) {
    size_t first = line.find_first_not_of(" \t");
    size_t last = line.find_last_not_of(" \t\r");
    if (first != std::string::npos && line[first] == '[' && line[last] != ']') return false;
  }
  ProfileFile profile = ProfileFile::Parse(text);
  for (const char* section : {"Comport", "General", "Devices", "Drives", "Readonly"}) {
    if (!profile.Entries(section).empty()) return true;
  }
  return false;
}

// Fenced ```ini blocks of a Markdown file.
void AddMarkdownSamples(const std::string& source, std::vector<Sample>* samples) {
  int number = 0;
  std::string block;
  bool inside = false;
  for (const std::string& line : Lines(ReadSourceFile(source))) {
    if (!inside && line == "```ini") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      samples->push_back({source, ++number, block});
    } else if (inside) {
      block += line + "\n";
    }
  }
}

// Examples (.EX to .EE) of a man page that hold a settings section.
void AddManPageSamples(const std::string& source, std::vector<Sample>* samples) {
  int number = 0;
  std::string block;
  bool inside = false;
  for (const std::string& line : Lines(ReadSourceFile(source))) {
    if (!inside && line == ".EX") {
      inside = true;
      block.clear();
    } else if (inside && line == ".EE") {
      inside = false;
      if (HasSettingsSection(block)) samples->push_back({source, ++number, block});
    } else if (inside && !line.starts_with(".")) {
      block += Unroff(line) + "\n";
    }
  }
}

std::vector<Sample> FindSamples() {
  std::vector<Sample> samples;
  AddMarkdownSamples("README.md", &samples);
  samples.push_back({"doc/examples/QUAYLINK.INI", 1, ReadSourceFile("doc/examples/QUAYLINK.INI")});
  samples.push_back({"doc/examples/windows/QUAYLINK.INI", 1,
                     ReadSourceFile("doc/examples/windows/QUAYLINK.INI")});
  for (const char* page :
       {"doc/man/quaylink.1", "doc/man/quaylink-term.1", "doc/man/QUAYLINK.INI.5"}) {
    AddManPageSamples(page, &samples);
  }
  return samples;
}

// What a sample means: the server's settings after ReadSettings, whether it
// turns the event log on, the drives it makes read-only ("C D", "all" or
// none), and the [Devices] and [Drives] entries as the platform finds them.
struct Meaning {
  const char* source;
  int number;
  const char* port_name;
  const char* speed;
  Parity parity;
  const char* data_bits;
  const char* initial_directory;
  int poll_timeout;
  bool event_log;
  const char* read_only;
  Entries devices;
  Entries drives;
  bool protocols = false;  // [General] Protocols turns the protocol commands on
};

const std::vector<Meaning>& Meanings() {
  static const std::vector<Meaning> kMeanings = {
      // "On Windows": one folder served; every other setting its default.
      {"README.md",
       1,
       "COM2",
       "2400",
       Parity::kNone,
       "8",
       "C:\\",
       100,
       false,
       "",
       {},
       {{"C", "C:\\Retro"}, {"D", "E:\\Games"}}},
      {"README.md",
       2,
       "COM2",
       "115200",
       Parity::kNone,
       "8",
       "C:\\",
       0,
       true,
       "D",
       {{"COM2", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"}},
       {{"C", "/srv/retro"}, {"D", "/home/me/transfer"}}},
      {"doc/examples/QUAYLINK.INI",
       1,
       "COM1",
       "9600",
       Parity::kNone,
       "8",
       "C:\\",
       0,
       true,
       "",
       {{"COM1", "/dev/ttyUSB0"}},
       {{"C", "/var/lib/quaylink"}},
       true},
      // The Windows download's: the PC's own drives, so no [Drives].
      {"doc/examples/windows/QUAYLINK.INI",
       1,
       "COM1",
       "9600",
       Parity::kNone,
       "8",
       "C:\\",
       0,
       true,
       "",
       {},
       {}},
      {"doc/man/quaylink.1",
       1,
       "COM1",
       "115200",
       Parity::kNone,
       "8",
       "C:\\",
       0,
       false,
       "",
       {{"COM1", "/dev/retro"}},
       {{"C", "/var/lib/quaylink"}, {"D", "/srv/retro"}}},
      {"doc/man/QUAYLINK.INI.5",
       1,
       "COM2",
       "2400",
       Parity::kNone,
       "8",
       "C:\\",
       100,
       false,
       "",
       {},
       {}},
      {"doc/man/QUAYLINK.INI.5",
       2,
       "COM1",
       "19200",
       Parity::kEven,
       "7",
       "C:\\GAMES",
       0,
       false,
       "",
       {{"COM1", "/dev/ttyUSB0"}},
       {{"C", "/srv/retro"}, {"D", "/srv/transfer"}}},
      {"doc/man/QUAYLINK.INI.5",
       3,
       "COM1",
       "115200",
       Parity::kNone,
       "8",
       "C:\\",
       0,
       true,
       "C",
       {{"COM1", "/dev/ttyUSB0"}},
       {{"C", "/srv/archive"}, {"D", "/srv/incoming"}}},
  };
  return kMeanings;
}

const Meaning* FindMeaning(const Sample& sample) {
  for (const Meaning& meaning : Meanings()) {
    if (sample.source == meaning.source && sample.number == meaning.number) return &meaning;
  }
  return nullptr;
}

std::string Name(const Sample& sample) {
  return sample.source + " sample " + std::to_string(sample.number);
}

// The real platform, except that the port it opens is a pseudo-terminal and
// a fatal failure unwinds instead of ending the test.
class PtyPlatform : public ForwardingPlatform {
 public:
  PtyPlatform(Platform& target, const std::string& pty_path)
      : ForwardingPlatform(target), pty_path_(pty_path) {}

  std::unique_ptr<SerialPort> OpenPort(const std::string& port_name, std::string* reason) override {
    opened_port_name = port_name;
    return OpenPosixSerialPort(pty_path_, reason);
  }
  void ShowFatalMessage(const std::string& message, const std::string& cause) override {
    fatal_messages.push_back(message + (cause.empty() ? "" : ": " + cause));
  }
  [[noreturn]] void DoEndProcess(int status) override { throw testing::ProcessExit{status}; }

  std::string opened_port_name;
  std::vector<std::string> fatal_messages;

 private:
  std::string pty_path_;
};

// The drives [Readonly] protects: "all", or the letters ("C D"), or "".
std::string ReadOnlyLetters(Platform& platform) {
  ReadOnlyDrives drives(platform, NameRules::kDosView);
  if (drives.AllReadOnly()) return "all";
  std::string letters;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (drives.IsReadOnly(letter)) letters += std::string(letters.empty() ? "" : " ") + letter;
  }
  return letters;
}

TEST(SettingsSamples, EverySampleHasItsMeaningAndEveryMeaningItsSample) {
  std::vector<Sample> samples = FindSamples();
  for (const Sample& sample : samples) {
    EXPECT_NE(FindMeaning(sample), nullptr)
        << Name(sample) << " has no row in this test's table; add what it means:\n"
        << sample.text;
  }
  for (const Meaning& meaning : Meanings()) {
    bool found = false;
    for (const Sample& sample : samples) {
      found = found || (sample.source == meaning.source && sample.number == meaning.number);
    }
    EXPECT_TRUE(found) << meaning.source << " sample " << meaning.number << " is gone";
  }
}

// A ";" after a value is part of the value: the sample would not mean what
// its comment says.
TEST(SettingsSamples, NoValueCarriesAComment) {
  for (const Sample& sample : FindSamples()) {
    for (const std::string& line : Lines(sample.text)) {
      size_t equals = line.find('=');
      size_t first = line.find_first_not_of(" \t");
      if (equals == std::string::npos || first == std::string::npos || line[first] == ';') {
        continue;
      }
      EXPECT_EQ(line.find(';', equals), std::string::npos) << Name(sample) << ": " << line;
    }
  }
}

TEST(SettingsSamples, EachSampleMeansWhatItsTableRowSays) {
  for (const Sample& sample : FindSamples()) {
    const Meaning* meaning = FindMeaning(sample);
    if (meaning == nullptr) continue;  // reported above
    SCOPED_TRACE(Name(sample));
    testing::TempDir dir;
    dir.WriteFile("QUAYLINK.INI", sample.text);
    std::string path = dir.Path("QUAYLINK.INI");

    std::unique_ptr<Platform> real = CreatePosixPlatform(path);
    testing::PtyPair pty;
    PtyPlatform platform(*real, pty.slave_path());
    ServerState state(platform);
    ReadSettings(state);
    EXPECT_EQ(state.Settings.PortName, meaning->port_name);
    EXPECT_EQ(state.Settings.SpeedText, meaning->speed);
    EXPECT_EQ(state.Settings.DataBitsText, meaning->data_bits);
    EXPECT_EQ(state.Settings.InitialDirectory, meaning->initial_directory);
    EXPECT_EQ(state.PollTimeout, meaning->poll_timeout);
    EXPECT_EQ(state.Protocols, meaning->protocols);
    EXPECT_EQ(EventLogWanted(platform), meaning->event_log);
    EXPECT_EQ(ReadOnlyLetters(platform), meaning->read_only);

    ProfileFile profile = ProfileFile::Load(path);
    EXPECT_EQ(profile.Entries("Devices"), meaning->devices);
    EXPECT_EQ(profile.Entries("Drives"), meaning->drives);
    // The shell starts on a drive that exists: one [Drives] lists, or C: (the
    // directory the server starts in) when it lists none.
    char start_drive =
        static_cast<char>(std::toupper(static_cast<unsigned char>(meaning->initial_directory[0])));
    bool drive_found = meaning->drives.empty() && start_drive == 'C';
    for (const auto& [letter, root] : meaning->drives) {
      drive_found =
          drive_found || (letter.size() == 1 &&
                          std::toupper(static_cast<unsigned char>(letter[0])) == start_drive);
    }
    EXPECT_TRUE(drive_found) << "no drive " << start_drive << ":";

    // The port set-up takes the definition, and it asks for what the sample
    // says.
    try {
      OpenSerialPort(state);
    } catch (const testing::ProcessExit&) {
    }
    EXPECT_EQ(platform.opened_port_name, meaning->port_name);
    EXPECT_TRUE(platform.fatal_messages.empty())
        << "port set-up failed: " << platform.fatal_messages.front() << " for \""
        << state.CommDefinition << "\"";
    CommDefinition definition;
    ASSERT_TRUE(ParseCommDefinition(state.CommDefinition, &definition)) << state.CommDefinition;
    EXPECT_EQ(definition.baud, std::stoul(meaning->speed));
    EXPECT_EQ(definition.parity, meaning->parity);
    EXPECT_EQ(definition.data_bits, std::stoi(meaning->data_bits));
    if (state.PortHandle) state.PortHandle->Close();
  }
}

}  // namespace
}  // namespace quaylink
