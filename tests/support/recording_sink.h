// Test double: a FrameSink that writes down what the receiver reports, for
// the quaylink-term tests.
#ifndef QUAYLINK_TESTS_SUPPORT_RECORDING_SINK_H_
#define QUAYLINK_TESTS_SUPPORT_RECORDING_SINK_H_

#include <string>
#include <string_view>

#include "remote/frame_receiver.h"

namespace quaylink::remote {

// Records each event as KIND:BYTES| (T text, S file start with its name, D
// data, E file end, Z batch end, X bad frame with its name). Consecutive text
// or data are joined, so the record does not depend on how the stream was
// cut.
class RecordingSink final : public FrameSink {
 public:
  void OnText(std::string_view text) override { Add('T', text); }
  void OnFileStart(const std::string& name) override { Add('S', name); }
  void OnFileData(std::string_view data) override { Add('D', data); }
  void OnFileEnd() override {
    ++file_ends;
    Add('E', "");
  }
  void OnBatchEnd() override { Add('Z', ""); }
  void OnBadFrame(const std::string& name) override { Add('X', name); }

  std::string record;
  int file_ends = 0;

 private:
  void Add(char kind, std::string_view bytes) {
    if ((kind == 'T' || kind == 'D') && kind == last_) {
      record.insert(record.size() - 1, bytes);
      return;
    }
    record += kind;
    record += ':';
    record.append(bytes);
    record += '|';
    last_ = kind;
  }
  char last_ = 0;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_TESTS_SUPPORT_RECORDING_SINK_H_
