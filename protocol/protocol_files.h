// The files of the standard-protocol commands (SZ, SB, SX, RZ, RB, RX): which
// files a send command names, the name a received file is stored under, how
// an existing file is treated, and the event log's line for each file.
#ifndef QUAYLINK_PROTOCOL_PROTOCOL_FILES_H_
#define QUAYLINK_PROTOCOL_PROTOCOL_FILES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cut_off_note.h"
#include "core/server_state.h"

namespace quaylink::protocol {

// Every entry a pattern matches is tried, by DOWNLOAD and by the protocols'
// send commands alike: read-only, hidden, system, volume label, directory and
// archive.
inline constexpr uint32_t kDownloadAttributeMask =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory | kAttrArchive;
static_assert(kDownloadAttributeMask == 63);

// One file to send: `path` opens it, `name` is what the peer is told (the
// full name as the PC stores it, without a directory).
struct SendItem {
  std::string path;
  std::string name;
};

// The files `argument` names, as DOWNLOAD finds them: with "*" or "?" every
// entry the pattern's search delivers (in the pattern's directory), else the
// one name. Entries that do not open as files are left out, each logged as
// not found under `word`.
std::vector<SendItem> FilesToSend(ServerState& state, std::string_view word,
                                  const std::string& argument);

// Opens `item` into `state.TransferFile`, with its size and last-write time
// (0 when unknown). False when it no longer opens.
bool OpenToSend(ServerState& state, const SendItem& item, uint64_t* size, int64_t* mtime);

// The name a file the peer sends is stored under in the current directory:
// the last component of `sent`, split at "/", "\" and ":". Empty when that
// is refused: empty, "." or "..", holding a control byte, or a name the PC
// would store under another name or not at all, on either platform
// (WindowsRefusesName: ending in a dot or a blank, a device name such as
// NUL, CON or COM1 with or without an extension, a byte the PC cannot hold).
std::string StoredName(std::string_view sent);

// What a receiver asks for a file it is offered.
enum class Arrival {
  kReplace,  // created new, or emptied as UPLOAD empties it
  kResume,   // the existing file's bytes kept, the rest appended
  kProtect,  // stored only when no file of the name exists
};

// Opens the file `name` for receiving into `state.TransferFile`. For kResume
// `*have` gets the length kept (0 when the file was new); a file already as
// long as `length` (when known, non-zero) is not opened. False when nothing
// is to be stored: refused by the drive (read-only, not creatable) or, with
// `*exists` set, kept because it exists.
bool OpenToReceive(ServerState& state, const std::string& name, Arrival arrival, uint64_t length,
                   uint64_t* have, bool* exists);

// Closes the received file; gives it `mtime` (seconds since 1970 UTC) when
// that is known and the file complete. False when the close failed: the file
// then lacks bytes it was given.
bool CloseReceived(ServerState& state, const std::string& name, int64_t mtime, bool complete);
inline constexpr char kCloseFailed[] = "partial (the close failed)";
// The outcome of the files of a send batch after the one it ended at.
inline constexpr char kBatchEnded[] = "not sent (the batch ended)";

// While it lives, an end of the process (a stop signal, a failed port, the
// far end of a stream line leaving) first closes the file being received or
// sent (`state.TransferFile`), with the `*bytes` that arrived or went, and
// logs it as "partial (cut off: <why>)"; a file closed already was logged
// already.
class KeepOnCutOff {
 public:
  KeepOnCutOff(ServerState& state, std::string_view word, const std::string& name,
               const uint64_t* bytes, std::string_view protocol);

 private:
  CutOffNoteWhile note_;
};

// One event-log line for one file: "<WORD> <name>: <bytes> bytes, <protocol>,
// <outcome>".
void LogFile(ServerState& state, std::string_view word, std::string_view name, uint64_t bytes,
             std::string_view protocol, std::string_view outcome);

// The numbers of a YMODEM or ZMODEM file header after its name: length
// (decimal), last-write time (octal seconds since 1970 UTC); each 0 when
// missing or unreadable.
struct FileFacts {
  uint64_t length = 0;
  bool length_known = false;
  int64_t mtime = 0;
};
FileFacts ParseFileFacts(std::string_view text);
// "<length> <mtime in octal>".
std::string FormatFileFacts(uint64_t length, int64_t mtime);

// The mode a send tells the peer for `item`, as a Unix sender tells it (the
// peer's umask then decides as for any file it creates): a regular file,
// readable by all, writable by its owner unless it is read-only here
// (0100644, 0100444); never a set-id or sticky bit, nor execute.
uint32_t SentMode(ServerState& state, const SendItem& item);
// "<mode in octal>".
std::string FormatMode(uint32_t mode);

}  // namespace quaylink::protocol

#endif  // QUAYLINK_PROTOCOL_PROTOCOL_FILES_H_
