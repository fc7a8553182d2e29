/*
 * Turns a parsed line definition into termios settings and turns such settings back into readable
 * text. MapDefinition() copies the port's current settings, makes them raw, then lays each named
 * part of the definition over them, so parity, size or stop bits the definition leaves out stay as
 * the port had them. Speed and the DTR and RTS levels are returned beside the termios structure.
 * Nothing here touches a device: a demand that can't be met only sets asks_unsupported, and the
 * rest of the request is still filled in. SpeedMatches() and DescribeTermios() work on values read
 * back from a driver.
 */
#include "platform/posix/termios_settings.h"

namespace quaylink {
namespace {

// Turns off everything the terminal driver does to the bytes, and its own
// flow control; CLOCAL and CREAD on; HUPCL, the character size, parity and
// speed stay as they are.
void MakeRaw(termios* settings) {
  // Software flow control is cleared here whatever the port had before, so MapDefinition() only
  // ever has to switch it on.
  settings->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                              ICRNL | IXON | IXOFF | IXANY | INPCK);
#ifdef IUCLC
  settings->c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
#ifdef IMAXBEL
  settings->c_iflag &= ~static_cast<tcflag_t>(IMAXBEL);
#endif
  settings->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings->c_lflag &=
      ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | TOSTOP);
#ifdef CRTSCTS
  settings->c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
  settings->c_cflag |= CLOCAL | CREAD;
  // One byte makes a read complete, so a read of nothing is EAGAIN and a
  // read of 0 bytes means the line has hung up.
  settings->c_cc[VMIN] = 1;
  settings->c_cc[VTIME] = 0;
}

}  // namespace

TermiosRequest MapDefinition(const termios& original, const CommDefinition& definition) {
  TermiosRequest request;
  termios& settings = request.settings;
  settings = original;
  MakeRaw(&settings);
  request.speed = definition.baud;
  if (definition.parity) {
    // The old parity bits go first; otherwise a port left at odd parity would keep PARODD when
    // even is asked, and stay odd.
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
#ifdef CMSPAR
    settings.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    switch (*definition.parity) {
      case Parity::kNone:
        break;
      case Parity::kEven:
        settings.c_cflag |= PARENB;
        break;
      case Parity::kOdd:
        settings.c_cflag |= PARENB | PARODD;
        break;
      case Parity::kMark:
      case Parity::kSpace:
#ifdef CMSPAR
        // With CMSPAR the parity bit is constant, and PARODD picks its value: set for mark, clear
        // for space.
        settings.c_cflag |= PARENB | CMSPAR;
        if (*definition.parity == Parity::kMark) settings.c_cflag |= PARODD;
#else
        request.asks_unsupported = true;
#endif
        break;
    }
  }
  if (definition.data_bits) {
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The index needs data_bits from 5 to 8: 5 gives entry 0 (CS5), 8 gives entry 3 (CS8).
    settings.c_cflag |= kSizes[*definition.data_bits - 5];
  }
  if (definition.stop_bits) {
    if (*definition.stop_bits == StopBits::kOne) {
      settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    } else {
      // A UART sends 1.5 stop bits for "two" when the character has 5 bits.
      settings.c_cflag |= CSTOPB;
    }
  }
  // So 1.5 goes only with 5 data bits, and 2 only with more.
  if (definition.stop_bits && *definition.stop_bits != StopBits::kOne &&
      (*definition.stop_bits == StopBits::kOnePointFive) != ((settings.c_cflag & CSIZE) == CS5)) {
    // The size is read from the merged flags, so a definition without data bits is judged by the
    // size the port already had. For example, 1.5 stop bits at CS7 compares true with false and is
    // unsupported; 1.5 at CS5 compares true with true and passes.
    request.asks_unsupported = true;
  }
  if (definition.xon.value_or(false)) settings.c_iflag |= IXON | IXOFF;
  bool hardware_flow =
      definition.out_cts.value_or(false) || definition.rts == LineControl::kHandshake;
  if (hardware_flow) {
#ifdef CRTSCTS
    settings.c_cflag |= CRTSCTS;
#else
    request.asks_unsupported = true;
#endif
  }
  if (definition.out_dsr.value_or(false) || definition.in_dsr.value_or(false) ||
      definition.dtr == LineControl::kHandshake || definition.rts == LineControl::kToggle) {
    request.asks_unsupported = true;
  }
  if (definition.dtr == LineControl::kOn || definition.dtr == LineControl::kOff) {
    // Handshake and toggle modes leave the optional empty, so they ask for no fixed level.
    request.dtr_up = definition.dtr == LineControl::kOn;
  }
  if (definition.rts == LineControl::kOn || definition.rts == LineControl::kOff) {
    request.rts_up = definition.rts == LineControl::kOn;
  }
  return request;
}

bool SpeedMatches(uint32_t wanted, uint32_t output_speed, uint32_t input_speed) {
  auto near = [wanted](uint32_t actual) {
    uint64_t difference = actual > wanted ? actual - wanted : wanted - actual;
    // Multiplying by 50 tests for 2% without division, and the 64-bit difference keeps the product
    // from overflowing. For 9600 the difference may be up to 192, so 9408 to 9792 matches.
    return difference * 50 <= wanted;
  };
  return near(output_speed) && (input_speed == 0 || near(input_speed));
}

std::string DescribeTermios(const termios& now, uint32_t output_speed) {
  tcflag_t size = now.c_cflag & CSIZE;
  int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  const char* parity = "no parity";
  if (now.c_cflag & PARENB) {
    parity = (now.c_cflag & PARODD) ? "odd parity" : "even parity";
#ifdef CMSPAR
    // PARENB must be set for this to count, and it replaces the odd or even wording chosen above.
    if (now.c_cflag & CMSPAR) parity = (now.c_cflag & PARODD) ? "mark parity" : "space parity";
#endif
  }
  const char* stop =
      (now.c_cflag & CSTOPB) ? (bits == 5 ? "1.5 stop bits" : "2 stop bits") : "1 stop bit";
  std::string text = std::to_string(output_speed) + " baud, " + std::to_string(bits) +
                     " data bits, " + parity + ", " + stop;
  if (now.c_iflag & IXON) text += ", XON/XOFF by the driver";
#ifdef CRTSCTS
  if (now.c_cflag & CRTSCTS) text += ", RTS/CTS by the driver";
#endif
  return text;
}

}  // namespace quaylink
