// What the server tells the PC's owner: the command line, --check, the
// event log, and the read-only drives, on the real binary over a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/pty_session_posix.h"
#include "transfer/format.h"

namespace quaylink::testing {
namespace {

// A pty whose slave this test holds under an exclusive lock, as another
// program holding the port would, from before the server starts.
class HeldDevice {
 public:
  // The lock is taken through a descriptor of the test's own. O_NOCTTY keeps the pty from becoming
  // the test's controlling terminal.
  HeldDevice() : fd_(open(pty_.slave_path().c_str(), O_RDWR | O_NOCTTY)) {
    // LOCK_NB turns a lock that is already held into a failed expectation instead of a hang. A
    // failed open shows up here too, because flock refuses the descriptor -1.
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the descriptor gives up its lock, and this body runs before pty_ is destroyed, so the
  // slave is closed before its pair goes.
  ~HeldDevice() { close(fd_); }
  const std::string& path() const { return pty_.slave_path(); }

 private:
  // Must stay declared before fd_: members are built in this order, and fd_ is opened from this
  // pty's path.
  PtyPair pty_;
  int fd_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The line settings of the pty as the far side sees them.
termios LineState(const std::string& path) {
  // Zeroed first, so a path that cannot be opened yields an all-zero state rather than stack
  // contents.
  termios state{};
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the line from
  // becoming the test's controlling terminal.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    tcgetattr(fd, &state);
    close(fd);
  }
  return state;
}

// Compares the four flag words and the output speed. The control characters and the input speed
// are left out, so a change in those does not count.
bool SameLineState(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && cfgetospeed(&a) == cfgetospeed(&b);
}

// `text` with the CR LF line ends of a Windows text file as LF.
std::string TextLines(std::string text) {
  // POSIX output goes back untouched, so a stray CR there still fails the comparison.
  if (!UnderWine()) return text;
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows directly: "a\r\nb\rc" becomes "a\nb\rc". The length test
    // comes before text[i + 1], so a CR at the very end is kept and nothing past the text is read.
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
  }
  return lines;
}

// Runs the binary once for each argument list and expects it to end by itself, with help and
// version on standard output and status 0, or the complaint plus the usage on standard error and
// status 2. In both outcomes the line must stay silent and its settings unchanged.
TEST(CommandLineE2e, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    // Only a beginning: the output is cut to this length before it is compared, so an empty string
    // accepts whatever was printed.
    std::string out_starts;
    // The whole of standard error, so one extra line fails the case, and "" means it must be
    // empty.
    std::string err;
  };
  // Windows also has the options of the service.
  const std::string posix_usage =
      "usage: quaylink [--check] [--device PATH | --stdio [--telnet]] | --help | --version";
  // PerPlatform takes the POSIX text first and the Windows text second. The line end is added
  // after the choice, so both forms share it.
  const std::string usage =
      PerPlatform(posix_usage,
                  posix_usage +
                      " | --install-service [--device PATH] | --uninstall-service | --service "
                      "[--device PATH]") +
      "\n";
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, "quaylink 1.3, 1999-01-16\n", ""},
      {{"-V"}, 0, "quaylink 1.3, 1999-01-16\n", ""},
      {{"-h"}, 0, usage, ""},
      {{"--bogus"}, 2, "", "quaylink: unknown option --bogus\n" + usage},
      {{"--check", "--help"}, 2, "", "quaylink: --help stands alone\n" + usage},
      {{"COM2"}, 2, "", "quaylink: unexpected argument \"COM2\"\n" + usage},
      {{"--device"}, 2, "", "quaylink: --device needs a path\n" + usage},
      {{"--telnet"}, 2, "", "quaylink: --telnet without --stdio\n" + usage},
      {{"--stdio", "--device", "{DEVICE}"},
       2,
       "",
       "quaylink: --device and --stdio together\n" + usage},
      {{"--service", "--check"},
       2,
       "",
       PerPlatform("quaylink: unknown option --service\n",
                   "quaylink: --check with a service option\n") +
           usage},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    options.args = c.args;
    PtySession session(options);
    termios before = LineState(session.pty().slave_path());
    EXPECT_EQ(session.WaitExit(3000), c.status) << c.args[0];
    // Windows writes its text files (standard output and error) with CR LF.
    EXPECT_EQ(TextLines(session.StandardOutput()).substr(0, c.out_starts.size()), c.out_starts)
        << c.args[0];
    EXPECT_EQ(TextLines(session.StandardError()), c.err) << c.args[0];
    // These runs have no business with the port, so not even a greeting may arrive on the pty.
    EXPECT_EQ(session.ReadFor(100), "") << c.args[0];
    EXPECT_TRUE(SameLineState(before, LineState(session.pty().slave_path()))) << c.args[0];
  }
}

// The full report for a set-up that works. The missing directory of D: is reported but does not
// fail the check, since C: can be reached.
TEST(CheckE2e, GoodSetupOpensAndRestoresThePortAndSendsNothing) {
  if (UnderWine()) GTEST_SKIP() << "POSIX names; the Windows report is WindowsCheckE2e's";
  SessionOptions options;
  options.args = {"--check"};
  // Starts with a key, not a section, because it is appended right behind the C= line below: D
  // therefore lands in [Drives]. Text put between the two would move it to another section.
  options.extra_settings = "D={DRIVE}/missing\n[Readonly]\nD=1\n";
  // Port, Parity, Log and Protocols are left out on purpose, as the report has to name the default
  // that is used for each.
  options.settings_text = "[Comport]\nSpeed=9600\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}\n" +
                          options.extra_settings;
  PtySession session(options);
  termios before = LineState(session.pty().slave_path());
  EXPECT_EQ(session.WaitExit(3000), 0) << session.StandardError();
  std::string out = session.StandardOutput();
  const std::string drive = session.drive().path();
  // Each line is looked for by itself, so their order is not checked and further lines in the
  // report do no harm.
  for (const std::string& line : {
           "Settings file: " + session.settings_dir().Path("QUAYLINK.INI") + "\n",
           std::string("[Comport] Port: not set, 2 is used (port COM2)\n"),
           std::string("[Comport] Speed: 9600 (baud=9600)\n"),
           std::string("[Comport] Parity: not set, \"N\" is used (parity=N)\n"),
           std::string("[General] Log: not set, 0 is used (event log off)\n"),
           std::string("[General] Protocols: not set, 0 is used (XMODEM, YMODEM and ZMODEM "
                       "commands off)\n"),
           std::string("[Readonly]: D: read-only\n"),
           "Device: COM2 is " + session.pty().slave_path() + "\n",
           std::string("Port: opened, definition \"baud=9600 parity=N data=8 stop=1\" taken; "
                       "the driver holds 9600 baud, 8 data bits, no parity, 1 stop bit\n"),
           std::string("Initial directory: \"C:\\\" found\n"),
           "Drive C: " + drive + " (exists, writable)\n",
           "Drive D: " + drive + "/missing (does not exist)\n",
           std::string("Result: a server started now would reach its prompt.\n"),
       }) {
    EXPECT_TRUE(Contains(out, line)) << "missing: " << line << "in:\n" << out;
  }
  EXPECT_EQ(session.StandardError(), "");
  EXPECT_EQ(session.ReadFor(100), "");
  // The check really sets the port to 9600 baud, as its "Port: opened" line says, so equal states
  // here show that it put the old settings back.
  EXPECT_TRUE(SameLineState(before, LineState(session.pty().slave_path())));
}

// What the file holds that nothing reads is named, and each [Readonly] value
// is shown as it was read: a safety setting fails closed.
TEST(CheckE2e, NamesWhatItDoesNotReadAndHowEachReadonlyValueWasRead) {
  if (UnderWine()) GTEST_SKIP() << "a window program under wine has no standard output to read";
  SessionOptions options;
  options.args = {"--check"};
  // One sample of each kind: a misspelt key in a known section, an unknown section, a known
  // section repeated in another case, and [Readonly] values that are text, zero, empty and a
  // number with a trailing comment. The comment is not cut off, so "1 ; read-only" is text and not
  // the number 1.
  options.settings_text =
      "[Comport]\nSped=9600\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}\n[Drive]\nD=/\n"
      "[Readonly]\nD=yes\nE=0\nAll=\nF=1 ; read-only\nReadOnly=1\n[drives]\nD=/\n";
  PtySession session(options);
  // Entries that are not read are reported but leave the status at 0.
  EXPECT_EQ(session.WaitExit(3000), 0) << session.StandardError();
  std::string out = session.StandardOutput();
  for (const char* line : {
           "[Comport] Sped: an unknown key, not read\n",
           "[Drive]: an unknown section, not read\n",
           "[Readonly] ReadOnly: an unknown key, not read\n",
           "[drives]: given again, not read (the first [drives] is)\n",
           "[Readonly]: D: F: read-only\n",
           "[Readonly] D: \"yes\", not a number: read-only (only empty or 0 leaves a drive "
           "writable)\n",
           "[Readonly] E: \"0\", the number 0: writable\n",
           "[Readonly] All: \"\", empty: writable\n",
           "[Readonly] F: \"1 ; read-only\", not a number: read-only (only empty or 0 leaves a "
           "drive writable)\n",
       }) {
    EXPECT_TRUE(Contains(out, line)) << "missing: " << line << "in:\n" << out;
  }
  // An unknown key must not make its section count as unknown: [Comport] is reported for Sped
  // alone.
  EXPECT_FALSE(Contains(out, "[Comport]: an unknown")) << out;
}

// Each broken set-up: the check fails with the message the server gives.
TEST(CheckE2e, BrokenSetupsFailWithTheServersMessage) {
  if (UnderWine()) GTEST_SKIP() << "POSIX names; the Windows report is WindowsCheckE2e's";
  // Stays empty, so a path in it is sure to name no existing device.
  TempDir scratch;
  // Declared outside the loop, so the lock is held while every session below runs.
  HeldDevice held;
  struct Case {
    std::string name;
    std::string settings;
    // The two inline comments differ here. A speed that is not a number falls back to 2400 and the
    // check passes with 0, while the parity text is passed on as it stands, so its ";" makes
    // BuildCommDCB fail with status 1.
    int status;
    std::string report_line;  // in the report; "{DEVICE}", "{SETTINGS}" stand in
    std::string message;      // the server's message on standard error, "" for none
  } cases[] = {
      {"missing device", "[Devices]\nCOM2=" + scratch.Path("ttyUSB7") + "\n", 1,
       "Port: Invalid handle: " + scratch.Path("ttyUSB7") + " (COM2): No such file or directory\n",
       "Invalid handle: " + scratch.Path("ttyUSB7") + " (COM2): No such file or directory"},
      {"busy device", "[Devices]\nCOM2=" + held.path() + "\n", 1,
       "Port: Invalid handle: " + held.path() + " (COM2): held by another program\n",
       "Invalid handle: " + held.path() + " (COM2): held by another program"},
      {"inline comment", "[Comport]\nSpeed=115200 ; bits\n[Devices]\nCOM2={DEVICE}\n", 0,
       "[Comport] Speed: \"115200 ; bits\" is not a number, 2400 is used (baud=2400)\n", ""},
      {"inline comment in the parity", "[Comport]\nParity=N ; none\n[Devices]\nCOM2={DEVICE}\n", 1,
       "[Comport] Parity: \"N ; none\" (parity=N ; none)\n",
       "BuildCommDCB failed: \";\" (from Parity=N ; none in {SETTINGS})"},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    options.args = {"--check"};
    options.settings_text = c.settings;
    PtySession session(options);
    // The pty and the settings directory belong to the session, so their paths can be filled in
    // only after it is built, once per case.
    auto fill = [&session](std::string text) {
      for (auto [key, value] :
           {std::pair<std::string, std::string>{"{DEVICE}", session.pty().slave_path()},
            {"{SETTINGS}", session.settings_dir().Path("QUAYLINK.INI")}}) {
        // Searches from the start again after each replacement until the key is gone. A value that
        // contained its own key would keep this loop running for ever.
        for (size_t at; (at = text.find(key)) != std::string::npos;)
          text.replace(at, key.size(), value);
      }
      return text;
    };
    EXPECT_EQ(session.WaitExit(3000), c.status) << c.name;
    std::string out = session.StandardOutput();
    EXPECT_TRUE(Contains(out, fill(c.report_line))) << c.name << ":\n" << out;
    if (c.message.empty()) {
      EXPECT_EQ(session.StandardError(), "") << c.name;
    } else {
      // The same message is expected twice: on standard error behind "Quaylink: ", and in the
      // report behind "would fail with: ".
      EXPECT_EQ(session.StandardError(), "Quaylink: " + fill(c.message) + "\n") << c.name;
      EXPECT_TRUE(Contains(out, "would fail with: " + fill(c.message) + "\n")) << c.name;
    }
    // A failed check, too, sends nothing to the far side.
    EXPECT_EQ(session.ReadFor(100), "") << c.name;
  }
}

// What the check warns of, and a set-up whose drives all cannot be reached:
// the server would start, the check fails with the reason.
TEST(CheckE2e, WarnsOfUnsafeAndSlowSetupsAndFailsWithoutAReachableDrive) {
  if (UnderWine()) GTEST_SKIP() << "a window program under wine has no standard output to read";
  // The warning for an unset Polltimeout. The rate follows that setting: the case with 200 expects
  // about 20 bytes a second, and those with 0 and 49 expect no such warning.
  const std::string slow =
      "Warning: DOWNLOAD moves about 40 bytes a second; Polltimeout=0 is the setting for a fast "
      "line\n";
  const std::string as_root =
      "Warning: the server runs as root and C: can be written: the remote user changes files "
      "there as root\n";
  // The server runs as the user who runs the tests, so the root warning can be expected only when
  // that user is root.
  const bool root = geteuid() == 0;
  struct Case {
    std::string name;
    std::optional<std::string> settings;  // none: no settings file at all
    // Without a settings file COM2 is the machine's own /dev/ttyS1, which may or may not exist, so
    // neither the status nor standard error can be foretold.
    int status;                           // -1: whatever the machine's COM2 gives
    // Where the root warning does not apply, a case puts in a line that the report holds anyway,
    // which keeps one list for both kinds of user.
    std::vector<std::string> present;     // lines; "{DEVICE}", "{DRIVE}" stand in
    // Searched for as they stand: fill is not applied to these, so a "{DRIVE}" here would not be
    // replaced.
    std::vector<std::string> absent;      // texts
    std::string message;                  // on standard error, "" for none
  } cases[] = {
      {"no settings file: C: is the start directory",
       std::nullopt,
       -1,
       {"Settings file: none found, every setting has its default\n", slow,
        "Drive C: {DRIVE} (exists, writable)\n", "Initial directory: \"C:\\\" found\n",
        root ? as_root : "Result: "},
       {"shows the host root"},
       ""},
      {"the only drive is missing",
       "[Comport]\nPolltimeout=0\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}/missing\n",
       1,
       {"Drive C: {DRIVE}/missing (does not exist)\n",
        "Initial directory: \"C:\\\" not found; the server starts in C:\\, where nothing can be "
        "reached ({DRIVE}/missing does not exist)\n",
        "Result: a server started now would reach its prompt but serve no file: no drive's "
        "directory can be reached: C: {DRIVE}/missing does not exist\n"},
       {"Warning"},
       "no drive's directory can be reached: C: {DRIVE}/missing does not exist"},
      {"the host root, read-only; the protocol commands on",
       "[Comport]\nPolltimeout=49\n[General]\nProtocols=1\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC="
       "/\n[Readonly]\nAll=1\n",
       0,
       {"Warning: C: shows the host root /: the remote user reaches every file of this "
        "machine\n",
        "[General] Protocols: 1 (XMODEM, YMODEM and ZMODEM commands on)\n"},
       {"runs as root", "DOWNLOAD moves"},
       ""},
      {"a slow poll on a fast line",
       "[Comport]\nSpeed=115200\nPolltimeout=200\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}\n",
       0,
       {"Warning: DOWNLOAD moves about 20 bytes a second; Polltimeout=0 is the setting for a "
        "fast line\n",
        root ? as_root : "Result: a server started now would reach its prompt.\n"},
       {"shows the host root"},
       ""},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    options.args = {"--check"};
    options.settings_text = c.settings;
    // An absent value asks for no file at all, which is not the same as an empty settings file.
    options.no_settings = !c.settings;
    PtySession session(options);
    auto fill = [&session](std::string text) {
      for (auto [key, value] :
           {std::pair<std::string, std::string>{"{DEVICE}", session.pty().slave_path()},
            {"{DRIVE}", session.drive().path()}}) {
        for (size_t at; (at = text.find(key)) != std::string::npos;)
          text.replace(at, key.size(), value);
      }
      return text;
    };
    // Waited for before the output is read, so the report is complete by then.
    int status = session.WaitExit(3000);
    if (c.status >= 0) {
      EXPECT_EQ(status, c.status) << c.name;
    }
    std::string out = session.StandardOutput();
    for (const std::string& line : c.present) {
      EXPECT_TRUE(Contains(out, fill(line))) << c.name << ": missing " << fill(line) << "in:\n"
                                             << out;
    }
    for (const std::string& text : c.absent) {
      EXPECT_FALSE(Contains(out, text)) << c.name << ": " << text << " in:\n" << out;
    }
    if (!c.message.empty()) {
      // Standard error is compared whole when a message is expected and must be empty when the
      // status is 0. The case with status -1 takes neither branch.
      EXPECT_EQ(session.StandardError(), "Quaylink: " + fill(c.message) + "\n") << c.name;
    } else if (c.status == 0) {
      EXPECT_EQ(session.StandardError(), "") << c.name;
    }
  }
}

// An ordinary start, without --check, gives these failures on standard error and ends with status
// 1.
TEST(FatalE2e, BusyDeviceAndNoSettingsFileAreNamed) {
  if (UnderWine()) GTEST_SKIP() << "device locks and the settings lookup are the POSIX ones";
  {
    // In a scope of its own, so the lock and the first server are gone before the second start.
    HeldDevice held;
    SessionOptions options;
    options.settings_text = "[Devices]\nCOM2=" + held.path() + "\n";
    PtySession session(options);
    EXPECT_EQ(session.WaitExit(3000), 1);
    EXPECT_EQ(session.StandardError(),
              "Quaylink: Invalid handle: " + held.path() + " (COM2): held by another program\n");
  }
  // A settings file on this machine would be found and used in place of the defaults. The first
  // half has already run here, so the skip leaves out just the second start.
  if (access("/etc/QUAYLINK.INI", F_OK) == 0) GTEST_SKIP() << "this machine has a settings file";
  SessionOptions options;
  options.no_settings = true;
  PtySession session(options);
  EXPECT_EQ(session.WaitExit(3000), 1);
  std::string error = session.StandardError();
  // Compares the 38 characters up to and including the opening parenthesis. The cause further on
  // is in the system's words and may differ between machines.
  EXPECT_EQ(error.substr(0, 38), "Quaylink: Invalid handle: /dev/ttyS1 (");
  EXPECT_TRUE(Contains(error, "; no settings file found, defaults apply\n")) << error;
}

// The log lines of a short session, time-stamped; under the journal without.
// On Windows the same lines, with the port's and the settings file's Windows
// names.
TEST(EventLogE2e, ShortSession) {
  for (bool journal : {false, true}) {
    // Set only while the session is built, for the server to inherit, and removed right afterwards
    // so that later sessions do not see it.
    if (journal) setenv("JOURNAL_STREAM", "8:12345", 1);
    SessionOptions options;
    options.extra_settings = "[General]\nLog=1\n";
    // a.txt can be erased only once, so the second ERASE has to fail. The text of b.txt is the
    // marker that is looked for in the log at the end.
    options.prepare_drive = [](TempDir& drive) {
      drive.WriteFile("a.txt", "gone");
      drive.WriteFile("b.txt", "secret content");
    };
    PtySession session(options);
    if (journal) unsetenv("JOURNAL_STREAM");
    session.ReadGreeting();
    session.Ask("erase a.txt");
    // Capitals, a double blank and a trailing blank show what the log keeps: the command line
    // appears as "erase  a.txt", lower-cased and without the last blank, and the result line as
    // "ERASE a.txt".
    session.Ask("ERASE  a.txt ");
    session.Ask("copy b.txt c.txt");
    session.Ask("rename c.txt");
    session.Ask("chdev c");
    session.Ask("chdir \\");
    session.Send("upload\r");
    session.ReadUntil("Waiting for upload\r\n");
    // The name carries a directory, yet the log is to say u.txt: only the last part of the name is
    // used. "hello" gives the 5 bytes.
    session.Send(transfer::Header("docs/u.txt") + "hello" + transfer::FileEnd());
    session.ReadUntil("\rC:\\>");
    // One run ends with HALT and the other with QUIT, so the log lines of both are covered.
    const std::string end = journal ? "halt" : "quit";
    session.Ask(end, "Bye\r\n");
    EXPECT_EQ(session.WaitExit(), 0);
    // Each command gives two lines, the line as received and its result. On POSIX a backslash is
    // logged doubled, on Windows single, hence the PerPlatform calls around CHDIR.
    std::string expected =
        "start: " +
        PerPlatform(session.pty().slave_path() + " (COM2), 2400 baud, settings " +
                        session.settings_dir().Path("QUAYLINK.INI"),
                    // The Windows log keeps backslashes as they are.
                    "\\\\.\\COM2 (COM2), 2400 baud, settings "
                    "C:\\windows\\QUAYLINK.INI") +
        "; DOWNLOAD moves about 40 bytes a second; Polltimeout=0 is the setting for a fast "
        "line\n"
        "command: erase a.txt\n"
        "ERASE a.txt: erased\n"
        "command: erase  a.txt\n"
        "ERASE a.txt: failed\n"
        "command: copy b.txt c.txt\n"
        "COPY b.txt c.txt: copied\n"
        "command: rename c.txt\n"
        "RENAME c.txt: failed\n"
        "command: chdev c\n"
        "CHDEV c: changed\n"
        "command: chdir " +
        PerPlatform("\\\\", "\\") +
        "\n"
        "CHDIR " +
        PerPlatform("\\\\", "\\") +
        ": changed\n"
        "command: upload\n"
        "UPLOAD u.txt: 5 bytes stored, file kept\n"
        "command: " +
        end + "\n" + (journal ? "HALT" : "QUIT") +
        ": the remote user ends the server\n"
        "end: status 0\n";
    std::string log = TextLines(session.StandardError());
    if (!journal) {
      // The multiline flag lets ^ match at each line start instead of only at the start of the
      // log.
      const std::regex stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ", std::regex::multiline);
      // Eight commands with two lines each, plus the start and end lines, make 18, so every line
      // must carry its stamp. A command added above raises this by two.
      EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), stamp),
                              std::sregex_iterator()),
                18)
          << log;
      log = std::regex_replace(log, stamp, "");
    }
    // With the stamps removed, both runs compare with the same text. The journal log is compared
    // as it came, so a stamp in it would fail here.
    EXPECT_EQ(log, expected) << (journal ? "journal" : "stamped");
    EXPECT_FALSE(Contains(session.StandardError(), "secret")) << "no file contents";
  }
}

// An UPLOAD that ends before its file end (a stop signal, the line gone)
// is logged as partial, with what the file holds; one cancelled by an empty
// frame is logged as such, not as a file that could not be created.
TEST(EventLogE2e, UploadsCutOffOrCancelledSaySo) {
  if (UnderWine()) GTEST_SKIP() << "a window program under wine writes no standard error";
  struct Case {
    // Names the case and also picks the ending below: "cancelled" quits normally, "hang-up" drops
    // the line, and any other name sends SIGTERM, which is the signal 15 of the log text.
    const char* what;
    // The first two frames lack the file end, so the server is still waiting for data when it is
    // cut off.
    std::string frame;
    std::string log;
  } cases[] = {
      {"stop signal", transfer::Header("u.txt") + "hello",
       "UPLOAD u.txt: 5 bytes stored, file kept, partial (cut off: signal 15)\n"},
      {"hang-up", transfer::Header("u.txt") + "hello",
       "UPLOAD u.txt: 5 bytes stored, file kept, partial (cut off: ReadFile failed)\n"},
      {"cancelled", transfer::Header("") + transfer::FileEnd(),
       "UPLOAD: nothing stored (an empty frame: the UPLOAD was cancelled)\n"},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    options.extra_settings = "[General]\nLog=1\n";
    PtySession session(options);
    session.ReadGreeting();
    session.Send("upload\r");
    session.ReadUntil("Waiting for upload\r\n");
    session.Send(c.frame);
    // The std::string makes this a comparison of characters; two plain char pointers would be
    // compared by address.
    if (c.what == std::string("cancelled")) {
      session.ReadUntil("\rC:\\>");
      session.Ask("quit", "Bye\r\n");
      EXPECT_EQ(session.WaitExit(), 0);
    } else {
      // XOFF and XON from the server show that it is taking the frame. The silence after them
      // gives it time to read all five bytes, so the cut comes after the data and not in the
      // middle.
      session.ReadUntil("\x13\x11");
      EXPECT_EQ(session.ReadFor(300), "");  // the data have been read
      if (c.what == std::string("hang-up")) {
        session.pty().Hangup();
      } else {
        session.Signal(SIGTERM);
      }
      session.WaitExit();
      // What had arrived before the cut stays on the disk.
      EXPECT_EQ(session.drive().ReadFile("u.txt"), "hello") << c.what;
    }
    EXPECT_TRUE(Contains(session.StandardError(), c.log)) << c.what << session.StandardError();
  }
}

// A log nobody reads any more (the journal gone, a pipe's reader ended) costs
// the log lines, not the server: UPLOAD still stores its file, QUIT ends with 0.
TEST(EventLogE2e, UnreadLogDoesNotEndTheServer) {
  if (UnderWine()) GTEST_SKIP() << "a pipe whose reader has gone is the POSIX session's";
  SessionOptions options;
  options.extra_settings = "[General]\nLog=1\n";
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. With Log=1
  // the server has such lines to write throughout the session.
  options.standard_error_unread = true;
  PtySession session(options);
  EXPECT_NE(session.ReadGreeting().find(">"), std::string::npos);
  session.Send("upload\r");
  session.ReadUntil("Waiting for upload\r\n");
  session.Send(transfer::Header("u.txt") + "hello" + transfer::FileEnd());
  session.ReadUntil("\rC:\\>");
  session.Ask("quit", "Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
  EXPECT_EQ(session.drive().ReadFile("u.txt"), "hello");
}

// Every changing command against the read-only drive C:, from C: and from
// the writable D:; the disk of C: is unchanged afterwards, and D: still
// takes what is copied there.
TEST(ReadOnlyE2e, EveryChangingCommandIsRefusedAndTheDiskStaysAsItWas) {
  // Serves as D:. Declared before the session, so it is still there when its files are checked at
  // the end.
  TempDir writable;
  SessionOptions options;
  // Begins with a key, as it continues the [Drives] section of the default settings; [Readonly]
  // has to come after it.
  options.extra_settings = "D=" + writable.path() + "\n[Readonly]\nC=1\n";
  options.prepare_drive = [](TempDir& drive) {
    drive.WriteFile("a.txt", "alpha");
    drive.MakeDirectory("sub");
    drive.WriteFile("sub/b.txt", "beta");
  };
  PtySession session(options);
  // The drive exists only once the session is built, so the snapshot is taken here, before the
  // first command is sent.
  const auto before = session.drive().Contents();
  session.ReadGreeting();
  const std::string c = "\rC:\\>";
  // Windows keeps the letter as CHDEV named it (the line is lower-cased).
  const std::string d = PerPlatform("\rD:\\>", "\rd:\\>");
  const std::string back_on_c = PerPlatform("\rC:\\>", "\rc:\\>");
  // The order of the cases matters. Copying a.txt to D: supplies the file that the later refused
  // RENAME and COPY from D: name, and b.txt has to be copied to D: before it can be renamed to
  // b2.txt.
  struct Case {
    std::string line;
    // What stands between the echoed line and the next prompt; a command that succeeds prints
    // nothing. A missing source is reported as "No input file." even when the target is on the
    // read-only drive.
    std::string answer;
    std::string prompt;
  } cases[] = {
      {"erase a.txt", "Erase failed.\r\n", c},
      {"delete c:\\a.txt", "Delete failed.\r\n", c},
      {"erase \\sub\\b.txt", "Erase failed.\r\n", c},
      {"delete sub/b.txt", "Delete failed.\r\n", c},
      {"rename a.txt z.txt", "Rename failed.\r\n", c},
      {"rename a.txt d:\\a.txt", "Rename failed.\r\n", c},  // moving off C: changes C:
      {"copy a.txt z.txt", "Copy failed.\r\n", c},
      {"copy a.txt sub\\b.txt", "Copy failed.\r\n", c},
      {"copy d:x.txt a.txt", "No input file.\r\n", c},
      {"copy a.txt d:\\a.txt", "", c},  // reading C: goes on
      {"chdev d", "", d},
      {"erase c:a.txt", "Erase failed.\r\n", d},
      {"rename c:\\a.txt c:\\y.txt", "Rename failed.\r\n", d},
      {"rename a.txt c:\\a2.txt", "Rename failed.\r\n", d},  // onto C:
      {"copy a.txt c:\\sub\\a.txt", "Copy failed.\r\n", d},
      {"copy c:\\sub\\b.txt b.txt", "", d},
      {"rename b.txt b2.txt", "", d},
      {"chdev c", "", back_on_c},
  };
  for (const Case& k : cases) {
    // The whole answer is compared, so additional output fails the case as well as a wrong
    // message.
    EXPECT_EQ(session.Ask(k.line, k.prompt), "\r\n" + k.answer + k.prompt) << k.line;
  }
  session.Send("upload\r");
  EXPECT_EQ(session.ReadUntil("\r\n"), "upload\r\n");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Waiting for upload\r\n");
  session.Send(transfer::Header("new.txt") + "stored nowhere" + transfer::FileEnd());
  // The refused upload still reads its frame to the end before it answers. Otherwise the file's
  // bytes would be left on the line and be taken for commands. The prompt has the form left by the
  // last "chdev c".
  EXPECT_EQ(session.ReadUntil(back_on_c), "\x13\x11\x13\x11Upload failed.\r\n" + back_on_c);
  session.Send("upload\r");
  session.ReadUntil("Waiting for upload\r\n");
  // The first upload tried to create a file; this one tries to overwrite an existing one.
  session.Send(transfer::Header("a.txt") + "over" + transfer::FileEnd());
  EXPECT_EQ(session.ReadUntil(back_on_c), "\x13\x11\x13\x11Upload failed.\r\n" + back_on_c);
  session.Ask("quit", "Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);

  // Taken after the server has ended, so a late write would be seen too.
  auto after = session.drive().Contents();
  // Removed from both snapshots; where there is no such entry, erase does nothing.
  after.erase("windows");  // the PC's windows directory under wine
  auto expected = before;
  expected.erase("windows");
  EXPECT_EQ(after, expected);
  // Shows that the copy from C: arrived whole and that the refused RENAME onto C: did not take the
  // source away.
  EXPECT_EQ(writable.ReadFile("a.txt"), "alpha");
  EXPECT_EQ(writable.ReadFile("b2.txt"), "beta");
  // The RENAME on D: moved the file and did not leave a second copy under the old name.
  EXPECT_FALSE(writable.Exists("b.txt"));
}

}  // namespace
}  // namespace quaylink::testing
