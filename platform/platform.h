// The operating-system services Quaylink uses, behind one interface.
//
// Every call the program makes on the OS goes through `Platform`: the settings
// file, the serial port, the file system seen as DOS drives, the date and time
// text, sleeping, the fatal message and the end of the process. There is one
// implementation per OS (platform/posix/, platform/win32/), reached through
// `CreatePlatform()`. Tests use the real implementation on a temporary
// directory and `ForwardingPlatform` (forwarding_platform.h) where a fault cannot be
// made for real.
//
// Names are byte strings as the remote user typed them (already lower-cased by
// the command loop). Paths are DOS paths: "\" and "/" separate, an optional
// "X:" names a drive, a leading separator is absolute on its drive. No call
// reports anything to the user: each gives its outcome to the caller, which
// alone decides on a message.
#ifndef QUAYLINK_PLATFORM_PLATFORM_H_
#define QUAYLINK_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_definition.h"

namespace quaylink {

// Attribute bits of a directory entry, as the PC reports them.
inline constexpr uint32_t kAttrReadOnly = 1;
inline constexpr uint32_t kAttrHidden = 2;
inline constexpr uint32_t kAttrSystem = 4;
inline constexpr uint32_t kAttrVolume = 8;
inline constexpr uint32_t kAttrDirectory = 16;
inline constexpr uint32_t kAttrArchive = 32;

// A broken-down local time. `second` is already rounded down to an even value
// when it comes from a directory entry.
struct LocalTime {
  int year = 1980;  // full year, e.g. 1999
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..59
};

// One entry delivered by a directory search.
struct SearchEntry {
  std::string name;         // as stored, with its case, no directory part
  uint32_t attributes = 0;  // kAttr* bits
  uint64_t size = 0;        // full size in bytes; 0 for a directory
  LocalTime last_write;     // local time of the last write
};

// Which file an open file or a name stands for, as the file system tells
// files apart: device and inode on POSIX, volume serial number and file index
// on Windows. Unknown when the file system cannot tell.
struct FileIdentity {
  bool known = false;
  uint64_t volume = 0;
  uint64_t index = 0;

  // True only when both identities are known and the same: an unknown
  // identity is the same as nothing, itself included.
  bool SameAs(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

// The outcome of a copy that the system makes between two files itself
// (File::CopyInSystem).
enum class SystemCopy { kCopied, kRefused, kFailed };

// An open file of bytes. Close() closes it and tells whether the close went
// well; destruction closes a file not closed yet, without telling.
class File {
 public:
  virtual ~File() = default;
  // Closes the file. False when the system reports an error at close: a
  // file system that writes later (NFS, CIFS) reports a write that failed
  // there, so a file that was written is complete only when this is true.
  // The file reads and writes nothing afterwards; a second call returns what
  // the first did.
  virtual bool Close() { return true; }
  // Reads up to `count` bytes. On success sets `*delivered` (0 at the end of
  // the file) and returns true; returns false on a read error.
  virtual bool Read(void* buffer, size_t count, size_t* delivered) = 0;
  // Writes `count` bytes. On success sets `*taken` and returns true: fewer
  // than `count` when the disk is full, or when a write error came after
  // some of the bytes had gone (the next call then fails); returns false on
  // a write error before any byte went.
  virtual bool Write(const void* buffer, size_t count, size_t* taken) = 0;
  // When the reading position lies in a hole of a sparse file (a range that
  // holds no data and reads as zero bytes), moves it to the next data, or to
  // the end of the file when none follows; anywhere else changes nothing.
  // False when the file cannot tell; the position is then unchanged.
  virtual bool SkipHole() { return false; }
  // Where the data of a sparse file lie: the first byte of data at or after
  // `offset` and the end of that run of data (the next hole, or the end of
  // the file); both are the file's size when nothing but a hole follows.
  // False when the file cannot tell: every byte then counts as data. The
  // position stays where it was.
  virtual bool FindData(uint64_t offset, uint64_t* data_start, uint64_t* data_end) {
    (void)offset;
    (void)data_start;
    (void)data_end;
    return false;
  }
  // Copies up to `count` bytes from this file's position to `target`'s
  // position inside the system, the bytes never passing through the
  // program; both positions move on by `*copied`, which is 0 at the end of
  // this file and may be less than `count` anywhere. kRefused when the
  // system cannot copy between these two files (another file system, a file
  // system that cannot, an older system, a file of another kind): nothing
  // has moved, and the caller reads and writes instead. kFailed on a read or
  // write error, a full disk included; the target keeps what went before.
  virtual SystemCopy CopyInSystem(File& target, size_t count, size_t* copied) {
    (void)target;
    (void)count;
    (void)copied;
    return SystemCopy::kRefused;
  }
  // The size of the file in bytes, or false when it cannot be had.
  virtual bool Size(uint64_t* size) = 0;
  // Which file this is; unknown when it cannot be had. A file that wraps
  // another reports the identity of the one it wraps.
  virtual FileIdentity Identity() = 0;
  // Makes the next Read or Write start at byte `offset`; false when the file
  // cannot be positioned.
  virtual bool Seek(uint64_t /*offset*/) { return false; }
  // The time of the last write in seconds since 1970-01-01 00:00 UTC; false
  // when it cannot be had.
  virtual bool LastWriteSeconds(int64_t* /*seconds*/) { return false; }
};

// An open directory search. Closed by destruction (FindClose).
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  // Delivers the next entry; false when there is no further entry.
  virtual bool FindNext(SearchEntry* entry) = 0;
};

// The outcome of one read attempt on the serial port.
enum class ReadResult { kByte, kNothing, kFailed };

// A read attempt's time-out that sets no time limit: the attempt waits until
// a byte is there. A port may still end it empty: at once when a stop
// request comes, or after its set read time-out when it can wait only so
// long at a time.
inline constexpr int kNoTimeLimit = std::numeric_limits<int>::max();

// An open serial port. The six set-up steps are separate calls so that each
// failure can be told apart; the caller makes them in order, once.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Asks for receive and transmit queues of the given sizes.
  virtual bool Setup(size_t receive_queue, size_t transmit_queue) = 0;
  // Reads the port's current line settings.
  virtual bool GetState() = 0;
  // Applies a definition text ("baud=2400 parity=N data=8 stop=1", see
  // line_definition.h) to the settings read by GetState(); false when it does
  // not parse.
  virtual bool BuildState(const std::string& definition) = 0;
  // After a BuildState() that failed: the item it refused, where the port can
  // tell (kUnknown and no text where it cannot).
  virtual DefinitionFault BuildFault() const { return DefinitionFault{}; }
  // Writes the built settings to the port; false when the driver refuses them.
  virtual bool SetState() = 0;
  // Sets the read attempt (ms, ending early when a byte is there) and the
  // total bound of one write (ms).
  virtual bool SetTimeouts(int read_timeout_ms, int write_timeout_ms) = 0;
  // Writes the text, or as much of it as goes before the write time-out ends
  // the wait for room, and sets `*written` to the number of bytes that went:
  // all of them unless the bound (or a stop signal, see Platform) ended the
  // write early. Nothing is dropped: the caller writes the rest again. False
  // when the port fails, the device having gone away (hang-up, error)
  // included, so a dead port never reads as one that takes nothing.
  virtual bool Write(std::string_view text, size_t* written) = 0;
  // One read attempt of one byte, ending when a byte is there or after
  // `timeout_ms` (the set read time-out when negative; 0 looks without
  // waiting; kNoTimeLimit waits without a limit). A device that has gone away is kFailed. A byte
  // the port holds already (see Hold) comes without a call into the port.
  ReadResult Read(uint8_t* byte, int timeout_ms = -1) {
    if (held_ != held_end_) {
      *byte = *held_++;
      return ReadResult::kByte;
    }
    return ReadAttempt(byte, timeout_ms);
  }
  // The bytes the port holds already (see Hold), for a caller that takes
  // many at once without a call each: `*count` of them from the pointer.
  // They stay held until SkipHeld() passes them; Read() delivers them next.
  const uint8_t* PeekHeld(size_t* count) const {
    *count = static_cast<size_t>(held_end_ - held_);
    return held_;
  }
  // Passes `count` held bytes (at most PeekHeld()'s count) as read.
  void SkipHeld(size_t count) { held_ += count; }
  // Waits `milliseconds` without reading from the line, watching the device:
  // false as soon as it goes away (hang-up, error). Ends early, true, when a
  // stop signal has come.
  virtual bool WaitWatchingLine(int milliseconds) = 0;
  // Closes the port; later calls fail. Destruction closes too.
  virtual void Close() = 0;

  // For the PC's user only, never for the line: the system's reason for the
  // last call that failed ("Input/output error"); empty when the port cannot
  // tell.
  virtual std::string LastError() const { return std::string(); }
  // True once a read, write or wait has failed because the far end of a
  // line that is a stream (standard input and output) has left: end of
  // input, or output that nobody reads any more. That is the remote side
  // hanging up, a normal end. A device never reports it: losing one is a
  // failure.
  virtual bool LineClosed() const { return false; }
  // The line settings the port holds now, as the driver took them
  // ("2400 baud, 8 data bits, no parity, 1 stop bit"); empty when the port
  // cannot tell.
  virtual std::string LineSettings() { return std::string(); }

 protected:
  // Read(), with `timeout_ms` always given; called only when no held byte
  // is left.
  virtual ReadResult ReadAttempt(uint8_t* byte, int timeout_ms) = 0;

  // Bytes taken from the driver in one go and not yet delivered: Read()
  // hands them out in order before it asks the port again. They stay in
  // storage of the port's own, which must outlive them; DropHeld() forgets
  // them (a closed port delivers nothing more).
  void Hold(const uint8_t* begin, const uint8_t* end) {
    held_ = begin;
    held_end_ = end;
  }
  void DropHeld() { held_ = held_end_ = nullptr; }

 private:
  const uint8_t* held_ = nullptr;
  const uint8_t* held_end_ = nullptr;
};

// One section of the settings file as written: its name and its keys.
struct ProfileSection {
  std::string name;
  std::vector<std::string> keys;
};

// One drive the remote user can name, for the PC's user (--check).
struct DriveReport {
  char letter = 'C';      // upper case
  std::string directory;  // where it lies on the host ("/srv/retro", "D:\\")
  bool exists = false;    // the directory is there
  bool writable = false;  // the host lets this program change files in it
  std::string problem;    // why it is not there ("does not exist", ...); empty when it is
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Settings file "QUAYLINK.INI" (profile format), read only.
  // The value of `key` in `section`, cut to 1023 bytes; `default_value` only
  // when the file, the section or the key is missing.
  virtual std::string GetProfileString(std::string_view section, std::string_view key,
                                       std::string_view default_value) = 0;

  // The settings file that was read (its path), or empty when none was found
  // and every value is its default.
  virtual std::string SettingsSource() = 0;

  // The sections of the settings file, in file order, each with the names of
  // its keys as written (for the PC's user: what the file holds that nothing
  // reads). A section named twice appears twice; only the first is read.
  virtual std::vector<ProfileSection> ProfileLayout() = 0;

  // --- Serial port.
  // Opens the named port (e.g. "COM2") for exclusive reading and writing, only
  // if it exists. Null when it cannot be opened; then `*reason` (when given)
  // holds the system's reason, e.g. "No such file or directory" or "held by
  // another program".
  virtual std::unique_ptr<SerialPort> OpenPort(const std::string& port_name,
                                               std::string* reason) = 0;
  // Opens the device at `path` the same way, whatever the settings name:
  // a path on POSIX ("/dev/ttyUSB1"), a port name or device path on Windows
  // ("COM12", "\\.\COM12").
  virtual std::unique_ptr<SerialPort> OpenDevice(const std::string& path, std::string* reason) = 0;
  // Opens standard input (read) and standard output (write) as the line: a
  // socket, a pipe pair or a terminal (see SerialPort::LineClosed). From then
  // on nothing else reads standard input or writes standard output. Null
  // where the system has no such line, or when either is not open.
  virtual std::unique_ptr<SerialPort> OpenStandardLine(std::string* reason) = 0;
  // The device a port name stands for ("/dev/ttyS1", "\\.\COM2"); empty when
  // the name maps to no device.
  virtual std::string DescribePort(const std::string& port_name) = 0;

  // --- File system, DOS view.
  // Makes `path` (or "X:" for that drive's current directory) current.
  virtual bool SetCurrentDirectory(const std::string& path) = 0;
  // The current directory with its drive, e.g. "C:\" or "C:\home\user".
  virtual std::string GetCurrentDirectory() = 0;
  // Lower-cases in the PC's single-byte code page; same length.
  virtual void LowerCase(std::string* text) = 0;
  // Deletes a file; never a directory, never a read-only file.
  virtual bool DeleteFile(const std::string& name) = 0;
  // Gives a file (or directory) a new name; never replaces an existing one.
  virtual bool MoveFile(const std::string& old_name, const std::string& new_name) = 0;
  // Opens an existing regular file for reading from its first byte. Never
  // blocks, never changes the file. Null on failure.
  virtual std::unique_ptr<File> OpenForReading(const std::string& name) = 0;
  // Creates a new empty file, or empties the existing regular file of that
  // name, open for writing. Null on failure (nothing created or changed).
  virtual std::unique_ptr<File> CreateForWriting(const std::string& name) = 0;
  // Opens the existing writable regular file `name` for writing after its
  // last byte, nothing in it changed. Null on failure (no such file, not a
  // regular file, not writable).
  virtual std::unique_ptr<File> OpenForAppending(const std::string& name) = 0;
  // Gives the existing regular file `name` the last-write time `seconds`
  // (since 1970-01-01 00:00 UTC). False on failure, nothing changed.
  virtual bool SetLastWriteTime(const std::string& name, int64_t seconds) = 0;
  // The identity of the file or directory `name` refers to (links followed);
  // unknown when there is none or it cannot be looked at.
  virtual FileIdentity IdentityOf(const std::string& name) = 0;
  // True when `name` refers to the same file as the open `file` (so creating
  // it would empty that file).
  bool IsSameFile(File& file, const std::string& name) {
    return file.Identity().SameAs(IdentityOf(name));
  }
  // The letters of every drive whose root holds what a change to `name`
  // reaches: the entry itself, the directory holding it and, links followed,
  // the file it leads to. A link or a drive mapped inside another drive's
  // root lets a name on one letter reach a place on another. Empty where
  // no name reaches past its own letter.
  virtual std::string DrivesHolding(const std::string& name) {
    (void)name;
    return std::string();
  }
  // Starts a search for `pattern` ("*", "?", case ignored, "*.*" every name;
  // an optional directory part) and delivers the first entry into `*entry`.
  // Entries carrying hidden, system, volume or directory bits that
  // `attribute_mask` lacks are left out. Null when no entry is found.
  virtual std::unique_ptr<DirectorySearch> FindFirst(const std::string& pattern,
                                                     uint32_t attribute_mask,
                                                     SearchEntry* entry) = 0;

  // The bytes free for this program's files on the drive of the current
  // directory; false when the system cannot tell.
  virtual bool FreeSpace(uint64_t* bytes) = 0;

  // True when the host's own text files end their lines with LF alone
  // (POSIX): LIST then also ends a line at LF. False where text files follow
  // the PC's convention, CR LF (Windows).
  virtual bool LineFeedEndsTextLines() = 0;

  // Every drive letter the remote user can name, in letter order.
  virtual std::vector<DriveReport> DescribeDrives() = 0;
  // The folders the drive letters show, as one text for the log
  // ("C=C:\Retro D=E:\Games"); empty where the remote user sees the PC's
  // own drives or the host's view needs no word.
  virtual std::string DriveMapping() { return std::string(); }
  // Why a server must not start with these settings (on Windows a [Drives]
  // section that names no usable letter, which must never mean every drive);
  // empty when it may.
  virtual std::string StartProblem() { return std::string(); }

  // --- Date and time text from the PC's regional settings.
  virtual std::string ShortDateText(const LocalTime& time) = 0;
  virtual std::string LongTimeText(const LocalTime& time) = 0;

  // --- System.
  virtual void Sleep(int milliseconds) = 0;
  // Tells the PC's user about a fatal failure and returns once it has been
  // acknowledged (message box; on POSIX standard error, Enter when standard
  // input is a terminal). `message` is the fixed text and comes first;
  // `cause` (may be empty) follows it: on POSIX on the same line after ": ",
  // in the message box on the lines below.
  virtual void ShowFatalMessage(const std::string& message, const std::string& cause) = 0;
  // From now on a request to stop the process (SIGTERM, SIGINT, SIGHUP on
  // POSIX) is only noted, for StopSignal(), and ends the waits of the serial
  // port early; a write beyond the file-size limit, or to a pipe whose reader
  // has gone, fails instead of ending the process. Nothing where the OS has no
  // such requests. Calling it again changes nothing.
  virtual void CatchStopSignals() = 0;
  // The stop request that has come since CatchStopSignals(), or 0.
  virtual int StopSignal() = 0;
  // Ends the process as the stop request `signal` would have without
  // CatchStopSignals(). A test double may unwind instead of returning.
  [[noreturn]] virtual void EndByStopSignal(int signal) = 0;
  // Ends the process. A test double may unwind instead of returning. The
  // compiler cannot see through a virtual call that it does not go on, so
  // the call itself is not virtual: each platform gives DoEndProcess().
  [[noreturn]] void EndProcess(int status) {
    DoEndProcess(status);
    std::abort();
  }

 private:
  // How this platform ends the process (see EndProcess).
  [[noreturn]] virtual void DoEndProcess(int status) = 0;
};

// The platform of the OS this program was built for.
std::unique_ptr<Platform> CreatePlatform();

// Lets standard output and standard error reach the console the program was
// started from when they lead nowhere: a Windows program without a console of
// its own then writes to its caller's. Where output always has a place (POSIX)
// it does nothing.
void UseCallersConsole();

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_PLATFORM_H_
