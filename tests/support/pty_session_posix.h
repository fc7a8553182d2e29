// End-to-end fixture: the real quaylink binary on a pseudo-terminal.
//
// The test holds the master side and plays the remote computer. The server
// gets a temporary drive C:, a temporary settings file (COM2 mapped to the
// pty's slave), files for standard output and error, and /dev/null as
// standard input, so a fatal message never
// waits for Enter.
//
// Wine mode: when QUAYLINK_E2E_WINE_EXE names quaylink.exe, each session runs
// `wine quaylink.exe` in the prefix $WINEPREFIX instead of the POSIX binary.
// The settings file goes to C:\windows\QUAYLINK.INI; what [Devices] and
// [Drives] say is done the Windows way, by the prefix's dosdevices links
// (COM2 to the pty slave, D: to a directory); C: is the session's drive, with
// the prefix's windows directory linked into it, so C:\ holds "windows" as on
// a PC. The fatal message box is answered by quaylink_message_box.exe (beside
// quaylink.exe) while WaitExit waits. One session at a time per prefix.
#ifndef QUAYLINK_TESTS_SUPPORT_PTY_SESSION_POSIX_H_
#define QUAYLINK_TESTS_SUPPORT_PTY_SESSION_POSIX_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/server_fixture.h"

namespace quaylink::testing {

// A pseudo-terminal pair in raw mode; the slave stays open on the test side
// too, so the master never sees EIO while the program has it closed.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  // Closes both test-side ends: the device goes away for the program.
  void Hangup();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// What the program's line is, when it takes standard input and output as
// its line (--stdio): the test holds the far end of a socket pair (the
// program's standard input and output both) or of two pipes. The pty is
// there all the same, and is the line of kPty.
enum class LineKind { kPty, kSocketPair, kPipePair };

struct SessionOptions {
  // Lines placed in [Comport] after "Port=2".
  std::string comport;
  // Text appended to the settings file after the sections the fixture writes.
  std::string extra_settings;
  // Program to run: the server by default.
  std::string program;
  // Arguments after the program name; "{DEVICE}" stands for the pty slave.
  std::vector<std::string> args;
  // The line Send() and the reads use; other than kPty, it is the program's
  // standard input and output (which StandardOutput() then does not read).
  LineKind line = LineKind::kPty;
  // The whole settings file instead of the fixture's; "{DEVICE}" and "{DRIVE}"
  // stand for the pty slave and the drive directory.
  std::optional<std::string> settings_text;
  // Leave the settings file out entirely (the program then sees none).
  bool no_settings = false;
  // Called with the drive before the program starts.
  std::function<void(TempDir&)> prepare_drive;
  // Start the program in this drive subdirectory ("" = the drive root).
  std::string start_in;
  // Standard error is a pipe whose reader has gone (instead of a file).
  bool standard_error_unread = false;
  // The program's file-size limit (RLIMIT_FSIZE) in bytes; 0 leaves it.
  long file_size_limit = 0;
  // Under wine: a program and its arguments that start quaylink.exe, which
  // follows them on the command line as a Windows path (the stop helper's
  // "console TRIGGER", which gives it a console).
  std::vector<std::string> wine_launcher;
  // Under wine: the settings file's own [Drives] section, as a Windows user
  // writes it ("[Drives]\nC={DRIVE}\\mapped\n", "{DRIVE}" the drive
  // directory as a Windows path). Every other [Drives] text of the session
  // is done by the prefix's drive links and left out of the file, so that
  // quaylink.exe serves the PC's drives as without the section.
  std::string windows_drives;
};

class PtySession {
 public:
  explicit PtySession(SessionOptions options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  TempDir& drive() { return drive_; }
  TempDir& settings_dir() { return settings_dir_; }
  PtyPair& pty() { return pty_; }
  // The test's end of the line (the pty's master, or the socket), for a
  // relay that stands between the program and a peer.
  int line_end() const { return from_program_; }

  // Writes bytes to the program, as the remote computer typing or sending.
  void Send(std::string_view bytes);
  // Reads until the bytes received and not yet taken contain `text`; takes and
  // returns everything up to and including it. On time-out returns what
  // arrived (the test's comparison then fails with the text shown).
  std::string ReadUntil(std::string_view text, int timeout_ms = 5000);
  // Reads until `count` bytes are there, then takes and returns exactly them.
  std::string ReadBytes(size_t count, int timeout_ms = 5000);
  // Takes everything that arrives within `ms`.
  std::string ReadFor(int ms);
  // A socket pair or pipe line: the test's side ends what it sends (the
  // program reads the end of its input); the program can still write.
  void EndInput();
  // A pipe line: the test stops reading what the program writes (its reader
  // gone); a socket pair: the test closes its end altogether.
  void StopReading();
  // Types `line` and CR, as the remote user; returns what came after the
  // line's echo (from its line end on), up to and including `prompt`.
  std::string Ask(const std::string& line, std::string_view prompt = "\rC:\\>",
                  int timeout_ms = 5000);
  // Reads the start-up bytes: greeting, banner and first prompt.
  std::string ReadGreeting(int timeout_ms = 5000);
  // Waits for the program to end; its exit status, or -1 on time-out.
  int WaitExit(int timeout_ms = 5000);
  bool Running();
  // What the program wrote to standard output (POSIX).
  std::string StandardOutput() const;
  // Sends `signal` to the program.
  void Signal(int signal);
  // The signal that ended the program, once WaitExit has seen it end; 0 when
  // it exited.
  int TerminatingSignal() const { return terminating_signal_; }
  // What the program wrote to standard error.
  std::string StandardError() const;
  // The fixed text of the fatal message the PC's user was shown: POSIX, the
  // text of the standard-error line "Quaylink: <message>[: <cause>]" (the
  // whole standard error when it is not that one line); wine, the first line
  // of the message box.
  std::string FatalMessage() const;
  // What the message said after its fixed text: POSIX, the rest of the line
  // after ": "; wine, the lines below the first.
  std::string FatalCause() const;

 private:
  bool Fill(int timeout_ms);

  TempDir settings_dir_;
  TempDir drive_;
  PtyPair pty_;
  // The test's ends of the line: the pty master, or those of a socket pair
  // or the two pipes.
  int to_program_ = -1;
  int from_program_ = -1;
  int own_ends_[2] = {-1, -1};  // the ends to close, other than the pty's
  void StartUnderWine(std::optional<std::string> settings, const std::string& windows_drives,
                      const std::string& start_dir, const std::vector<std::string>& launcher,
                      const std::vector<std::string>& args);
  void AnswerMessageBox(int timeout_ms);

  pid_t pid_ = -1;
  int exit_status_ = -1;
  int terminating_signal_ = 0;
  std::string pending_;
  bool wine_ = false;
  pid_t box_helper_ = -1;
  std::string box_text_;
};

// True when sessions run quaylink.exe under wine (QUAYLINK_E2E_WINE_EXE).
// Tests use it where Windows legitimately answers differently.
// The session options of a server with the protocols (Protocols=1), the
// event log on and DOWNLOAD's polls without a wait; `more` adds lines to
// its [General] section.
SessionOptions WithProtocols(const std::string& more = "");

bool UnderWine();

// Under wine: a program of the Windows build, beside quaylink.exe
// ("quaylink_stop_helper.exe", "quaylink.exe").
std::string WineBuildExe(const std::string& name);

// A host path as a program under wine names it (drive Z: is the host's root).
std::string WindowsPath(const std::string& path);

// `posix` on POSIX, `windows` under wine: for the date and time columns,
// which follow the PC's regional formats on Windows (en-US under wine:
// M/d/yyyy and h:mm:ss tt) and the fallback formats on POSIX (1/16/99,
// 3:07:08 pm).
std::string PerPlatform(const std::string& posix, const std::string& windows);

// A DIR listing of C:\ without the line of the PC's windows directory, which
// C:\ holds under wine; unchanged on POSIX.
std::string WithoutWindowsDirectory(std::string listing);

// The path of a built program, from the build (QUAYLINK_BINARY etc.).
std::string ServerBinary();
std::string TermBinary();

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_PTY_SESSION_POSIX_H_
