// The receiving side of a Kermit transfer: the answer to the Send-Init,
// then each file's name, attributes, data and end, in order of their
// sequence numbers whatever order they arrive in within the window; every
// packet gets its ACK as it arrives, a missing one a NAK.
//
// Files are stored by the rules every received file follows: the last
// component of the name sent, refused names refused (an E packet), files
// created through the drive view, an existing file replaced unless the
// sender resumes it, a file cut off kept and logged as partial.
#ifndef QUAYLINK_KERMIT_RECEIVER_H_
#define QUAYLINK_KERMIT_RECEIVER_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kermit/attributes.h"
#include "kermit/kermit_line.h"
#include "protocol/block_writer.h"

namespace quaylink::kermit {

class Receiver {
 public:
  Receiver(KermitLine& line, std::string_view word) : line_(line), word_(word) {}

  // Waits for the sender's Send-Init (within the idle bound), then takes
  // the batch. True when the batch ended with B.
  bool Run();
  // The same after `send_init` (an S packet) has come.
  bool RunFrom(const Packet& send_init);

 private:
  enum class Step { kGoOn, kEnd, kStop };
  struct Slot {
    bool have = false;
    bool asked = false;  // a NAK went for it since the window reached it
    Packet packet;
    std::string ack;  // the ACK sent for the packet, as sent
  };

  Step Deliver(const Packet& packet);
  Step TakeName(const Packet& packet);
  Step TakeAttributes(const Packet& packet);
  Step TakeData(const Packet& packet);
  Step TakeEnd(const Packet& packet);
  // Opens the named file unless that was done; false when nothing is stored.
  bool OpenFile();
  bool Store(const std::string& bytes);
  bool Write(std::string_view bytes);
  // Logs the file with `outcome` unless storing it failed; false then.
  bool CloseFile(bool complete, std::string_view outcome);
  void Ack(int seq, std::string_view data);
  void Nak(int seq);
  Step Refuse(int seq);
  Step Fail(std::string_view message, std::string_view outcome);
  std::string Decoded(const Packet& packet);

  KermitLine& line_;
  std::string_view word_;
  std::array<Slot, 64> slots_;
  int expected_ = 0;
  int ahead_ = 0;           // packets after expected_ up to the last one that came
  bool nak_armed_ = false;  // a good packet came since the last NAK for a bad one
  std::string wire_;

  // The file being received.
  std::string name_;
  bool named_ = false;
  bool opened_ = false;
  bool discarding_ = false;     // refused: its data are dropped
  bool complete_here_ = false;  // resumed, and as long as the sender's already
  Attributes attributes_;
  uint64_t bytes_ = 0;
  bool pending_cr_ = false;
  bool lf_lines_ = false;
  std::optional<protocol::KeepOnCutOff> keep_;
  std::optional<protocol::BlockWriter> writer_;  // after keep_: flushed before it ends
};

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_RECEIVER_H_
