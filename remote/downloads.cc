#include "remote/downloads.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/write_all.h"
#include "protocol/reply_texts.h"
#include "remote/file_store.h"

namespace quaylink::remote {
namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(250);
// Received file bytes gathered before one write to the file.
constexpr size_t kWriteBatch = 1 << 16;
// The PC's wait between its announcement and the first frame.
constexpr int kAnnouncedWaitS = protocol::kAnnouncementWaitMs / 1000;

}  // namespace

void Downloads::OnText(std::string_view text) {
  screen_.Text(text);
  if (watch_) watch_(text);
}

void Downloads::Tick() {
  // A frame whose bytes stopped coming: the line says so once, not the last rate.
  if (open_ && !stall_shown_) {
    Clock::time_point now = Clock::now();
    // ShowProgress() sets stall_shown_, so this branch stays quiet until new data clear it.
    if (Seconds(now - last_data_) >= kStalledAfterSeconds) ShowProgress(now);
  }
  if (gate_ && gate_->announcements() != announcements_seen_) {
    announcements_seen_ = gate_->announcements();
    counting_ = true;
    announced_ = Clock::now();
    // -1 matches no remaining time, so the first count is always shown.
    shown_seconds_ = -1;
  }
  if (!counting_) return;
  if (gate_ && !gate_->accepting()) {
    counting_ = false;
    return;
  }
  // Whole seconds elapsed are subtracted: 2400 ms into a wait of 15 s gives 15 - 2 = 13. A late
  // frame holds the count at 0.
  int left = kAnnouncedWaitS - Milliseconds(Clock::now() - announced_) / 1000;
  if (left < 0) left = 0;
  if (left == shown_seconds_) return;
  shown_seconds_ = left;
  screen_.Progress("the download starts in " + std::to_string(left) + " s");
}

void Downloads::OnFileStart(const std::string& name) {
  // Must come first, while name_, bytes_ and fd_ still describe the earlier frame.
  Abandon();
  counting_ = false;
  std::string wanted = SanitiseName(name);
  if (wanted != name) {
    screen_.Message("the PC's name \"" + Printable(name) + "\" is stored as \"" + wanted + "\"");
  }
  std::string error;
  std::string dir = options_.download_dir.empty() ? "." : options_.download_dir;
  // name_ receives the name really used, which differs from the wanted one when that is taken, as
  // b.txt.1 for b.txt.
  fd_ = UniqueFd(CreateFreshFile(dir, wanted, &name_, &error));
  if (!fd_.valid()) {
    screen_.Message("cannot store " + wanted + ": " + error + "; its data are dropped");
    name_ = wanted;
    // With no file, this flag makes Close() return false, so the frame counts as failed at its
    // end.
    write_failed_ = true;
  } else {
    write_failed_ = false;
    if (name_ != wanted) {
      screen_.Message(wanted + " exists already; storing this one as " + name_);
    }
  }
  open_ = true;
  cut_off_ = false;
  bytes_ = 0;
  started_ = last_progress_ = last_data_ = Clock::now();
  stall_shown_ = false;
}

void Downloads::OnFileData(std::string_view data) {
  // Counts bytes received, including those dropped after a failure.
  bytes_ += data.size();
  if (fd_.valid() && !write_failed_) {
    pending_.append(data);
    if (pending_.size() >= kWriteBatch) Flush();
  }
  Clock::time_point now = Clock::now();
  last_data_ = now;
  // A line that says "stalled" is replaced at once, without waiting for the interval. last_data_
  // is already set, so the idle time is 0 and the stall mark clears.
  if (now - last_progress_ >= kProgressEvery || stall_shown_) {
    ShowProgress(now);
  }
}

void Downloads::ShowProgress(Clock::time_point now) {
  last_progress_ = now;
  double idle = Seconds(now - last_data_);
  stall_shown_ = idle >= kStalledAfterSeconds;
  screen_.Progress("receiving " + name_ + ": " + std::to_string(bytes_) + " bytes, " +
                   ProgressRate(bytes_, Seconds(now - started_), idle));
}

void Downloads::OnFileEnd() {
  ++file_ends_;
  if (cut_off_) {
    // What arrived is all the PC could read.
    KeepIncomplete("cut off",
                   "the PC could not read it after " + std::to_string(bytes_) + " bytes");
    return;
  }
  // Close() writes the last batch, so it must run before the outcome is counted or told.
  bool ok = Close();
  double seconds = Seconds(Clock::now() - started_);
  screen_.Note("[received " + name_ + ", " + std::to_string(bytes_) + " bytes]");
  if (ok) {
    ++stored_;
    screen_.Message("stored " + name_ + ": " + AmountText(bytes_, seconds));
  } else {
    ++failed_;
    screen_.Message("could not store " + name_ + " completely");
  }
}

void Downloads::OnBadFrame(const std::string& name) {
  screen_.Message("a frame for \"" + Printable(name) + "\" had no data start; ignored");
}

void Downloads::Abandon() {
  // Close() clears open_, so a second call, such as the destructor's, counts nothing twice.
  if (!open_) return;
  KeepIncomplete("incomplete",
                 "only " + std::to_string(bytes_) + " bytes arrived before the transfer broke off");
}

void Downloads::KeepIncomplete(const std::string& note, const std::string& why) {
  // Both this and complete_name are saved early: Close() releases the descriptor, and
  // MarkPartial() changes name_.
  bool had_file = fd_.valid();
  Close();
  ++failed_;
  screen_.Note("[received " + name_ + ", " + std::to_string(bytes_) + " bytes, " + note + "]");
  std::string complete_name = name_;
  std::string kept;
  if (had_file) {
    MarkPartial();
    if (name_ != complete_name) kept = "; kept as " + name_;
  }
  screen_.Message(complete_name + " is incomplete: " + why + kept);
}

void Downloads::MarkPartial() {
  std::string dir = options_.download_dir.empty() ? "." : options_.download_dir;
  std::string from = dir + "/" + name_;
  for (int n = 0; n <= 999; ++n) {
    // For a.bin the candidates are a.bin.partial, then a.bin.partial.1 and so on.
    std::string candidate = NumberedName(name_ + ".partial", n);
    std::string to = dir + "/" + candidate;
    // link() never replaces an existing file, unlike rename(). A file system
    // without hard links (FAT, many FUSE and network ones) may still rename
    // without replacing.
    bool moved = false;
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      moved = true;
    } else if (errno != EEXIST) {
      moved = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
    }
    if (moved) {
      name_ = candidate;
      return;
    }
    // errno comes from whichever call failed last. A taken name leads to the next number; another
    // error would recur, so the file keeps its name.
    if (errno != EEXIST) return;
  }
}

// Writes what the file has gathered; a failure is told once and the rest of
// the file's data are dropped.
void Downloads::Flush() {
  if (!write_failed_ && !WriteAll(fd_.get(), pending_)) {
    screen_.Message("writing " + name_ + " failed: " + std::strerror(errno));
    write_failed_ = true;
  }
  // Cleared after a failure too, so dropped data do not pile up.
  pending_.clear();
}

bool Downloads::Close() {
  open_ = false;
  // Flushing comes before write_failed_ is read, since this last write can fail as well.
  if (fd_.valid() && !write_failed_) Flush();
  pending_.clear();
  bool ok = !write_failed_;
  // A failed close can be the write that failed: it counts.
  if (fd_.valid() && close(fd_.Release()) != 0) ok = false;
  return ok;
}

}  // namespace quaylink::remote
