// The transfer format: one byte stream framing files in both directions.
//
//   file start   ESC 'N'      then the name, bytes up to the next ESC
//   data start   ESC 'F'      then the file's bytes
//   plain byte   any byte but ESC
//   escaped byte ESC 'B' hi lo  two upper-case hexadecimal digits
//   cut off      ESC 'C'      the file could not be read to its end; file end
//                             follows (a receiver that does not know the pair
//                             drops it, as every undefined pair)
//   file end     ESC 'E'
//   batch end    ESC 'Z'
//   pause/resume XOFF / XON, single bytes against the file's direction
//
// doc/transfer-format.md describes the format in full. Sender, receiver and
// quaylink-term all take the elements from here.
#ifndef QUAYLINK_TRANSFER_FORMAT_H_
#define QUAYLINK_TRANSFER_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace quaylink::transfer {

inline constexpr uint8_t kEsc = 27;
inline constexpr uint8_t kXon = 17;
inline constexpr uint8_t kXoff = 19;
inline constexpr uint8_t kFileStart = 'N';
inline constexpr uint8_t kDataStart = 'F';
inline constexpr uint8_t kEscapedByte = 'B';
inline constexpr uint8_t kFileEnd = 'E';
inline constexpr uint8_t kCutOff = 'C';
inline constexpr uint8_t kBatchEnd = 'Z';
inline constexpr char kDigits[] = "0123456789ABCDEF";

// ESC 'N' name ESC 'F'.
std::string Header(std::string_view name);
// ESC 'B' and the byte as two upper-case hexadecimal digits.
std::string EscapedByte(uint8_t byte);
// The same four bytes, appended to `*wire`.
void AppendEscapedByte(std::string* wire, uint8_t byte);
// ESC 'E'.
std::string FileEnd();
// ESC 'C' ESC 'E': the end of a frame whose file could not be read to its end.
std::string CutOffFileEnd();
// ESC 'Z'.
std::string BatchEnd();

// The value of one digit: its position in kDigits, -1 for any other byte
// (lower-case letters included).
int DigitValue(uint8_t digit);
// 16 * high + low, reduced modulo 256, with invalid digits counting -1.
uint8_t DecodeEscaped(uint8_t high, uint8_t low);

// The receiving side of a frame's data, after data start: fed the wire bytes
// one at a time, it says for each whether it completes a stored byte, ends the
// file, or neither.
//
//   a byte other than ESC        stored unchanged (XON and XOFF included)
//   ESC 'E'                      file end
//   ESC 'C'                      cut off: the sender could not read the rest
//   ESC 'B' hi lo                one byte by DecodeEscaped; hi and lo are
//                                digits whatever they are, ESC included
//   ESC and any other partner    both dropped
//
// After file end the decoder starts afresh, ready for another frame's data.
class DataDecoder {
 public:
  enum class Result { kPending, kByte, kEndOfFile, kSenderCutOff };

  // Takes one wire byte; on kByte, `*stored` is the byte to store.
  Result Feed(uint8_t wire_byte, uint8_t* stored) {
    if (step_ == Step::kPlain && wire_byte != kEsc) {
      *stored = wire_byte;
      return Result::kByte;
    }
    return FeedEscape(wire_byte, stored);
  }

 private:
  // Feed() from ESC to the end of what it starts: in step kPlain, only ESC.
  Result FeedEscape(uint8_t wire_byte, uint8_t* stored);

  enum class Step { kPlain, kPartner, kHigh, kLow };
  Step step_ = Step::kPlain;
  uint8_t high_ = 0;
};

}  // namespace quaylink::transfer

#endif  // QUAYLINK_TRANSFER_FORMAT_H_
