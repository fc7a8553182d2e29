// quaylink.exe's own ways under wine: the stop requests of Windows (Ctrl-C on
// the console it was started from, WM_CLOSE, the end of the session), the
// service under wine's service control manager, and --check's report with
// Windows names. Skipped on POSIX.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session_posix.h"
#include "transfer/format.h"

namespace quaylink::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kPrompt = "\rC:\\>";

void Type(PtySession& session, const std::string& line) {
  session.Send(line + "\r");
  EXPECT_EQ(session.ReadUntil(line + "\r\n"), line + "\r\n");
}

long FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Runs a program under wine in the session's prefix, standard output to
// `*output` (when given); its exit status, or -1 when it did not end in time.
int RunWine(const std::vector<std::string>& args, std::string* output = nullptr,
            int timeout_ms = 20000) {
  TempDir scratch;
  std::string out_path = scratch.Path("out.txt");
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(null_fd, 2);
    setsid();
    std::vector<std::string> argv_text{"wine"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = -1;
  bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout_ms);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (output != nullptr) *output = ReadHostFile(out_path);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A second quaylink.exe on the first one's COM2 and settings: it must get the
// port at once and greet; QUIT ends it.
void NextServerStartsOnTheSamePort(PtySession& session) {
  std::string program = WineBuildExe("quaylink.exe");
  std::string drive = session.drive().path();
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    setsid();
    if (chdir(drive.c_str()) != 0) _exit(126);
    execlp("wine", "wine", program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  EXPECT_NE(session.ReadGreeting().find(">"), std::string::npos);
  session.Send("quit\r");
  int status = -1;
  if (!WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 8000)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the next server did not end";
    return;
  }
  // A message box ("Invalid handle") would have kept it from ending.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Each stop request of Windows, at the prompt and in the middle of an
// UPLOAD: the server ends with the status a shell gives the POSIX signal, the
// file holds every byte that arrived, the log says so, and the port is free
// for the next server at once.
TEST(WindowsStopE2e, StopRequestsEndTheServerCleanly) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  struct Case {
    // "ctrl-c" on the console, "close" (WM_CLOSE), "endsession" (logoff),
    // "taskkill" (wine's, which posts WM_CLOSE to the program's windows)
    const char* how;
    bool during_upload;
    int status;
  } cases[] = {
      {"ctrl-c", true, 130}, {"ctrl-c", false, 130},     {"close", true, 143},
      {"close", false, 143}, {"endsession", false, 143}, {"taskkill", false, 143},
  };
  const std::string helper = WineBuildExe("quaylink_stop_helper.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.during_upload ? " during an UPLOAD" : " at the prompt"));
    TempDir scratch;
    const std::string trigger = scratch.Path("stop-now");
    SessionOptions options;
    options.extra_settings = "[General]\nLog=1\n";
    if (std::string(c.how) == "ctrl-c") {
      options.wine_launcher = {helper, "console", WindowsPath(trigger)};
    }
    PtySession session(options);
    EXPECT_NE(session.ReadGreeting(8000).find(">"), std::string::npos);
    const long size = 100000;
    if (c.during_upload) {
      Type(session, "upload");
      EXPECT_EQ(session.ReadUntil("\r\n"), "Waiting for upload\r\n");
      session.Send(transfer::Header("part.bin") + std::string(size, 'u'));
      std::string part = session.drive().Path("part.bin");
      EXPECT_TRUE(WaitFor([&] { return FileSize(part) == size; }, 10000));
    }
    if (std::string(c.how) == "ctrl-c") {
      std::ofstream(trigger).put('\n');
    } else if (std::string(c.how) == "taskkill") {
      EXPECT_EQ(RunWine({"taskkill", "/im", "quaylink.exe"}), 0);
    } else {
      EXPECT_EQ(RunWine({helper, c.how}), 0);
    }
    EXPECT_EQ(session.WaitExit(5000), c.status);
    if (c.during_upload) {
      EXPECT_TRUE(session.drive().ReadFile("part.bin") == std::string(size, 'u'));
    }
    std::string log = session.StandardError();
    EXPECT_NE(log.find("end: stopped by signal " + std::to_string(c.status - 128)),
              std::string::npos)
        << log;
    NextServerStartsOnTheSamePort(session);
  }
}

// Stops and removes the service at the end of a test, whatever happened.
class InstalledService {
 public:
  ~InstalledService() {
    RunWine({"net", "stop", "Quaylink"});
    RunWine({WineBuildExe("quaylink.exe"), "--uninstall-service"});
  }
};

std::vector<std::string> LogEvents(const std::string& path) {
  std::vector<std::string> events;
  std::istringstream in(ReadHostFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    events.push_back(line.size() > 20 ? line.substr(20) : line);  // without the time stamp
  }
  return events;
}

// The service under wine's service control manager: installed for a port,
// started, serving again with a fresh greeting after QUIT, stopped cleanly,
// removed; its log goes to the file Logfile= names.
TEST(WindowsServiceE2e, ServesAgainAfterQuitAndStopsCleanly) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  TempDir scratch;
  const std::string log = scratch.Path("service.log");
  SessionOptions options;
  options.args = {"--install-service", "--device", "COM2"};
  // COM2 is the session's pty; the settings name another port.
  options.settings_text =
      "[Comport]\nPort=7\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}\n"
      "[General]\nLog=1\nLogfile=" +
      WindowsPath(log) + "\n";
  PtySession session(options);
  InstalledService cleanup;
  EXPECT_EQ(session.WaitExit(10000), 0);
  // Started by hand, --service says what it is for and ends.
  EXPECT_EQ(RunWine({WineBuildExe("quaylink.exe"), "--service"}), 1);
  EXPECT_NE(session.StandardOutput().find("Service Quaylink installed: "), std::string::npos)
      << session.StandardOutput();
  EXPECT_NE(session.StandardOutput().find(" --service --device \"COM2\""), std::string::npos);
  ASSERT_EQ(RunWine({"net", "start", "Quaylink"}), 0);
  const std::string greeting = "\f\f\a--- Quaylink,1.3, 1999-01-16 ---\r\n" + kPrompt;
  EXPECT_EQ(session.ReadUntil(kPrompt, 10000), greeting);
  Type(session, "quit");
  EXPECT_EQ(session.ReadUntil("Bye\r\n"), "Bye." + kPrompt + "Bye\r\n");
  EXPECT_EQ(session.ReadUntil(kPrompt), greeting);
  std::string status;
  EXPECT_EQ(RunWine({"sc", "query", "Quaylink"}, &status), 0);
  EXPECT_NE(status.find("RUNNING"), std::string::npos) << status;
  EXPECT_EQ(RunWine({"net", "stop", "Quaylink"}), 0);
  EXPECT_TRUE(WaitFor(
      [&] {
        std::vector<std::string> events = LogEvents(log);
        return !events.empty() && events.back() == "end: stopped by signal 15";
      },
      5000));
  std::vector<std::string> events = LogEvents(log);
  // (Backslashes as they are: the Windows log escapes with "%".)
  const std::string start =
      "start: COM2 (--device), 2400 baud, settings C:\\windows\\QUAYLINK.INI; DOWNLOAD "
      "moves about 40 bytes a second; Polltimeout=0 is the setting for a fast line";
  EXPECT_EQ(events, (std::vector<std::string>{
                        start, "command: quit", "QUIT: the remote user ends the server",
                        "end: status 0", start, "end: stopped by signal 15"}));
  EXPECT_EQ(RunWine({WineBuildExe("quaylink.exe"), "--uninstall-service"}), 0);
  EXPECT_NE(RunWine({"sc", "query", "Quaylink"}), 0);
}

// A service whose port fails shows no message box: the failure goes to the
// log (also with Log=0), and the service tries again every 2 s until it is
// stopped.
TEST(WindowsServiceE2e, FailureGoesToTheLogAndIsTriedAgain) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  TempDir scratch;
  const std::string log = scratch.Path("service.log");
  SessionOptions options;
  options.args = {"--install-service", "--device", "COM9"};  // no such port
  options.extra_settings = "[General]\nLogfile=" + WindowsPath(log) + "\n";
  PtySession session(options);
  InstalledService cleanup;
  EXPECT_EQ(session.WaitExit(10000), 0);
  ASSERT_EQ(RunWine({"net", "start", "Quaylink"}), 0);
  auto started = Clock::now();
  EXPECT_TRUE(WaitFor([&] { return LogEvents(log).size() >= 2; }, 8000));
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
  EXPECT_EQ(RunWine({"net", "stop", "Quaylink"}), 0);
  std::vector<std::string> events = LogEvents(log);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].rfind("end: status 1, Invalid handle: COM9 (--device)", 0), 0u) << events[0];
  EXPECT_EQ(events[1], events[0]);
  // Not at once: the second try comes after the wait.
  EXPECT_GE(waited.count(), 1500);
  EXPECT_EQ(session.ReadFor(100), "");
}

// --check on Windows reports what it does on POSIX, in Windows names: the
// settings file in the Windows directory, the port's device and the line
// settings the driver took, the PC's drives, the read-only ones, and where
// the log goes; a port that fails is the server's message.
TEST(WindowsCheckE2e, ReportsTheSetUpInWindowsNames) {
  if (!UnderWine()) GTEST_SKIP() << "quaylink.exe under wine";
  struct Case {
    std::string port;  // Port=
    int status;
    std::vector<std::string> lines;
    std::string error;
  } cases[] = {
      {"2",
       0,
       {"Settings file: C:\\windows\\QUAYLINK.INI", "[Comport] Port: 2 (port COM2)",
        "[Comport] Speed: 9600 (baud=9600)", "[General] Log: not set, 0 is used (event log off)",
        "[General] Logfile: not set",
        "Event log: off; it would go to standard error (as a service: "
        "C:\\ProgramData\\Quaylink\\quaylink.log)",
        "[General] Protocols: not set, 0 is used (XMODEM, YMODEM and ZMODEM commands off)",
        "[Readonly]: D: read-only", "Device: COM2 is \\\\.\\COM2",
        "Port: opened, definition \"baud=9600 parity=N data=8 stop=1\" taken; the driver holds "
        "9600 baud, 8 data bits, no parity, 1 stop bit",
        "Initial directory: \"C:\\\" found",
        // Wine's list of drives is its mount manager's, which does not see
        // the session's D:.
        "Drive C: C:\\ (exists, writable)", "Result: a server started now would reach its prompt."},
       ""},
      {"9",
       1,
       {"Device: COM9 is \\\\.\\COM9",
        "Result: a server started now would fail with: Invalid handle: \\\\.\\COM9 (COM9): "},
       "Quaylink: Invalid handle: \\\\.\\COM9 (COM9): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Port=" + c.port);
    SessionOptions options;
    options.args = {"--check"};
    options.prepare_drive = [](TempDir& drive) { drive.MakeDirectory("d"); };
    options.settings_text = "[Comport]\nPort=" + c.port +
                            "\nSpeed=9600\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}\n"
                            "D={DRIVE}/d\n[Readonly]\nD=1\n";
    PtySession session(options);
    EXPECT_EQ(session.WaitExit(8000), c.status);
    std::string out;
    for (char ch : session.StandardOutput()) {
      if (ch != '\r') out += ch;
    }
    for (const std::string& line : c.lines) {
      EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << out;
    }
    // (Wine may add a note of its own to standard error.)
    std::string errors = session.StandardError();
    if (c.error.empty()) {
      EXPECT_EQ(errors.find("Quaylink:"), std::string::npos) << errors;
    } else {
      EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    }
    EXPECT_EQ(session.ReadFor(100), "");
  }
}

}  // namespace
}  // namespace quaylink::testing
