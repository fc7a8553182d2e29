/*
 * Runs a program, natively or under wine, on a pseudo-terminal, a socket pair or two pipes, and
 * lets the test play the peer. The PtySession constructor builds the settings text and the drive,
 * then forks; in wine mode the settings first become links in the prefix. Received bytes collect
 * in pending_ through Fill, and the read methods take their share from its front, so what one read
 * leaves belongs to the next. Running reaps the child and records how it ended; WaitExit polls it
 * and also collects the wine message box text, so the exit status and the wine fatal message are
 * there only after it. The destructor kills what still runs before the member directories go.
 */
#include "tests/support/pty_session_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

namespace quaylink::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll() takes a negative time-out as "wait for ever". The cast drops
// fractions, so a deadline 0.4 ms away already counts as reached.
int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Wine mode: the quaylink.exe to run, its prefix and the message-box helper.
std::string WineExe() {
  // An unset variable gives "", which is how UnderWine tells that the session is a POSIX one.
  const char* exe = std::getenv("QUAYLINK_E2E_WINE_EXE");
  return exe ? exe : "";
}

std::filesystem::path WinePrefix() {
  const char* prefix = std::getenv("WINEPREFIX");
  // An empty WINEPREFIX counts as unset and falls through to .wine in the home directory.
  if (prefix && *prefix) return prefix;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".wine";
}

std::string BoxHelperExe() {
  return (std::filesystem::path(WineExe()).parent_path() / "quaylink_message_box.exe").string();
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, so a byte above 127 has to pass through unsigned
  // char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  // '\r' is in the set so that settings text with CR LF line ends parses like text with plain
  // newlines.
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// The key=value lines of `section` (names without regard to case), in order.
std::vector<std::pair<std::string, std::string>> SectionEntries(const std::string& text,
                                                                const std::string& section) {
  // `section` must come in lower case, since only the header found in the text is lowered. Keys
  // are lowered too, while values keep their case because they are host paths:
  // "[Devices]\nCOM2=/dev/pts/5" gives {"com2", "/dev/pts/5"} for "devices". A repeated key yields
  // two entries, and the link made for the later one replaces the earlier.
  std::vector<std::pair<std::string, std::string>> entries;
  bool inside = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(at, end - at));
    // For a last line without a newline this steps one past the size, which ends the loop.
    at = end + 1;
    if (!line.empty() && line.front() == '[') {
      size_t close = line.find(']');
      // A header that lacks its ']' matches nothing, but it still ends the section before it.
      inside = close != std::string::npos && Lower(Trim(line.substr(1, close - 1))) == section;
      continue;
    }
    // Splits at the first '=', so a value may itself contain one.
    size_t equals = line.find('=');
    if (inside && equals != std::string::npos) {
      entries.emplace_back(Lower(Trim(line.substr(0, equals))), Trim(line.substr(equals + 1)));
    }
  }
  return entries;
}

// `text` without the lines of `section` (its header up to the next one).
std::string WithoutSection(const std::string& text, const std::string& section) {
  // Lines are copied byte for byte, newline included; the trimmed copy serves only to recognise
  // headers. With "drives", "[A]\nx=1\n[Drives]\nC=/d\n[B]\n" becomes "[A]\nx=1\n[B]\n". Here too
  // `section` must be in lower case.
  std::string kept;
  bool inside = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    at = end;
    std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      size_t close = trimmed.find(']');
      inside = close != std::string::npos && Lower(Trim(trimmed.substr(1, close - 1))) == section;
    }
    if (!inside) kept += line;
  }
  return kept;
}

void Relink(const std::filesystem::path& link, const std::string& target) {
  // create_symlink fails on a name that exists, so the old link goes first; remove() takes away
  // the link itself, not what it points to. An error from the removal is overwritten by the result
  // of the creation, so a link that was not there before is no failure.
  std::error_code ec;
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(target, link, ec);
  if (ec) ADD_FAILURE() << "cannot link " << link << " to " << target << ": " << ec.message();
}

// Drive letters and COM ports that a session may have mapped in the prefix.
bool SessionDevice(const std::string& name) {
  // z: has to stay, because WindowsPath names host files through it.
  if (name.size() == 2 && name[1] == ':') return name != "z:";
  // Names are compared in lower case, and at least one digit must follow "com": "com2" and "com10"
  // match, while "com" and "com1" do not.
  if (name.size() < 4 || name.compare(0, 3, "com") != 0 || name == "com1") return false;
  return name.find_first_not_of("0123456789", 3) == std::string::npos;
}

}  // namespace

SessionOptions WithProtocols(const std::string& more) {
  SessionOptions options;
  options.comport = "Polltimeout=0\n";
  // `more` follows directly under [General], so plain key lines land there; it may also open
  // sections of its own after them.
  options.extra_settings = "[General]\nProtocols=1\nLog=1\n" + more;
  return options;
}

bool UnderWine() {
  return !WineExe().empty();
}

std::string WineBuildExe(const std::string& name) {
  return (std::filesystem::path(WineExe()).parent_path() / name).string();
}

std::string WindowsPath(const std::string& path) {
  // Expects an absolute host path: "/tmp/a" becomes "Z:\\tmp\\a" as a C++ literal, with single
  // backslashes in the result.
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

std::string PerPlatform(const std::string& posix, const std::string& windows) {
  return UnderWine() ? windows : posix;
}

std::string WithoutWindowsDirectory(std::string listing) {
  if (!UnderWine()) return listing;
  // The name is padded to 24 characters (7 + 17), so a longer name that merely begins with
  // "windows" is not taken for the directory.
  const std::string name = "windows" + std::string(17, ' ');
  for (size_t at = 0; at < listing.size();) {
    size_t end = listing.find("\r\n", at);
    if (end == std::string::npos) break;
    size_t start = at;
    // Two form feeds can stand before the entry on the same line; they belong to the listing, so
    // the erase below starts after them.
    if (listing.compare(at, 2, "\f\f") == 0) start += 2;
    if (listing.compare(start, name.size(), name) == 0) {
      listing.erase(start, end + 2 - start);
      return listing;
    }
    at = end + 2;
  }
  return listing;
}

std::string ServerBinary() {
  // The environment is asked at run time and wins over the path compiled in; an empty variable
  // counts as unset.
  const char* from_env = std::getenv("QUAYLINK_BINARY");
  return from_env && *from_env ? from_env : QUAYLINK_BINARY;
}

std::string TermBinary() {
  const char* from_env = std::getenv("QUAYLINK_TERM_BINARY");
  return from_env && *from_env ? from_env : QUAYLINK_TERM_BINARY;
}

PtyPair::PtyPair() {
  // O_NOCTTY keeps the pty from becoming the test process's controlling terminal. O_CLOEXEC keeps
  // the test's ends out of the started program, which would otherwise hold the device open after
  // Hangup.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  // Copied at once, since ptsname returns a buffer that a later call may overwrite.
  slave_path_ = ptsname(master_);
  slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (slave_ >= 0 && tcgetattr(slave_, &raw) == 0) {
    // Raw mode turns off the terminal's own echo and its CR and newline translation, so the bytes
    // a test compares are those the program wrote.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
  }
}

PtyPair::~PtyPair() {
  Hangup();
}

void PtyPair::Hangup() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  // With both at -1, the destructor's call after an explicit Hangup closes nothing a second time.
  master_ = slave_ = -1;
}

PtySession::PtySession(SessionOptions options) {
  std::optional<std::string> settings;
  if (options.settings_text) {
    std::string text = *options.settings_text;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{DEVICE}", pty_.slave_path()},
                              {"{DRIVE}", drive_.path()}}) {
      for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    }
    settings = text;
  } else if (!options.no_settings) {
    // extra_settings comes right after the [Drives] entry, so keys in it that have no header of
    // their own would fall into [Drives].
    settings = "[Comport]\nPort=2\n" + options.comport + "\n[Devices]\nCOM2=" + pty_.slave_path() +
               "\n[Drives]\nC=" + drive_.path() + "\n" + options.extra_settings;
  }
  // Runs before the fork, so the program finds the files already in place.
  if (options.prepare_drive) options.prepare_drive(drive_);
  std::string start_dir = drive_.Path(options.start_in);
  if (!options.start_in.empty()) drive_.MakeDirectory(options.start_in);
  // The default for both directions is the pty; the other line kinds replace these below.
  to_program_ = from_program_ = pty_.master();
  // A program named in the options runs directly even in wine mode; only the default server goes
  // through wine.
  if (options.program.empty() && UnderWine()) {
    StartUnderWine(settings, options.windows_drives, start_dir, options.wine_launcher,
                   options.args);
    return;
  }
  // With no_settings nothing is written, and the directory that becomes XDG_CONFIG_HOME holds no
  // settings file.
  if (settings) settings_dir_.WriteFile("QUAYLINK.INI", *settings);
  std::string program = options.program.empty() ? ServerBinary() : options.program;
  std::vector<std::string> argv_text{program};
  for (const std::string& arg : options.args) {
    argv_text.push_back(arg == "{DEVICE}" ? pty_.slave_path() : arg);
  }
  // The program's standard input and output: /dev/null and a file, or the
  // line.
  int program_in = -1;
  // -1 in these two means the child takes /dev/null as input and stdout.txt as output.
  int program_out = -1;
  if (options.line == LineKind::kSocketPair) {
    int ends[2];
    // Close-on-exec matters for the test's end: if the program inherited it, it would hold its own
    // peer open and never see the end of its input. The child's dup2 copies on 0 and 1 do not
    // carry the flag, so they survive exec.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      ADD_FAILURE() << "socketpair";
    // One descriptor serves both directions and own_ends_[1] stays -1, which is how EndInput and
    // StopReading tell a socket pair from two pipes.
    to_program_ = from_program_ = own_ends_[0] = ends[0];
    program_in = program_out = ends[1];
  } else if (options.line == LineKind::kPipePair) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
    // `in` and `out` are named from the program's side: the test writes into in[1] and reads from
    // out[0].
    to_program_ = own_ends_[0] = in[1];
    from_program_ = own_ends_[1] = out[0];
    program_in = in[0];
    program_out = out[1];
  }
  std::string stderr_path = settings_dir_.Path("stderr.txt");
  std::string stdout_path = settings_dir_.Path("stdout.txt");
  std::string config_home = settings_dir_.path();

  long file_size_limit = options.file_size_limit;
  int unread[2] = {-1, -1};
  // The reader is closed before the fork, so no process holds it and the program's writes to
  // standard error fail. If pipe() itself fails, unread[1] stays -1 and standard error goes to the
  // file.
  if (options.standard_error_unread && pipe(unread) == 0) close(unread[0]);
  pid_ = fork();
  if (pid_ == 0) {
    // A session of its own detaches the program from the test runner's terminal and the signals
    // that come from it.
    setsid();
    int null_fd = open("/dev/null", O_RDWR);
    int out_fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd =
        unread[1] >= 0 ? unread[1] : open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(program_in >= 0 ? program_in : null_fd, 0);
    dup2(program_out >= 0 ? program_out : out_fd, 1);
    dup2(err_fd, 2);
    // Failures in the child show up as exit codes from WaitExit: 126 when the directory or the
    // limit cannot be set, 127 when exec fails. _exit is used so that the child does not run the
    // test process's exit handlers or flush its copied buffers.
    if (chdir(start_dir.c_str()) != 0) _exit(126);
    if (file_size_limit > 0) {
      // Soft and hard limit are both set, so an unprivileged program cannot raise it again. It
      // covers standard output and error too when they are files.
      rlimit limit{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
    std::vector<char*> argv;
    // The pointers lead into argv_text, which must stay unchanged until exec.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The program must be the sole holder of the write end.
  if (unread[1] >= 0) close(unread[1]);
  // Only the program holds its ends, so that it sees the test's leave.
  if (program_in >= 0) close(program_in);
  // For a socket pair both variables hold the same descriptor, which must be closed once.
  if (program_out >= 0 && program_out != program_in) close(program_out);
}

void PtySession::EndInput() {
  // On the pty line there is no end to close, so the call does nothing.
  if (own_ends_[0] < 0) return;
  if (own_ends_[1] < 0) {
    // Only the sending half is shut down, so the reads go on receiving what the program still
    // writes.
    shutdown(own_ends_[0], SHUT_WR);
    return;
  }
  close(own_ends_[0]);
  own_ends_[0] = -1;
  // A later Send then reports a failure instead of writing into a descriptor number that has been
  // reused.
  to_program_ = -1;
}

void PtySession::StopReading() {
  // Two pipes have their reading end in slot 1; a socket pair has just slot 0.
  int& end = own_ends_[1] >= 0 ? own_ends_[1] : own_ends_[0];
  if (end < 0) return;
  // poll() ignores a negative descriptor, so later reads simply run into their time-out.
  if (end == from_program_) from_program_ = -1;
  if (end == to_program_) to_program_ = -1;
  close(end);
  end = -1;
}

void PtySession::StartUnderWine(std::optional<std::string> settings,
                                const std::string& windows_drives, const std::string& start_dir,
                                const std::vector<std::string>& launcher,
                                const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  wine_ = true;
  const fs::path prefix = WinePrefix();
  const fs::path dosdevices = prefix / "dosdevices";
  std::error_code ec;
  // Links of an earlier session are cleared first; otherwise a drive or port it had mapped would
  // still be visible in this one.
  for (const fs::directory_entry& entry : fs::directory_iterator(dosdevices, ec)) {
    if (SessionDevice(entry.path().filename().string())) fs::remove(entry.path(), ec);
  }
  std::string text = settings.value_or("");
  // C: is the session's drive; the PC's Windows directory lives on it.
  std::string drive_c = drive_.path();
  for (const auto& [letter, directory] : SectionEntries(text, "drives")) {
    // Only single-letter keys name a drive. C is just remembered here, because its directory needs
    // the windows link before C: is switched over, and Z is left as the host's root.
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) continue;
    if (letter == "c") {
      drive_c = directory;
    } else if (letter != "z") {
      Relink(dosdevices / (letter + ":"), directory);
    }
  }
  // symlink_status looks at the link itself, so a windows link that is already there is kept even
  // if its target is missing.
  if (!fs::exists(fs::symlink_status(fs::path(drive_c) / "windows"))) {
    Relink(fs::path(drive_c) / "windows", (prefix / "drive_c" / "windows").string());
  }
  Relink(dosdevices / "c:", drive_c);
  for (const auto& [port, device] : SectionEntries(text, "devices")) {
    // Keys that do not name a session device, com1 among them, get no link.
    if (SessionDevice(port)) Relink(dosdevices / port, device);
  }
  // The links above were made from `text`, a copy, so the section can now leave the file. The
  // test's own [Drives] text is added afterwards, or it would be removed as well.
  if (settings) {
    *settings = WithoutSection(*settings, "drives");
    std::string own = windows_drives;
    // 7 is the length of "{DRIVE}".
    for (size_t at; (at = own.find("{DRIVE}")) != std::string::npos;)
      own.replace(at, 7, WindowsPath(drive_.path()));
    *settings += own;
  }
  const fs::path ini = prefix / "drive_c" / "windows" / "QUAYLINK.INI";
  // Also done when there are no settings, so that a file from an earlier session is not picked up.
  fs::remove(ini, ec);  // never write through a link shared with another prefix
  if (settings) {
    std::ofstream out(ini, std::ios::binary);
    out.write(settings->data(), static_cast<std::streamsize>(settings->size()));
  }

  std::vector<std::string> argv_text{"wine"};
  argv_text.insert(argv_text.end(), launcher.begin(), launcher.end());
  // wine itself accepts the host path, but a launcher is a Windows program that gets this as an
  // argument and needs the Windows form.
  argv_text.push_back(launcher.empty() ? WineExe() : WindowsPath(WineExe()));
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::string stdout_path = settings_dir_.Path("stdout.txt");
  std::string stderr_path = settings_dir_.Path("stderr.txt");
  std::string slave_path = pty_.slave_path();
  pid_ = fork();
  if (pid_ == 0) {
    // The session owns the pty as its controlling terminal, so that the
    // wineserver never adopts it; the hang-up a test makes must reach the
    // program as a lost device, not as SIGHUP.
    setsid();
    // An ignored signal stays ignored across exec, which a handler would not.
    signal(SIGHUP, SIG_IGN);
    int tty = open(slave_path.c_str(), O_RDWR);
    if (tty >= 0) {
      // Needs a session leader without a terminal, so it must come after setsid(). The terminal
      // stays the session's after the descriptor is closed.
      ioctl(tty, TIOCSCTTY, 0);
      close(tty);
    }
    int null_fd = open("/dev/null", O_RDWR);
    int out_fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (chdir(start_dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Unlike the POSIX start, this searches PATH, since argv[0] is the bare name "wine".
    execvp(argv[0], argv.data());
    _exit(127);
  }
}

// Starts the helper and returns without waiting. Its standard output, the box's text, goes to
// message-box.txt for WaitExit to read, and its time-out is passed on in milliseconds.
void PtySession::AnswerMessageBox(int timeout_ms) {
  std::string out_path = settings_dir_.Path("message-box.txt");
  std::string helper = BoxHelperExe();
  std::string timeout = std::to_string(timeout_ms);
  box_helper_ = fork();
  if (box_helper_ == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(null_fd, 2);
    execlp("wine", "wine", helper.c_str(), timeout.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

PtySession::~PtySession() {
  // Running() reaps a program that has already ended and clears pid_, so the kill goes to a
  // process that is still this session's child.
  if (pid_ > 0 && Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (box_helper_ > 0) {
    kill(box_helper_, SIGKILL);
    waitpid(box_helper_, nullptr, 0);
  }
  for (int end : own_ends_) {
    if (end >= 0) close(end);
  }
  if (wine_) {
    // Back to the prefix's own C:, so that nothing points into the drive
    // that is about to go.
    std::error_code ec;
    std::filesystem::path c = WinePrefix() / "dosdevices" / "c:";
    std::filesystem::remove(c, ec);
    // The relative target is resolved from dosdevices, so it means drive_c in the same prefix.
    std::filesystem::create_symlink("../drive_c", c, ec);
  }
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take only part of the bytes; the loop sends the rest. There is no time-out here:
    // when the line is full and the program does not read, Send keeps waiting.
    ssize_t n = write(to_program_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ADD_FAILURE() << "write to pty: " << std::strerror(errno);
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool PtySession::Fill(int timeout_ms) {
  pollfd p{from_program_, POLLIN, 0};
  // Does one wait and at most one read. False covers time-out, error and end of input alike, so
  // callers go by their own deadline and not by this result.
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(from_program_, buffer, sizeof buffer);
  if (n <= 0) {
    // EIO while nobody holds the slave: wait a little instead of spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

std::string PtySession::Ask(const std::string& line, std::string_view prompt, int timeout_ms) {
  // For "VER" the line may bring "VER\r\nX\rC:\\>", and "\r\nX\rC:\\>" is returned. The search
  // starts at the oldest byte not yet taken, so an earlier prompt left unread would end this call
  // too soon.
  Send(line + "\r");
  std::string out = ReadUntil(prompt, timeout_ms);
  size_t end_of_echo = out.find("\r\n");
  return end_of_echo == std::string::npos ? "(no line end) " + out : out.substr(end_of_echo);
}

std::string PtySession::ReadUntil(std::string_view text, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t at;
  // Bytes already received are searched before the clock is looked at, so text that is there is
  // found even with a time-out of 0.
  while ((at = pending_.find(text)) == std::string::npos) {
    if (MillisecondsLeft(deadline) == 0) {
      std::string all;
      all.swap(pending_);
      return all;
    }
    Fill(MillisecondsLeft(deadline));
  }
  std::string taken = pending_.substr(0, at + text.size());
  // What came after the match stays for the next read.
  pending_.erase(0, at + text.size());
  return taken;
}

std::string PtySession::ReadBytes(size_t count, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pending_.size() < count && MillisecondsLeft(deadline) > 0) {
    Fill(MillisecondsLeft(deadline));
  }
  // After a time-out this is shorter than `count`, and the erase follows the length really taken.
  // With "abcde" pending and a count of 3, "abc" is returned and "de" stays.
  std::string taken = pending_.substr(0, count);
  pending_.erase(0, taken.size());
  return taken;
}

std::string PtySession::ReadFor(int ms) {
  // Uses up the whole time even if nothing more arrives, and returns bytes left over from earlier
  // reads as well.
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (MillisecondsLeft(deadline) > 0) Fill(MillisecondsLeft(deadline));
  std::string all;
  all.swap(pending_);
  return all;
}

std::string PtySession::ReadGreeting(int timeout_ms) {
  // Ends at the first '>' received, so a greeting or banner containing one would cut the read
  // short.
  return ReadUntil(">", timeout_ms);
}

bool PtySession::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG makes this a check, not a wait. The child can be reaped just once, so its status is
  // stored at that moment.
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) {
    // Death by a signal is reported as 128 plus its number: SIGKILL, 9, gives 137.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    terminating_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  // Cleared so that neither Signal nor the destructor can hit another process that was given the
  // same id.
  pid_ = -1;
  return false;
}

void PtySession::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

int PtySession::WaitExit(int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Under wine a fatal message waits in its box until someone presses OK.
  auto answer_box_at = Clock::now() + std::chrono::milliseconds(200);
  bool asked = false;
  while (Running()) {
    // The program is left running on a time-out, so a test may wait again.
    if (MillisecondsLeft(deadline) == 0) return -1;
    // Starts at most one helper per call, and none while an earlier one is still held. The 200 ms
    // spare a program that ends quickly from starting one at all.
    if (wine_ && !asked && box_helper_ <= 0 && Clock::now() >= answer_box_at) {
      AnswerMessageBox(MillisecondsLeft(deadline));
      asked = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (box_helper_ > 0) {
    // The helper that pressed OK (it wrote the text first) is on its way
    // out; one that found no box is not needed any more.
    box_text_ = settings_dir_.ReadFile("message-box.txt");
    // Without text the deadline is now, so a helper still running is killed at the first check;
    // with text it gets up to two seconds to finish.
    auto helper_deadline = Clock::now() + std::chrono::milliseconds(box_text_.empty() ? 0 : 2000);
    while (waitpid(box_helper_, nullptr, WNOHANG) == 0) {
      if (MillisecondsLeft(helper_deadline) == 0) {
        kill(box_helper_, SIGKILL);
        waitpid(box_helper_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    box_helper_ = -1;
    // Read again because the helper may have written more after the first look.
    box_text_ = settings_dir_.ReadFile("message-box.txt");
  }
  return exit_status_;
}

std::string PtySession::StandardOutput() const {
  return settings_dir_.ReadFile("stdout.txt");
}

std::string PtySession::StandardError() const {
  return settings_dir_.ReadFile("stderr.txt");
}

namespace {

// The fatal message split into its fixed text and its cause; false when
// `text` is no such message.
bool SplitFatal(const std::string& text, bool wine, std::string* fixed, std::string* cause) {
  if (wine) {
    // Without a newline the whole text is the fixed part and the cause is empty. The wine branch
    // accepts whatever text it is given.
    size_t end = text.find('\n');
    *fixed = text.substr(0, end);
    if (!fixed->empty() && fixed->back() == '\r') fixed->pop_back();
    *cause = end == std::string::npos ? "" : text.substr(end + 1);
    return true;
  }
  const std::string kPrefix = "Quaylink: ";
  // Accepts exactly one line: the prefix, some text, and a single newline at the very end. The
  // size test comes first so that back() is not called on an empty string.
  if (text.size() <= kPrefix.size() || text.compare(0, kPrefix.size(), kPrefix) != 0 ||
      text.back() != '\n' || text.find('\n') != text.size() - 1) {
    return false;
  }
  std::string line = text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
  // The first ": " after the prefix divides the line: "Quaylink: no port: busy\n" gives "no port"
  // and "busy".
  size_t colon = line.find(": ");
  *fixed = line.substr(0, colon);
  *cause = colon == std::string::npos ? "" : line.substr(colon + 2);
  return true;
}

}  // namespace

std::string PtySession::FatalMessage() const {
  std::string fixed, cause;
  std::string text = wine_ ? box_text_ : StandardError();
  // Text of any other form is returned whole, so a failing comparison shows what was really
  // written.
  return SplitFatal(text, wine_, &fixed, &cause) ? fixed : text;
}

std::string PtySession::FatalCause() const {
  std::string fixed, cause;
  // The result can be ignored: on failure SplitFatal leaves `cause` untouched, hence empty.
  SplitFatal(wine_ ? box_text_ : StandardError(), wine_, &fixed, &cause);
  return cause;
}

}  // namespace quaylink::testing
