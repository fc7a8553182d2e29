// The sending side of quaylink-term: one file frame to the PC (what UPLOAD
// receives), with the data in plain form and the PC's XOFF/XON obeyed.
//
//   ESC 'N' name ESC 'F'  data  ESC 'E'
//
// Every data byte goes as itself except ESC, which goes escaped (ESC 'B' '1'
// 'B'), so a file costs barely more than its size on the wire.
#ifndef QUAYLINK_REMOTE_FRAME_SENDER_H_
#define QUAYLINK_REMOTE_FRAME_SENDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "remote/line.h"

namespace quaylink::remote {

// The data of a frame in plain form: ESC escaped, every other byte as it is.
std::string PlainData(std::string_view data);

// Watches the bytes from the PC for XOFF and XON. A pause lasts from an XOFF
// to the next XON; the counts let a caller wait for a given resume (UPLOAD
// sends one pair around creating its file and one around closing it).
class FlowGate {
 public:
  // Takes XOFF and XON out of `bytes`, appends every other byte to `*rest`.
  void Take(std::string_view bytes, std::string* rest);
  bool paused() const { return paused_; }
  int pauses() const { return pauses_; }
  int resumes() const { return resumes_; }

 private:
  bool paused_ = false;
  int pauses_ = 0;
  int resumes_ = 0;
};

// Where a frame's data come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `count` bytes; `*delivered` 0 at the end. False on a read error.
  virtual bool Read(char* buffer, size_t count, size_t* delivered) = 0;
};

struct SendOptions {
  // File bytes per write; between writes the sender looks for XOFF.
  size_t chunk_bytes = 1024;
  // A pause longer than this (counted in the read attempts that brought
  // nothing) ends the send.
  int timeout_ms = 60000;
  // Length of one read attempt while paused.
  int poll_ms = 100;
  // Bytes from the PC other than XOFF and XON (for the screen).
  std::function<void(std::string_view)> incoming;
  // File bytes written so far, after each write and at each look while
  // paused (the same count again).
  std::function<void(uint64_t)> progress;
  // Asked between writes and while paused; true abandons the send.
  std::function<bool()> cancelled;
};

enum class SendResult { kSent, kSourceFailed, kLineFailed, kTimedOut, kCancelled };

// Sends one frame for `name` with the data of `source` through `line`, reading
// the line between writes and obeying `gate`. A frame cut short by a failure
// is still closed with file end when the line allows, so the PC's UPLOAD ends.
// The name must not hold ESC.
SendResult SendFrame(Line& line, std::string_view name, ByteSource& source, FlowGate& gate,
                     const SendOptions& options);

// A text for each result, for messages.
const char* SendResultText(SendResult result);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_FRAME_SENDER_H_
