// The settings as the program reads them from real settings files, through
// the POSIX platform.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/settings.h"
#include "platform/posix/posix_platform.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

// The settings as the program reads them from a real settings file.
LinkSettings SettingsFrom(const std::string& file_text, int* poll_timeout = nullptr) {
  testing::TempDir dir;
  std::string path;
  if (file_text != "<none>") {
    dir.WriteFile("QUAYLINK.INI", file_text);
    path = dir.Path("QUAYLINK.INI");
  }
  std::unique_ptr<Platform> platform = CreatePosixPlatform(path);
  ServerState state(*platform);
  ReadSettings(state);
  // The poll timeout is kept in the state and not in LinkSettings, so it needs a way out of its
  // own.
  if (poll_timeout) *poll_timeout = state.PollTimeout;
  // Returned by value, since the state, the platform and the directory all end with this function.
  return state.Settings;
}

TEST(ReadSettings, DefaultsWithoutFile) {
  LinkSettings s = SettingsFrom("<none>");
  EXPECT_EQ(s.PortName, "COM2");
  EXPECT_EQ(s.SpeedText, "2400");
  EXPECT_EQ(s.ParityText, "N");
  EXPECT_EQ(s.DataBitsText, "8");
  EXPECT_EQ(s.InitialDirectory, "C:\\");
}

// Each row names the one field it checks through a member pointer. "$960" is 9 * 256 + 6 * 16 =
// 2400. "9600 baud" is refused as a whole at its blank, not cut to 9600. An empty Port does not
// convert and gives the default, while an empty Parity is a valid text and stays empty. Quotes
// around a value are gone before it is converted, and a Port under [General] is not the serial
// port's.
TEST(ReadSettings, Table) {
  struct Case {
    const char* file;
    std::string LinkSettings::*field;
    const char* expected;
  } cases[] = {
      {"[Comport]\nPort=0x3\n", &LinkSettings::PortName, "COM3"},
      {"[Comport]\nSpeed=$960\n", &LinkSettings::SpeedText, "2400"},
      {"[Comport]\nSpeed=0X960\n", &LinkSettings::SpeedText, "2400"},
      {"[Comport]\nSpeed=+9600\n", &LinkSettings::SpeedText, "9600"},
      {"[Comport]\nSpeed=9600 baud\n", &LinkSettings::SpeedText, "2400"},
      {"[Comport]\nSpeed=fast\n", &LinkSettings::SpeedText, "2400"},
      {"[Comport]\nPort=\n", &LinkSettings::PortName, "COM2"},
      {"[Comport]\nParity=\n", &LinkSettings::ParityText, ""},
      {"[Comport]\nParity=E\n", &LinkSettings::ParityText, "E"},
      {"[Comport]\nParity=n xon=on\n", &LinkSettings::ParityText, "n xon=on"},
      {"[General]\nInitialdirectory=\n", &LinkSettings::InitialDirectory, ""},
      {"[General]\nInitialdirectory=D:\\retro\n", &LinkSettings::InitialDirectory, "D:\\retro"},
      {"[Comport]\nPort=-1\n", &LinkSettings::PortName, "COM-1"},
      {"[Comport]\nPort=$FFFFFFFF\n", &LinkSettings::PortName, "COM-1"},
      {"[Comport]\nPort=2147483648\n", &LinkSettings::PortName, "COM2"},
      {"[Comport]\nBits=0x\n", &LinkSettings::DataBitsText, "8"},
      {"[Comport]\nBits=7\n", &LinkSettings::DataBitsText, "7"},
      {"[comport]\r\nport = 5\r\n", &LinkSettings::PortName, "COM5"},
      {"[Comport]\nPort=\"7\"\n", &LinkSettings::PortName, "COM7"},
      {"[General]\nPort=9\n", &LinkSettings::PortName, "COM2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingsFrom(c.file).*c.field, c.expected) << "file: " << c.file;
  }
}

// ReadText sets no limit of its own, so this pins down the cut made by the platform's profile
// reading.
TEST(ReadSettings, ValueCutTo1023Bytes) {
  std::string long_value(5000, 'x');
  EXPECT_EQ(SettingsFrom("[General]\nInitialdirectory=" + long_value + "\n").InitialDirectory,
            std::string(1023, 'x'));
}

TEST(ReadSettings, BinaryJunkGivesDefaults) {
  std::string junk;
  // 7919 is odd, so the low byte runs through all 256 values in every 256 steps, line ends and
  // zero bytes among them. The largest product is about 158 million and fits an int.
  for (int i = 0; i < 20000; ++i) junk.push_back(static_cast<char>((i * 7919) & 0xFF));
  LinkSettings s = SettingsFrom(junk);
  EXPECT_EQ(s.PortName, "COM2");
  EXPECT_EQ(s.SpeedText, "2400");
}

// A wait of 0 is accepted, while a negative number and a text that is no number both end at the
// default of 100.
TEST(ReadSettings, PollTimeout) {
  struct Case {
    const char* file;
    int expected;
  } cases[] = {
      {"", 100},
      {"[Comport]\nPolltimeout=0\n", 0},
      {"[Comport]\nPolltimeout=20\n", 20},
      {"[Comport]\nPolltimeout=-5\n", 100},
      {"[Comport]\nPolltimeout=soon\n", 100},
  };
  for (const Case& c : cases) {
    // ReadSettings never leaves a negative timeout, so -1 would show that nothing was stored.
    int poll_timeout = -1;
    SettingsFrom(c.file, &poll_timeout);
    EXPECT_EQ(poll_timeout, c.expected) << "file: " << c.file;
  }
}
// Random settings files built from section heads, keys, values, quotes,
// blanks, line ends and arbitrary bytes: the settings always read, each text
// within its 1023 bytes, and the drive view they set up always answers.
TEST(ReadSettings, RandomFilesAlwaysRead) {
  // The pieces mix whole and broken section heads, key names, number prefixes and path parts, so
  // that many texts come close to valid settings instead of being refused at the first byte.
  const char* const pieces[] = {"[Comport]",
                                "[General]",
                                "[Drives]",
                                "[comport",
                                "]",
                                "[",
                                "Port",
                                "Speed",
                                "Parity",
                                "Bits",
                                "Initialdirectory",
                                "C",
                                "d",
                                "=",
                                "==",
                                "\"",
                                "'",
                                " ",
                                "\t",
                                ";",
                                "\n",
                                "\r\n",
                                "\r",
                                "0x",
                                "$",
                                "-",
                                "+",
                                "7",
                                "2147483648",
                                "FFFFFFFF",
                                "/",
                                "/tmp",
                                "..",
                                "\\",
                                "c:\\",
                                "*"};
  // The fixed seed gives the same texts on every run, so a failing round can be repeated. Unsigned
  // arithmetic wraps by definition, and the result is taken from the upper bits because the low
  // bits of such a generator repeat after short periods.
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  testing::TempDir dir;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 80; ++i) {
      // About one piece in six is a single arbitrary byte.
      if (next() % 6 == 0) {
        text.push_back(static_cast<char>(next() % 256));
      } else {
        text += pieces[next() % std::size(pieces)];
      }
    }
    // Every tenth text ends with an overlong value, which random pieces would hardly produce. The
    // leading line end makes it a line of its own, and it counts as the parity when the last
    // section head before it is [Comport].
    if (round % 10 == 0) text += "\nParity=" + std::string(3000, 'p') + "\n";
    dir.WriteFile("QUAYLINK.INI", text);
    std::unique_ptr<Platform> platform = CreatePosixPlatform(dir.Path("QUAYLINK.INI"));
    ServerState state(*platform);
    ReadSettings(state);
    const LinkSettings& s = state.Settings;
    // The name is built from "COM" and a converted number, so the prefix must survive any input.
    EXPECT_EQ(s.PortName.substr(0, 3), "COM") << ::testing::PrintToString(text);
    EXPECT_LE(s.ParityText.size(), 1023u);
    EXPECT_LE(s.InitialDirectory.size(), 1023u);
    // The result is not looked at: a random directory may well be refused, and the current
    // directory must have its usual form either way.
    platform->SetCurrentDirectory(s.InitialDirectory);
    std::string current = platform->GetCurrentDirectory();
    // Stops the test here on a shorter text, since taking characters from position 1 of an empty
    // string throws.
    ASSERT_GE(current.size(), 3u) << ::testing::PrintToString(text);
    EXPECT_EQ(current.substr(1, 2), ":\\");
  }
}

}  // namespace
}  // namespace quaylink
