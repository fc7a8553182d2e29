#include "remote/frame_receiver.h"

#include <algorithm>

namespace quaylink::remote {

using transfer::kEsc;

void FrameReceiver::Text(std::string_view text, FrameSink& sink) {
  sink.OnText(text);
  if (gate_) gate_->OnText(text);
}

void FrameReceiver::Feed(std::string_view bytes, FrameSink& sink) {
  std::string data;
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t byte = static_cast<uint8_t>(bytes[i]);
    switch (step_) {
      case Step::kText: {
        size_t end = bytes.find(static_cast<char>(kEsc), i);
        if (end == std::string_view::npos) end = bytes.size();
        if (end > i) Text(bytes.substr(i, end - i), sink);
        i = end;
        if (i < bytes.size()) {
          step_ = Step::kTextEscape;
          ++i;
        }
        continue;
      }
      case Step::kTextEscape: {
        bool accepting = !gate_ || gate_->accepting();
        if (byte == transfer::kFileStart && accepting) {
          name_.clear();
          step_ = Step::kName;
        } else if (byte == transfer::kBatchEnd && accepting) {
          sink.OnBatchEnd();
          if (gate_) gate_->OnBatchEnd();
          step_ = Step::kText;
        } else if (byte == kEsc) {
          // The first ESC goes to the screen; this one may still start a frame.
          Text(std::string_view("\x1b", 1), sink);
        } else {
          const char pair[2] = {static_cast<char>(kEsc), static_cast<char>(byte)};
          Text(std::string_view(pair, 2), sink);
          step_ = Step::kText;
        }
        ++i;
        continue;
      }
      case Step::kName: {
        size_t end = bytes.find(static_cast<char>(kEsc), i);
        if (end == std::string_view::npos) end = bytes.size();
        size_t room = kMaxNameBytes - name_.size();
        name_.append(bytes.substr(i, std::min(room, end - i)));
        i = end;
        if (i < bytes.size()) {
          step_ = Step::kNameEscape;
          ++i;
        }
        continue;
      }
      case Step::kNameEscape:
        ++i;
        if (byte == transfer::kDataStart) {
          decoder_ = transfer::DataDecoder();
          step_ = Step::kData;
          sink.OnFileStart(name_);
        } else {
          sink.OnBadFrame(name_);
          // A second ESC may begin the next frame; any other byte is consumed.
          step_ = byte == kEsc ? Step::kTextEscape : Step::kText;
        }
        continue;
      case Step::kData: {
        uint8_t stored = 0;
        transfer::DataDecoder::Result result = decoder_.Feed(byte, &stored);
        ++i;
        if (result == transfer::DataDecoder::Result::kByte) {
          data.push_back(static_cast<char>(stored));
        } else if (result == transfer::DataDecoder::Result::kSenderCutOff) {
          if (!data.empty()) sink.OnFileData(data);
          data.clear();
          sink.OnFileCutOff();
        } else if (result == transfer::DataDecoder::Result::kEndOfFile) {
          if (!data.empty()) sink.OnFileData(data);
          data.clear();
          step_ = Step::kText;
          sink.OnFileEnd();
        }
        continue;
      }
    }
  }
  if (!data.empty()) sink.OnFileData(data);
}

}  // namespace quaylink::remote
