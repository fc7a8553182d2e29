#include "remote/put_get.h"

#include <algorithm>

#include "platform/stop_request.h"
#include "protocol/reply_texts.h"
#include "remote/downloads.h"
#include "remote/file_send.h"
#include "remote/frame_gate.h"
#include "remote/frame_receiver.h"
#include "remote/frame_sender.h"
#include "remote/line_feed.h"
#include "remote/screen.h"
#include "remote/text_watch.h"

namespace quaylink::remote {
namespace {

// How long the prompt after a transfer is waited for.
constexpr int kPromptWaitMs = 3000;
// The probe for a waiting UPLOAD: ESC and a byte that starts no frame. A
// waiting UPLOAD answers "No N after Esc."; at the prompt the escape filter
// hands the byte on and the line editor echoes it (no prompt and no path
// holds a control byte), and DEL removes it again.
constexpr char kProbe[] = "\x1b\x01";
constexpr char kProbeEcho = '\x01';
constexpr char kDel[] = "\x7f";
// The silence --get accepts in any case: DOWNLOAD waits 15 s after its
// announcement.
constexpr int kAnnouncementMs = 20000;

// What the PC's text is watched for on the way to its UPLOAD wait.
struct UploadWaitSigns {
  TextMatcher* waiting;     // "Waiting for upload"
  ReadyWatcher* ready;      // the answer to a line end at the prompt
  TextMatcher* no_n;        // a waiting UPLOAD's answer to the probe
  TextMatcher* probe_echo;  // the prompt's answer to it
};

bool Written(Line& line, std::string_view bytes, Screen& screen) {
  if (line.Write(bytes)) return true;
  screen.Message("the line has gone away");
  return false;
}

// Brings the PC to a waiting UPLOAD, and is true once it has shown that it
// waits: "Waiting for upload" came, or its answer to the probe. A line end
// first; when the PC is silent (an UPLOAD typed in the terminal already
// drops it), the probe. The prompt's answer to either leads to UPLOAD typed
// here. Nothing of a frame goes out before; a guess would have the prompt
// run the file's bytes as commands.
bool ReachUploadWait(Line& line, LineFeed& feed, Screen& screen, const SessionOptions& options,
                     const UploadWaitSigns& signs) {
  const int timeout_ms = options.timeout_ms;
  if (!Written(line, "\r", screen)) return false;
  feed.ReadUntil(
      options.line_end_answer_ms, screen, [&] { return signs.ready->seen(); }, true);
  if (StopRequestSignal()) return false;
  // "Waiting for upload" with no prompt after it: an UPLOAD typed just now.
  // (One before the prompt's answer is an earlier UPLOAD's.)
  if (!signs.ready->seen() && signs.waiting->count() > 0) return true;
  if (!signs.ready->seen()) {
    const int echoes = signs.probe_echo->count();
    if (!Written(line, kProbe, screen)) return false;
    bool answered = feed.ReadUntil(timeout_ms, screen, [&] {
      return signs.no_n->count() > 0 || signs.probe_echo->count() > echoes;
    });
    if (!answered) {
      if (!StopRequestSignal()) screen.Message("the PC answers neither a line end nor an ESC");
      return false;
    }
    if (signs.no_n->count() > 0) return true;
    if (!Written(line, kDel, screen)) return false;
  }
  const int waits = signs.waiting->count();
  if (!Written(line, "upload\r", screen)) return false;
  if (!feed.ReadUntil(timeout_ms, screen, [&] { return signs.waiting->count() > waits; })) {
    screen.Message("the PC did not start UPLOAD");
    return false;
  }
  return true;
}

}  // namespace

int RunPut(Line& line, const std::string& path, const SessionOptions& options) {
  Screen screen(options);
  FileSend send(screen);
  if (!send.Open(path)) return kExitFailure;

  FlowGate flow;
  TextMatcher waiting(protocol::kWaitingForUpload);
  TextMatcher failed(protocol::kUploadFailed);
  PromptWatcher prompt;
  // Before the send: the PC's answer to a line end, and to the probe.
  ReadyWatcher ready;
  TextMatcher no_n(protocol::kNoNAfterEsc);
  TextMatcher probe_echo(std::string(1, kProbeEcho));
  // The closing pause (XOFF, XON around the PC's closing of the file) is the
  // second one; the verdict and the prompt follow it.
  Downloads downloads(screen, options, nullptr, [&](std::string_view text) {
    waiting.Feed(text);
    ready.Feed(text);
    no_n.Feed(text);
    probe_echo.Feed(text);
    if (flow.resumes() >= 2) {
      failed.Feed(text);
      prompt.Feed(text);
    }
  });
  screen.set_log(options.log_fd);
  // UPLOAD sends no frames: every byte from the PC is text.
  FrameGate no_frames;
  FrameReceiver receiver(&no_frames);
  LineFeed feed(line, receiver, downloads, &flow);
  if (!ReachUploadWait(line, feed, screen, options, {&waiting, &ready, &no_n, &probe_echo})) {
    return kExitFailure;
  }

  SendResult result = send.Send(line, flow, options.timeout_ms,
                                [&](std::string_view bytes) { receiver.Feed(bytes, downloads); });
  if (result == SendResult::kLineFailed) {
    send.ReportFailed(result);
    return kExitFailure;
  }
  bool verdict = feed.ReadUntil(options.timeout_ms, screen, [&] { return prompt.seen(); });
  if (result != SendResult::kSent) {
    send.ReportFailed(result, send.KeptText());
    return kExitFailure;
  }
  if (!verdict) {
    screen.Message("no verdict from the PC on " + send.name());
    return kExitFailure;
  }
  if (failed.count() > 0) {
    screen.Message("the PC could not store " + send.name());
    return kExitFailure;
  }
  send.ReportSent();
  return kExitSuccess;
}

int RunGet(Line& line, const std::string& pattern, const SessionOptions& options) {
  Screen screen(options);
  TextMatcher not_found(protocol::kFileNotFound);
  TextMatcher no_name(protocol::kNoFilenameGiven);
  PromptWatcher prompt;
  bool watching = false;
  // The PC echoes the command; a prompt before that echo answers an earlier
  // line end (the wait for readiness may have taken a stale answer).
  TextMatcher echo("download " + pattern + "\r\n");
  FrameGate frames;
  Downloads downloads(screen, options, &frames, [&](std::string_view text) {
    if (!watching) return;
    not_found.Feed(text);
    no_name.Feed(text);
    for (size_t i = 0; i < text.size(); ++i) {
      if (!pattern.empty() && echo.Feed(text.substr(i, 1)) > 0) prompt.Reset();
      prompt.Feed(text.substr(i, 1));
    }
  });
  screen.set_log(options.log_fd);
  FrameReceiver receiver(&frames);
  LineFeed feed(line, receiver, downloads);
  // Without a pattern the DOWNLOAD was typed already (by the user of the
  // terminal program that runs this one as its helper): what comes is its
  // answer.
  bool typed = !pattern.empty();
  if (typed) {
    if (!feed.WaitReady(options.timeout_ms, screen)) return kExitFailure;
    if (!line.Write("download " + pattern + "\r")) {
      screen.Message("the line has gone away");
      return kExitFailure;
    }
  }
  // Frames only from here on, in answer to this command.
  watching = true;
  if (typed) {
    frames.OpenAfterEcho("download " + pattern + "\r\n");
  } else {
    frames.Open();
  }
  bool batch = pattern.find('*') != std::string::npos;
  auto finished = [&] {
    // A prompt counts only once the command's echo has come: one before it
    // answers an earlier line end.
    bool answered = !typed || echo.count() > 0;
    if (answered && prompt.seen() && !receiver.InFrame()) return true;
    if (!typed) return false;
    if (batch) return downloads.batch_ends() > 0;
    return downloads.file_ends() > 0 || not_found.count() > 0 || no_name.count() > 0;
  };
  int silence_ms = std::max(options.timeout_ms, kAnnouncementMs);
  if (!feed.ReadUntil(silence_ms, screen, finished, false, options.timeout_ms)) {
    return kExitFailure;
  }
  // Leave the line at the prompt.
  feed.ReadUntil(
      kPromptWaitMs, screen, [&] { return prompt.seen(); }, true);

  if (downloads.stored() == 0 && downloads.failed() == 0) {
    if (!typed) {
      screen.Message("the PC sent no file");
    } else {
      screen.Message(not_found.count() > 0 || batch ? "the PC sent no file for " + pattern
                                                    : "the PC did not send " + pattern);
    }
  }
  if (downloads.stored() > 0 && downloads.failed() == 0) return kExitSuccess;
  return kExitFailure;
}

}  // namespace quaylink::remote
