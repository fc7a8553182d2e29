/*
 * Runs the interactive terminal and the two unattended transfers over one Line, all in one thread.
 * Pump() moves bytes from the line into the FrameReceiver, which calls Downloads; that stores
 * files, shows text on the Screen and passes the text on to a watcher that looks for the PC's
 * answers. While a file is being sent, a callback feeds the same receiver. Signals only set a
 * number, which the loops look at between reads, so InstallStopSignals() has to run first for an
 * orderly stop.
 */
#include "remote/session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "remote/file_store.h"
#include "remote/frame_receiver.h"
#include "remote/frame_sender.h"
#include "remote/text_watch.h"
#include "transfer/format.h"

namespace quaylink::remote {
namespace {

using Clock = std::chrono::steady_clock;

// Written by the signal handler and read by the loops, hence volatile sig_atomic_t. 0 means no
// signal; a later signal replaces the number of an earlier one.
volatile sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int signal_number) {
  g_stop_signal = signal_number;
}

// The PC's answers that the transfers wait for.
constexpr char kWaitingForUpload[] = "Waiting for upload\r\n";
// The line end belongs to each text, so the words alone in the middle of a line do not match.
constexpr char kUploadFailed[] = "Upload failed.\r\n";
constexpr char kFileNotFound[] = "File not found.\r\n";
constexpr char kNoFilenameGiven[] = "No filename given.\r\n";

// How long a line must stay quiet before a command is typed, so that stale
// output (a prompt) is not taken for the answer.
constexpr int kSettleMs = 150;
// The bound on settling as a whole: a line that keeps talking is waited out for about two seconds,
// then the command is typed anyway.
constexpr int kSettleLimitMs = 2000;
// How long the prompt after a transfer is waited for.
constexpr int kPromptWaitMs = 3000;
// The silence --get accepts in any case: DOWNLOAD waits 15 s after its
// announcement.
constexpr int kAnnouncementMs = 20000;
// Without a terminal, how long the line must be quiet after the end of
// standard input before the relay ends.
constexpr int kLingerMs = 2000;
// Limits the progress line to about four updates a second, however small the pieces of data are.
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
// Received file bytes gathered before one write to the file.
constexpr size_t kWriteBatch = 1 << 16;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

int Milliseconds(Clock::duration d) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

std::string RateText(uint64_t bytes, double seconds) {
  char text[64];
  // Avoids a division by zero and absurd rates: 34 bytes in no measurable time count as 34 /
  // 0.0005, shown as "68.0 kB/s".
  if (seconds <= 0.0005) seconds = 0.0005;
  std::snprintf(text, sizeof text, "%.1f kB/s", static_cast<double>(bytes) / seconds / 1000.0);
  return text;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

// A peer's name shown safely: control bytes as "?".
std::string Printable(std::string_view name) {
  std::string shown;
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    // ESC, byte 27, becomes "?" too, while bytes from 128 up are kept for names with accented
    // letters.
    shown.push_back(byte < 32 || byte == 127 ? '?' : c);
  }
  return shown;
}

// Goes on after short writes and after interruptions, which do happen because the stop signals are
// installed without restart. On another error the rest of the text is dropped and the caller is
// not told.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// The local screen: the PC's text on standard output, our own messages and
// the progress line on standard error.
class Screen {
 public:
  // Keeps a reference, so `options` must outlive the screen.
  explicit Screen(const SessionOptions& options) : options_(options) {}

  // The PC's text. XON and XOFF are flow control, never shown. On a terminal
  // a form feed clears the screen, as on the terminals the PC was made for
  // (a local terminal emulator would only move down a line).
  void Text(std::string_view text) {
    // Gathered first so that a chunk goes out in one piece and it is known whether anything
    // remains to be shown.
    std::string shown;
    shown.reserve(text.size());
    for (char c : text) {
      uint8_t byte = static_cast<uint8_t>(c);
      if (byte == transfer::kXon || byte == transfer::kXoff) continue;
      if (byte == '\f' && options_.raw_terminal) {
        shown += "\x1b[H\x1b[2J";
        continue;
      }
      shown.push_back(c);
    }
    // A chunk holding only flow control must not erase the progress line.
    if (shown.empty()) return;
    EndProgress();
    WriteAll(STDOUT_FILENO, shown);
  }

  void Message(const std::string& message) {
    EndProgress();
    WriteAll(STDERR_FILENO, "quaylink-term: " + message + LineEnd());
  }

  // A message left open for what the user types next.
  void Ask(const std::string& question) {
    EndProgress();
    // The line end comes first because the cursor may stand behind a prompt of the PC.
    WriteAll(STDERR_FILENO, std::string(LineEnd()) + "quaylink-term: " + question);
  }

  void Echo(std::string_view text) {
    // Only a raw terminal needs this; a cooked one echoes what is typed by itself.
    if (options_.raw_terminal) WriteAll(STDERR_FILENO, text);
  }

  // Ends the line of a question once it has been answered.
  void Answered() { WriteAll(STDERR_FILENO, LineEnd()); }

  void Progress(const std::string& text) {
    if (!options_.live_progress) return;
    // "\r" returns to the start of the line and the escape sequence erases what a longer earlier
    // text left at the right.
    WriteAll(STDERR_FILENO, "\r" + text + "\x1b[K");
    progress_shown_ = true;
  }

  const char* LineEnd() const { return options_.raw_terminal ? "\r\n" : "\n"; }

 private:
  void EndProgress() {
    if (!progress_shown_) return;
    WriteAll(STDERR_FILENO, "\r\x1b[K");
    progress_shown_ = false;
  }

  const SessionOptions& options_;
  bool progress_shown_ = false;
};

// Stores the frames that arrive as files in the download folder and shows the
// text around them.
class Downloads final : public FrameSink {
 public:
  using TextWatch = std::function<void(std::string_view)>;

  Downloads(Screen& screen, const SessionOptions& options, TextWatch watch = nullptr)
      : screen_(screen), options_(options), watch_(std::move(watch)) {}
  // A frame still open when the session ends is closed and reported here, so the Screen must be
  // destroyed after this object; the callers declare it first.
  ~Downloads() override { Abandon(); }

  void OnText(std::string_view text) override {
    screen_.Text(text);
    if (watch_) watch_(text);
  }

  void OnFileStart(const std::string& name) override {
    // A new start while a frame is open means the old one never got its end. It has to be settled
    // before the descriptor, name and counters are reused.
    Abandon();
    std::string wanted = SanitiseName(name);
    if (wanted != name) {
      screen_.Message("the PC's name \"" + Printable(name) + "\" is stored as \"" + wanted + "\"");
    }
    std::string error;
    std::string dir = options_.download_dir.empty() ? "." : options_.download_dir;
    // name_ receives the name really used, which differs from `wanted` when that one is taken.
    fd_ = CreateFreshFile(dir, wanted, &name_, &error);
    if (fd_ < 0) {
      screen_.Message("cannot store " + wanted + ": " + error + "; its data are dropped");
      name_ = wanted;
      // Lets the frame run to its end without a file: its data are skipped and Close() returns
      // false, so it counts as failed.
      write_failed_ = true;
    } else {
      write_failed_ = false;
      if (name_ != wanted) {
        screen_.Message(wanted + " exists already; storing this one as " + name_);
      }
    }
    // Set even when no file could be created, so that an unfinished frame is still reported.
    open_ = true;
    bytes_ = 0;
    started_ = last_progress_ = Clock::now();
  }

  void OnFileData(std::string_view data) override {
    // Counts what arrived, whether or not it could be written.
    bytes_ += data.size();
    if (fd_ >= 0 && !write_failed_) {
      pending_.append(data);
      // Small pieces are gathered up to 65536 bytes to spare a write for each; Close() writes the
      // remainder.
      if (pending_.size() >= kWriteBatch) Flush();
    }
    Clock::time_point now = Clock::now();
    if (now - last_progress_ >= kProgressEvery) {
      last_progress_ = now;
      screen_.Progress("receiving " + name_ + ": " + std::to_string(bytes_) + " bytes, " +
                       RateText(bytes_, Seconds(now - started_)));
    }
  }

  void OnFileEnd() override {
    // Counted for failed files too: RunGet waits for the end of the transfer, not for its success.
    ++file_ends_;
    // Close() comes before the verdict because its last write or the close itself can still fail.
    bool ok = Close();
    double seconds = Seconds(Clock::now() - started_);
    if (ok) {
      ++stored_;
      screen_.Message("stored " + name_ + ": " + std::to_string(bytes_) + " bytes in " +
                      SecondsText(seconds) + " (" + RateText(bytes_, seconds) + ")");
    } else {
      ++failed_;
      screen_.Message("could not store " + name_ + " completely");
    }
  }

  void OnBatchEnd() override { ++batch_ends_; }

  void OnBadFrame(const std::string& name) override {
    screen_.Message("a frame for \"" + Printable(name) + "\" had no data start; ignored");
  }

  // A frame that the line left unfinished: what arrived stays, and says so.
  void Abandon() {
    // Makes a second call harmless: Close() clears open_, so a finished frame is not counted again
    // by the destructor.
    if (!open_) return;
    // Writes out what was gathered, so the partial file holds what came. The result is not needed,
    // as the file counts as failed either way.
    Close();
    ++failed_;
    screen_.Message(name_ + " is incomplete: only " + std::to_string(bytes_) +
                    " bytes arrived before the transfer broke off");
  }

  int stored() const { return stored_; }
  int failed() const { return failed_; }
  int file_ends() const { return file_ends_; }
  int batch_ends() const { return batch_ends_; }

 private:
  // Writes what the file has gathered; a failure is told once and the rest
  // of the file's data are dropped.
  void Flush() {
    // One write may take only part of the data, so the view shrinks until it is empty or a write
    // fails.
    std::string_view data = pending_;
    while (!data.empty() && !write_failed_) {
      ssize_t n = write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write that returns 0 sets no errno, so it is reported as a full disk.
        screen_.Message("writing " + name_ + " failed: " + std::strerror(n < 0 ? errno : ENOSPC));
        write_failed_ = true;
        break;
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    // Emptied after a failure as well; the data are not tried again.
    pending_.clear();
  }

  bool Close() {
    open_ = false;
    // The flush needs the descriptor, so it comes before close().
    if (fd_ >= 0 && !write_failed_) Flush();
    pending_.clear();
    bool ok = !write_failed_;
    if (fd_ >= 0) {
      // Some file systems report a failed write only at close, so its result counts.
      if (close(fd_) != 0) ok = false;
      fd_ = -1;
    }
    return ok;
  }

  Screen& screen_;
  const SessionOptions& options_;
  TextWatch watch_;
  int fd_ = -1;
  // Follows the frame, not the descriptor: it is true with fd_ at -1 while the data of a file that
  // could not be created are being dropped.
  bool open_ = false;
  bool write_failed_ = false;
  std::string name_;
  // Bytes received but not yet written; bytes_ includes them already.
  std::string pending_;
  uint64_t bytes_ = 0;
  Clock::time_point started_;
  Clock::time_point last_progress_;
  int stored_ = 0;
  int failed_ = 0;
  int file_ends_ = 0;
  int batch_ends_ = 0;
};

// A local file read for a frame; owns its descriptor.
class FileSource final : public ByteSource {
 public:
  ~FileSource() override {
    if (fd_ >= 0) close(fd_);
  }

  // Opens a regular file; false with `*error` set otherwise.
  bool Open(const std::string& path, std::string* error) {
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the type check
    // below then turns the pipe away.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd_ < 0 || fstat(fd_, &info) != 0) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      *error = path + " is not a regular file";
      return false;
    }
    // Clears O_NONBLOCK again, as it was needed only for the open.
    fcntl(fd_, F_SETFL, 0);
    // The size at opening, used for the messages. Read() does not stop at it but at the end of the
    // file.
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
  }

  // The end of the file is a success with 0 bytes delivered; false means a read error.
  bool Read(char* buffer, size_t count, size_t* delivered) override {
    while (true) {
      ssize_t n = read(fd_, buffer, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      *delivered = static_cast<size_t>(n);
      return true;
    }
  }

  uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The name a local file goes under in its frame: the part after the last "/".
std::string FrameName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExpandHome(const std::string& path) {
  const char* home = std::getenv("HOME");
  // With HOME "/h", "~/a" becomes "/h/a". "~name/a" stays as it is, and so does every path when
  // HOME is unset or empty.
  if (home && *home && (path == "~" || path.rfind("~/", 0) == 0)) return home + path.substr(1);
  return path;
}

// One read of the line (waiting at most `timeout_ms`) into the receiver,
// through `gate` when one is given.
LineRead Pump(Line& line, FrameReceiver& receiver, Downloads& downloads, int timeout_ms,
              FlowGate* gate = nullptr) {
  std::string got;
  LineRead result = line.Read(&got, timeout_ms);
  if (result != LineRead::kData) return result;
  if (gate) {
    std::string rest;
    // The gate has to take the chunk before the receiver does: RunPut's watcher asks for the
    // number of resumes while the text is fed. When the last XOFF, XON and the verdict come in one
    // chunk, the count is already up to date.
    gate->Take(got, &rest);
    receiver.Feed(rest, downloads);
  } else {
    receiver.Feed(got, downloads);
  }
  return result;
}

// Shows what the line still has from before, until it has been quiet for a
// moment. False when the line has gone away.
bool Settle(Line& line, FrameReceiver& receiver, Downloads& downloads, FlowGate* gate) {
  Clock::time_point start = Clock::now();
  // Reaching the limit also returns true, so true means that the line still works, not that it is
  // quiet.
  while (Milliseconds(Clock::now() - start) < kSettleLimitMs) {
    LineRead result = Pump(line, receiver, downloads, kSettleMs, gate);
    if (result == LineRead::kFailed) return false;
    // A single read of 150 ms with no data is the quiet that was waited for.
    if (result == LineRead::kNothing) return true;
  }
  return true;
}

// Reads until `done()` or a silence of `silence_ms`, a stop signal or the end
// of the line. True when `done()`.
bool ReadUntil(Line& line, FrameReceiver& receiver, Downloads& downloads, FlowGate* gate,
               int silence_ms, Screen& screen, const std::function<bool()>& done,
               bool quiet_timeout = false) {
  Clock::time_point last = Clock::now();
  // Asked before the first read, so a condition that holds already returns without waiting.
  while (!done()) {
    if (StopSignal()) {
      screen.Message("stopped by signal " + std::to_string(StopSignal()));
      return false;
    }
    // Reads in slices of 100 ms, so that a stop signal is noticed soon even when `silence_ms` is
    // long.
    LineRead result = Pump(line, receiver, downloads, 100, gate);
    if (result == LineRead::kFailed) {
      screen.Message("the line has gone away");
      return false;
    }
    if (result == LineRead::kData) last = Clock::now();
    // Silence is not counted inside a frame; there the wait ends only by done(), a stop signal or
    // a failed line.
    if (!receiver.InFrame() && Milliseconds(Clock::now() - last) >= silence_ms) {
      if (!quiet_timeout) {
        screen.Message("no answer from the PC for " + std::to_string(silence_ms / 1000) + " s");
      }
      return done();
    }
  }
  return true;
}

// The keyboard side of the terminal.
class Keyboard {
 public:
  Keyboard(Line& line, Screen& screen, const SessionOptions& options, FrameReceiver& receiver,
           Downloads& downloads, bool terminal)
      : line_(line),
        screen_(screen),
        options_(options),
        receiver_(receiver),
        downloads_(downloads),
        terminal_(terminal) {}

  // Handles typed bytes; false when the user leaves or the line fails.
  bool Take(std::string_view keys) {
    // Ordinary keys gather here and go out in one write. They are sent before a special key acts,
    // so the PC gets them in the order typed.
    std::string out;
    for (char c : keys) {
      if (asking_) {
        if (!Ask(c, &out)) return false;
        continue;
      }
      if (c == kLeaveKey) {
        // The comma expression sets leaving_ and yields false. When the write fails leaving_ stays
        // false, which is how RunTerminal tells a lost line from a user who leaves.
        return Send(&out) && (leaving_ = true, false);
      }
      if (c == kSendKey) {
        if (!Send(&out)) return false;
        if (!upload_waiting_) {
          screen_.Message("the PC is not waiting for a file: type UPLOAD first");
          continue;
        }
        // From here each key goes to Ask() instead of the PC, until Enter or Ctrl-C; the rest of
        // this same chunk does too.
        asking_ = true;
        path_.clear();
        screen_.Ask("file to send (Enter sends, Ctrl-C cancels): ");
        continue;
      }
      // Backspace and Delete both reach the PC as 0x7F.
      if (c == 0x08 || c == 0x7f) c = 0x7f;
      // Lines piped in end in "\n", while the PC expects the "\r" of an Enter key.
      if (!terminal_ && c == '\n') c = '\r';
      out.push_back(c);
    }
    return Send(&out);
  }

  // Follows the PC's text: UPLOAD's "Waiting for upload" arms the send key,
  // the next prompt disarms it.
  void Watch(std::string_view text) {
    // Fed byte by byte so that the order within a chunk decides: an announcement followed by a
    // prompt leaves the key disarmed, a prompt followed by an announcement leaves it armed.
    for (size_t i = 0; i < text.size(); ++i) {
      std::string_view one = text.substr(i, 1);
      if (waiting_.Feed(one) > 0) upload_waiting_ = true;
      if (prompt_.Feed(one)) upload_waiting_ = false;
    }
  }

  bool leaving() const { return leaving_; }
  bool line_failed() const { return line_failed_; }

 private:
  bool Send(std::string* out) {
    // Nothing to send counts as success, so callers can flush without asking first.
    if (out->empty()) return true;
    bool ok = line_.Write(*out);
    out->clear();
    if (!ok) line_failed_ = true;
    return ok;
  }

  bool Ask(char c, std::string* out) {
    if (c == '\r' || c == '\n') {
      asking_ = false;
      screen_.Answered();
      if (!Send(out)) return false;
      // Enter on an empty path only closes the question; the send key stays armed.
      if (!path_.empty()) SendFile(ExpandHome(path_));
      // A file that cannot be opened or sent does not end the session, only a lost line does.
      return !line_failed_;
    }
    if (c == 0x03) {
      asking_ = false;
      screen_.Answered();
      // The PC is told nothing and upload_waiting_ is unchanged, so the send key can be pressed
      // again.
      screen_.Message("nothing sent");
      return true;
    }
    if (c == 0x08 || c == 0x7f) {
      if (!path_.empty()) {
        path_.pop_back();
        // Steps back, overwrites the character with a blank and steps back again.
        screen_.Echo("\b \b");
      }
      return true;
    }
    // Other control keys are ignored. The cast matters where char is signed: bytes from 128 up
    // would be negative there and get lost.
    if (static_cast<uint8_t>(c) >= 32) {
      path_.push_back(c);
      screen_.Echo(std::string_view(&c, 1));
    }
    return true;
  }

  void SendFile(const std::string& path) {
    FileSource source;
    std::string error;
    if (!source.Open(path, &error)) {
      screen_.Message("cannot send " + error);
      return;
    }
    std::string name = FrameName(path);
    // ESC introduces the marks of a frame, so inside the name it would be read as one.
    if (name.find(static_cast<char>(transfer::kEsc)) != std::string::npos) {
      screen_.Message("a name holding ESC cannot be sent");
      return;
    }
    FlowGate gate;
    SendOptions send;
    send.timeout_ms = options_.timeout_ms;
    // What the PC says during the transfer takes the usual way through the receiver, so it is
    // still shown and watched.
    send.incoming = [this](std::string_view bytes) { receiver_.Feed(bytes, downloads_); };
    Clock::time_point start = Clock::now();
    // Captures locals by reference, so it may be called only until this method returns.
    send.progress = [&](uint64_t sent) {
      screen_.Progress("sending " + name + ": " + std::to_string(sent) + " of " +
                       std::to_string(source.size()) + " bytes, " +
                       RateText(sent, Seconds(Clock::now() - start)));
    };
    send.cancelled = [] { return StopSignal() != 0; };
    SendResult result = SendFrame(line_, name, source, gate, send);
    double seconds = Seconds(Clock::now() - start);
    if (result == SendResult::kLineFailed) line_failed_ = true;
    // One attempt uses up the announcement whether it worked or not; the next file needs a new
    // UPLOAD.
    upload_waiting_ = false;
    if (result == SendResult::kSent) {
      screen_.Message("sent " + name + ": " + std::to_string(source.size()) + " bytes in " +
                      SecondsText(seconds) + " (" + RateText(source.size(), seconds) + ")");
    } else {
      screen_.Message("sending " + name + " failed: " + SendResultText(result));
    }
  }

  Line& line_;
  Screen& screen_;
  const SessionOptions& options_;
  FrameReceiver& receiver_;
  Downloads& downloads_;
  bool terminal_;
  bool asking_ = false;
  bool leaving_ = false;
  bool line_failed_ = false;
  bool upload_waiting_ = false;
  std::string path_;
  // Kept between calls of Watch(), since the announcement may be split over several reads.
  TextMatcher waiting_{kWaitingForUpload};
  PromptWatcher prompt_;
};

// True once the demo's server has ended; `*status` is then its exit status.
bool ServerEnded(pid_t pid, int* status) {
  int raw = 0;
  // WNOHANG returns 0 while the child runs. An error or a death by signal counts as ended, with
  // kExitFailure as the status.
  pid_t r = waitpid(pid, &raw, WNOHANG);
  if (r == 0) return false;
  *status = r == pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : kExitFailure;
  return true;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting poll() returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // With SIGPIPE ignored, writing to a closed pipe returns an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);
}

// The number is not reset, so once a signal has come each later wait stops too.
int StopSignal() {
  return g_stop_signal;
}

int RunTerminal(Line& line, const SessionOptions& options) {
  Screen screen(options);
  // Downloads needs its watcher when it is made, but Keyboard needs Downloads. The pointer closes
  // this circle; it is set before the first read of the line.
  Keyboard* keyboard_ptr = nullptr;
  Downloads downloads(screen, options, [&](std::string_view text) {
    if (keyboard_ptr) keyboard_ptr->Watch(text);
  });
  FrameReceiver receiver;
  bool terminal = isatty(STDIN_FILENO);
  Keyboard keyboard(line, screen, options, receiver, downloads, terminal);
  keyboard_ptr = &keyboard;

  bool keyboard_open = true;
  Clock::time_point last_line = Clock::now();
  Clock::time_point keyboard_end;
  while (true) {
    if (StopSignal()) {
      screen.Message("stopped by signal " + std::to_string(StopSignal()));
      return kExitFailure;
    }
    int server_status = 0;
    // waitpid() gives the status of an ended child only once; both ways out below return, so it is
    // not asked for again.
    if (options.server_pid > 0 && ServerEnded(options.server_pid, &server_status)) {
      // The server's last words may still be on their way.
      while (Pump(line, receiver, downloads, 100) == LineRead::kData) {
      }
      if (server_status != 0) {
        screen.Message("the server ended with status " + std::to_string(server_status));
        return kExitFailure;
      }
      return kExitSuccess;
    }

    int line_fd = line.PollHandle();
    // The entries are packed: the keyboard, while open, is fds[0] and the line comes after it.
    // Once the keyboard has closed, fds[0] is the line, which is why the check below tests
    // keyboard_open first.
    pollfd fds[2];
    nfds_t count = 0;
    if (keyboard_open) fds[count++] = {STDIN_FILENO, POLLIN, 0};
    if (line_fd >= 0) fds[count++] = {line_fd, POLLIN, 0};
    // A line without a handle cannot be polled, so poll() returns at once and Pump() below waits
    // 20 ms instead. Otherwise the waiting is done here and Pump() only takes what is there.
    int ready = poll(fds, count, line_fd >= 0 ? 100 : 0);
    if (ready < 0 && errno != EINTR) return kExitFailure;

    if (keyboard_open && ready > 0 && fds[0].revents != 0) {
      char keys[4096];
      ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
      if (n > 0) {
        if (!keyboard.Take(std::string_view(keys, static_cast<size_t>(n)))) {
          if (keyboard.leaving()) return kExitSuccess;
          screen.Message("the line has gone away");
          return kExitFailure;
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The end of input does not end the session, as answers may still come. The descriptor
        // must leave the poll set, or poll() would return at once each time.
        keyboard_open = false;
        keyboard_end = Clock::now();
      }
    }

    LineRead result = Pump(line, receiver, downloads, line_fd >= 0 ? 0 : 20);
    if (result == LineRead::kFailed) {
      screen.Message("the line has gone away");
      return kExitFailure;
    }
    if (result == LineRead::kData) last_line = Clock::now();
    // Both the line and the keyboard must have been done for 2000 ms: if input ends at 0 s and the
    // last data come at 1.5 s, the relay ends at about 3.5 s. With a server of our own, its end
    // decides instead.
    if (!keyboard_open && options.server_pid <= 0 && !receiver.InFrame() &&
        Milliseconds(Clock::now() - last_line) >= kLingerMs &&
        Milliseconds(Clock::now() - keyboard_end) >= kLingerMs) {
      return kExitSuccess;
    }
  }
}

int RunPut(Line& line, const std::string& path, const SessionOptions& options) {
  Screen screen(options);
  FileSource source;
  std::string error;
  // The file is opened before anything is typed, so a wrong path leaves the PC untouched.
  if (!source.Open(path, &error)) {
    screen.Message("cannot send " + error);
    return kExitFailure;
  }
  std::string name = FrameName(path);
  if (name.find(static_cast<char>(transfer::kEsc)) != std::string::npos) {
    screen.Message("a name holding ESC cannot be sent");
    return kExitFailure;
  }

  // One gate serves settling, waiting and sending, because its count of resumes has to run through
  // to the verdict.
  FlowGate gate;
  TextMatcher waiting(kWaitingForUpload);
  TextMatcher failed(kUploadFailed);
  PromptWatcher prompt;
  // The closing pause (XOFF, XON around the PC's closing of the file) is the
  // second one; the verdict and the prompt follow it.
  Downloads downloads(screen, options, [&](std::string_view text) {
    waiting.Feed(text);
    // Keeps prompts that pass before the second resume, such as one shown while settling, from
    // being taken for the end of this upload.
    if (gate.resumes() >= 2) {
      failed.Feed(text);
      prompt.Feed(text);
    }
  });
  FrameReceiver receiver;
  if (!Settle(line, receiver, downloads, &gate) || !line.Write("upload\r")) {
    screen.Message("the line has gone away");
    return kExitFailure;
  }
  if (!ReadUntil(line, receiver, downloads, &gate, options.timeout_ms, screen,
                 [&] { return waiting.count() > 0; })) {
    screen.Message("the PC did not start UPLOAD");
    return kExitFailure;
  }

  SendOptions send;
  send.timeout_ms = options.timeout_ms;
  send.incoming = [&](std::string_view bytes) { receiver.Feed(bytes, downloads); };
  Clock::time_point start = Clock::now();
  send.progress = [&](uint64_t sent) {
    screen.Progress("sending " + name + ": " + std::to_string(sent) + " of " +
                    std::to_string(source.size()) + " bytes, " +
                    RateText(sent, Seconds(Clock::now() - start)));
  };
  send.cancelled = [] { return StopSignal() != 0; };
  SendResult result = SendFrame(line, name, source, gate, send);
  // Only a lost line makes waiting pointless. After other failures the text is still read up to
  // the prompt, so the line is left there.
  if (result == SendResult::kLineFailed) {
    screen.Message("sending " + name + " failed: " + SendResultText(result));
    return kExitFailure;
  }
  // The prompt ends the wait in both cases; "Upload failed." comes before it, so failed.count() is
  // settled by then.
  bool verdict = ReadUntil(line, receiver, downloads, &gate, options.timeout_ms, screen,
                           [&] { return prompt.seen(); });
  // Taken after the verdict, so the time reported includes the PC's closing of the file.
  double seconds = Seconds(Clock::now() - start);
  if (result != SendResult::kSent) {
    screen.Message("sending " + name + " failed: " + SendResultText(result) +
                   "; the PC may hold an incomplete copy");
    return kExitFailure;
  }
  if (!verdict) {
    screen.Message("no verdict from the PC on " + name);
    return kExitFailure;
  }
  if (failed.count() > 0) {
    screen.Message("the PC could not store " + name);
    return kExitFailure;
  }
  screen.Message("sent " + name + ": " + std::to_string(source.size()) + " bytes in " +
                 SecondsText(seconds) + " (" + RateText(source.size(), seconds) + ")");
  return kExitSuccess;
}

int RunGet(Line& line, const std::string& pattern, const SessionOptions& options) {
  Screen screen(options);
  TextMatcher not_found(kFileNotFound);
  TextMatcher no_name(kNoFilenameGiven);
  PromptWatcher prompt;
  // Stays false while settling, so that a stale prompt is shown but not taken for the answer.
  bool watching = false;
  Downloads downloads(screen, options, [&](std::string_view text) {
    if (!watching) return;
    not_found.Feed(text);
    no_name.Feed(text);
    prompt.Feed(text);
  });
  FrameReceiver receiver;
  if (!Settle(line, receiver, downloads, nullptr)) {
    screen.Message("the line has gone away");
    return kExitFailure;
  }
  watching = true;
  if (!line.Write("download " + pattern + "\r")) {
    screen.Message("the line has gone away");
    return kExitFailure;
  }
  bool batch = pattern.find('*') != std::string::npos;
  // A plain name is done after one file or a refusal, while a batch goes on past each file to its
  // end mark. A prompt finishes either, unless a frame is still open.
  auto finished = [&] {
    if (prompt.seen() && !receiver.InFrame()) return true;
    if (batch) return downloads.batch_ends() > 0;
    return downloads.file_ends() > 0 || not_found.count() > 0 || no_name.count() > 0;
  };
  // A time-out of 5000 ms is raised to 20000; one of 30000 stays.
  int silence_ms = std::max(options.timeout_ms, kAnnouncementMs);
  if (!ReadUntil(line, receiver, downloads, nullptr, silence_ms, screen, finished)) {
    return kExitFailure;
  }
  // Leave the line at the prompt.
  ReadUntil(
      line, receiver, downloads, nullptr, kPromptWaitMs, screen, [&] { return prompt.seen(); },
      true);

  if (downloads.stored() == 0 && downloads.failed() == 0) {
    screen.Message(not_found.count() > 0 || batch ? "the PC sent no file for " + pattern
                                                  : "the PC did not send " + pattern);
  }
  // One failed file makes the whole command fail, however many were stored, and so does receiving
  // none.
  if (downloads.stored() > 0 && downloads.failed() == 0) return kExitSuccess;
  return kExitFailure;
}

}  // namespace quaylink::remote
