#include "remote/downloads.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/write_all.h"
#include "remote/file_store.h"

namespace quaylink::remote {
namespace {

constexpr auto kProgressEvery = std::chrono::milliseconds(250);
// Received file bytes gathered before one write to the file.
constexpr size_t kWriteBatch = 1 << 16;

}  // namespace

void Downloads::OnText(std::string_view text) {
  screen_.Text(text);
  if (watch_) watch_(text);
}

void Downloads::OnFileStart(const std::string& name) {
  Abandon();
  std::string wanted = SanitiseName(name);
  if (wanted != name) {
    screen_.Message("the PC's name \"" + Printable(name) + "\" is stored as \"" + wanted + "\"");
  }
  std::string error;
  std::string dir = options_.download_dir.empty() ? "." : options_.download_dir;
  fd_ = CreateFreshFile(dir, wanted, &name_, &error);
  if (fd_ < 0) {
    screen_.Message("cannot store " + wanted + ": " + error + "; its data are dropped");
    name_ = wanted;
    write_failed_ = true;
  } else {
    write_failed_ = false;
    if (name_ != wanted) {
      screen_.Message(wanted + " exists already; storing this one as " + name_);
    }
  }
  open_ = true;
  bytes_ = 0;
  started_ = last_progress_ = Clock::now();
}

void Downloads::OnFileData(std::string_view data) {
  bytes_ += data.size();
  if (fd_ >= 0 && !write_failed_) {
    pending_.append(data);
    if (pending_.size() >= kWriteBatch) Flush();
  }
  Clock::time_point now = Clock::now();
  if (now - last_progress_ >= kProgressEvery) {
    last_progress_ = now;
    screen_.Progress("receiving " + name_ + ": " + std::to_string(bytes_) + " bytes, " +
                     RateText(bytes_, Seconds(now - started_)));
  }
}

void Downloads::OnFileEnd() {
  ++file_ends_;
  bool ok = Close();
  double seconds = Seconds(Clock::now() - started_);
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
  if (!open_) return;
  Close();
  ++failed_;
  screen_.Message(name_ + " is incomplete: only " + std::to_string(bytes_) +
                  " bytes arrived before the transfer broke off");
}

// Writes what the file has gathered; a failure is told once and the rest of
// the file's data are dropped.
void Downloads::Flush() {
  if (!write_failed_ && !WriteAll(fd_, pending_)) {
    screen_.Message("writing " + name_ + " failed: " + std::strerror(errno));
    write_failed_ = true;
  }
  pending_.clear();
}

bool Downloads::Close() {
  open_ = false;
  if (fd_ >= 0 && !write_failed_) Flush();
  pending_.clear();
  bool ok = !write_failed_;
  if (fd_ >= 0) {
    if (close(fd_) != 0) ok = false;
    fd_ = -1;
  }
  return ok;
}

}  // namespace quaylink::remote
