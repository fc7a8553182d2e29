// The downloads store of quaylink-term: the frames the PC sends become files
// in the download folder (remote/file_store.h chooses their names), the text
// around them goes to the screen.
#ifndef QUAYLINK_REMOTE_DOWNLOADS_H_
#define QUAYLINK_REMOTE_DOWNLOADS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"
#include "remote/elapsed.h"
#include "remote/frame_gate.h"
#include "remote/frame_receiver.h"
#include "remote/screen.h"
#include "remote/session_options.h"

namespace quaylink::remote {

// A frame that cannot be stored (no file, a failed write) is still read to
// its end, its data dropped, and counts as failed; so does one that the line
// leaves unfinished, or that the PC marks as cut off (it could not read the
// whole file), which keeps what arrived under NAME.partial, never under the
// name of a complete file.
class Downloads final : public FrameSink {
 public:
  // Sees every piece of text, after the screen.
  using TextWatch = std::function<void(std::string_view)>;

  // `gate`: the gate whose announcements start the countdown; may be null.
  // `screen`, `options` and `gate` must outlive the store.
  Downloads(Screen& screen, const SessionOptions& options, const FrameGate* gate = nullptr,
            TextWatch watch = nullptr)
      : screen_(screen), options_(options), watch_(std::move(watch)), gate_(gate) {}
  ~Downloads() override { Abandon(); }
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  void OnText(std::string_view text) override;
  void OnFileStart(const std::string& name) override;
  void OnFileData(std::string_view data) override;
  void OnFileCutOff() override { cut_off_ = true; }
  void OnFileEnd() override;
  void OnBatchEnd() override { ++batch_ends_; }
  void OnBadFrame(const std::string& name) override;
  // Counts down the PC's 15 seconds after an announcement of the gate.
  void Tick() override;

  // Ends a frame that the line left unfinished: what arrived stays, and the
  // screen says so. Nothing when no frame is open.
  void Abandon();

  // Files stored completely, and files stored in part or not at all.
  int stored() const { return stored_; }
  int failed() const { return failed_; }
  int file_ends() const { return file_ends_; }
  int batch_ends() const { return batch_ends_; }

 private:
  void Flush();
  bool Close();
  // The progress line of the open frame: its bytes, and its rate or "stalled".
  void ShowProgress(Clock::time_point now);
  // Closes the open frame's file, counts it as failed and keeps what arrived
  // under NAME.partial, never under the name of a complete file; `note` for
  // the screen's record, `why` for the message.
  void KeepIncomplete(const std::string& note, const std::string& why);
  // Moves the stored file to a name that says it is incomplete.
  void MarkPartial();

  Screen& screen_;
  const SessionOptions& options_;
  TextWatch watch_;
  UniqueFd fd_;
  bool open_ = false;
  bool write_failed_ = false;
  bool cut_off_ = false;
  std::string name_;
  std::string pending_;
  uint64_t bytes_ = 0;
  Clock::time_point started_;
  Clock::time_point last_progress_;
  Clock::time_point last_data_;
  bool stall_shown_ = false;
  int stored_ = 0;
  int failed_ = 0;
  int file_ends_ = 0;
  int batch_ends_ = 0;
  const FrameGate* gate_;
  int announcements_seen_ = 0;
  bool counting_ = false;
  Clock::time_point announced_;
  int shown_seconds_ = -1;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_DOWNLOADS_H_
