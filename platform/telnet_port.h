// Telnet on the line, for the TCP side of WiFi modems and terminal servers
// (--telnet): the bytes of the system go through unchanged, and telnet's own
// commands are taken out of what comes in and answered.
//
// - IAC (255) is doubled in what is sent; a doubled IAC that arrives is one
//   data byte 255.
// - The server offers WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY and
//   DO BINARY at connect, so that a telnet client leaves line mode and local
//   echo and sends every byte as it is.
// - Negotiation is answered: the server itself takes BINARY,
//   SUPPRESS-GO-AHEAD and ECHO on request, and lets the client take BINARY
//   and SUPPRESS-GO-AHEAD; every other option is refused (the client's ECHO
//   too: it would send back everything the server writes). An option
//   already in the asked state is not answered again, so no two sides loop.
// - Every other command, and a subnegotiation with what it holds, is
//   dropped.
// - Only while the client does not send BINARY: CR NUL and CR LF from it
//   are a CR alone, as telnet's network terminal sends an Enter. In BINARY
//   every byte is data, which file transfers need.
#ifndef QUAYLINK_PLATFORM_TELNET_PORT_H_
#define QUAYLINK_PLATFORM_TELNET_PORT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quaylink {

// The protocol's state on one connection: what arrives goes in byte by
// byte; data comes out, and so do the answers owed to the client.
class TelnetFilter {
 public:
  TelnetFilter();

  // What the server sends at connect, before anything else.
  static std::string Offer();
  // `text` with every IAC doubled.
  static std::string Escape(std::string_view text);

  // Takes one byte from the line. True when it is a data byte for the
  // program (in `*data`); an answer to negotiation, if one is owed, is
  // appended to `*reply`.
  bool Take(uint8_t byte, uint8_t* data, std::string* reply);

  // Whether the client has agreed to send in BINARY.
  bool ClientBinary() const;

 private:
  enum class Option : uint8_t { kOff, kAsked, kOn };
  enum class Stage : uint8_t { kData, kCommand, kOption, kSub, kSubCommand };

  void Negotiate(uint8_t verb, uint8_t option, std::string* reply);

  Stage stage_ = Stage::kData;
  uint8_t verb_ = 0;
  bool after_cr_ = false;
  std::array<Option, 256> ours_{};    // the server's side of each option
  std::array<Option, 256> theirs_{};  // the client's side
};

// `line` with telnet on it: the offer goes out before the first byte the
// program sends or reads, every write is escaped, every read filtered, and
// the answers go out as they fall due (what the line does not take at once
// goes first in the next write or read). The set-up steps, the line
// settings and LineClosed() are those of `line`.
std::unique_ptr<SerialPort> WrapInTelnet(std::unique_ptr<SerialPort> line);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_TELNET_PORT_H_
