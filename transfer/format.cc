#include "transfer/format.h"

namespace quaylink::transfer {

std::string Header(std::string_view name) {
  std::string header;
  header.reserve(name.size() + 4);
  header.push_back(static_cast<char>(kEsc));
  header.push_back(static_cast<char>(kFileStart));
  header.append(name);
  header.push_back(static_cast<char>(kEsc));
  header.push_back(static_cast<char>(kDataStart));
  return header;
}

std::string EscapedByte(uint8_t byte) {
  std::string wire;
  AppendEscapedByte(&wire, byte);
  return wire;
}

void AppendEscapedByte(std::string* wire, uint8_t byte) {
  const char escaped[] = {static_cast<char>(kEsc), static_cast<char>(kEscapedByte),
                          kDigits[byte >> 4], kDigits[byte & 15]};
  wire->append(escaped, sizeof escaped);
}

std::string FileEnd() {
  return {static_cast<char>(kEsc), static_cast<char>(kFileEnd)};
}

std::string CutOffFileEnd() {
  return {static_cast<char>(kEsc), static_cast<char>(kCutOff), static_cast<char>(kEsc),
          static_cast<char>(kFileEnd)};
}

std::string BatchEnd() {
  return {static_cast<char>(kEsc), static_cast<char>(kBatchEnd)};
}

int DigitValue(uint8_t digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

uint8_t DecodeEscaped(uint8_t high, uint8_t low) {
  int value = 16 * DigitValue(high) + DigitValue(low);
  return static_cast<uint8_t>(((value % 256) + 256) % 256);
}

DataDecoder::Result DataDecoder::FeedEscape(uint8_t wire_byte, uint8_t* stored) {
  switch (step_) {
    case Step::kPlain:  // Feed() hands over only ESC here
      step_ = Step::kPartner;
      return Result::kPending;
    case Step::kPartner:
      if (wire_byte == kEscapedByte) {
        step_ = Step::kHigh;
        return Result::kPending;
      }
      step_ = Step::kPlain;
      if (wire_byte == kFileEnd) return Result::kEndOfFile;
      return wire_byte == kCutOff ? Result::kSenderCutOff : Result::kPending;
    case Step::kHigh:
      high_ = wire_byte;
      step_ = Step::kLow;
      return Result::kPending;
    case Step::kLow:
      step_ = Step::kPlain;
      *stored = DecodeEscaped(high_, wire_byte);
      return Result::kByte;
  }
  return Result::kPending;
}

}  // namespace quaylink::transfer
