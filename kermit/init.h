// The Send-Init exchange: what each side tells the other in the data of an
// S or I packet and of its ACK, and what the two offers settle for the
// transfer that follows.
#ifndef QUAYLINK_KERMIT_INIT_H_
#define QUAYLINK_KERMIT_INIT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kermit/encoding.h"
#include "kermit/packet.h"

namespace quaylink::kermit {

// One side's offer; the defaults are what a missing field means.
struct InitFields {
  int maxl = 80;       // longest short packet (its LEN) this side takes
  int time = 5;        // seconds the other side waits for this side's packets
  int npad = 0;        // padding this side wants before each packet
  uint8_t padc = 0;    // the padding byte
  uint8_t eol = '\r';  // the byte this side wants after each packet
  uint8_t qctl = '#';  // the control prefix this side sends with
  uint8_t qbin = 'N';  // 'Y': prefixes 8th bits if asked; 'N': never; else the prefix asked for
  int chkt = 1;        // 1, 2 or 3
  uint8_t rept = ' ';  // the repeat prefix offered; ' ': none
  bool long_packets = false;
  bool windows = false;
  bool attributes = false;
  bool recovery = false;  // RESEND: files resumed where a partial copy ends
  int window = 1;         // packets in flight
  int maxlx = 500;        // longest long packet, when long packets are offered
  int whatami = 0;        // what the peer says of itself; 0: nothing
};

// The peer says it transfers in text mode (a client's GET /TEXT).
bool AsksForText(const InitFields& fields);

std::string EncodeInit(const InitFields& fields);
InitFields ParseInit(std::string_view data);

// This side's offer on a line with 8 data bits or a 7-bit one.
InitFields OwnOffer(bool seven_bit);
// The answer to `theirs` a receiving side gives (an ACK to S or I): it takes
// the sender's check type and repeat prefix when it can do them.
InitFields Answer(const InitFields& own, const InitFields& theirs);

// What a transfer runs with once both offers are known.
struct Session {
  Framing framing;        // how packets to the peer are framed
  int check = 1;          // block check of every packet after the exchange
  int timeout_ms = 5000;  // how long to wait for a packet of the peer
  size_t send_room = 80;  // encoded data bytes one packet to the peer holds
  int window = 1;
  bool attributes = false;
  bool recovery = false;
  Prefixing out;  // how this side encodes
  Prefixing in;   // how the peer's data decode
};
Session Settle(const InitFields& own, const InitFields& theirs, bool seven_bit);

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_INIT_H_
