/*
 * Answers a Kermit peer's generic commands with the shell's own steps and turns each outcome into
 * a Reply. KserverCommand builds the command object over the shared ServerState and hands it to
 * the Kermit server loop. Names pass through Argument before they reach a step or the platform.
 * Listings and file contents leave as reply sources, whose Next yields them piece by piece after
 * the command method has returned.
 */
#include "shell/kermit_server_commands.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "core/command_text.h"
#include "core/event_log.h"
#include "kermit/server.h"
#include "link/link.h"
#include "shell/copy.h"
#include "shell/file_commands.h"
#include "shell/listings.h"

namespace quaylink {

namespace {

using kermit::Reply;

// DIR's entry lines as a text reply, read from the search as the reply
// leaves. The search has a record of its own: GET's searches and the shell's
// stay untouched.
class ListingSource final : public kermit::ReplySource {
 public:
  ListingSource(ServerState& state, const std::string& pattern) : lines_(state, rec_, pattern) {}

  // Gathers whole lines until `max` bytes are pending, then hands out at most `max`. With lines of
  // 50 bytes and a `max` of 94, two lines are read, 94 bytes leave and 6 wait for the next call.
  // False comes only once the search and the remainder are both used up.
  bool Next(std::string& out, size_t max) override {
    std::string line;
    while (pending_.size() < max && lines_.Next(&line)) pending_ += line;
    if (pending_.empty()) return false;
    size_t n = pending_.size() < max ? pending_.size() : max;
    out.append(pending_, 0, n);
    pending_.erase(0, n);
    return true;
  }

 private:
  // Declared before `lines_`, whose constructor is given it: members are built in this order.
  SearchRec rec_;
  DirectoryLines lines_;
  std::string pending_;
};

// A file's bytes as they are, read as the reply leaves: never the whole file
// in memory. A read error ends the reply.
class FileSource final : public kermit::ReplySource {
 public:
  explicit FileSource(std::unique_ptr<File> file) : file_(std::move(file)) {}

  // Appends to `out`, keeping what it already holds: the string grows by `max` to make room for
  // the read, then shrinks to what was delivered.
  bool Next(std::string& out, size_t max) override {
    if (!file_) return false;
    size_t at = out.size();
    out.resize(at + max);
    size_t delivered = 0;
    // End of file and read error end alike: `out` gets its old length back and the file is
    // released, so a later call stops at the null check.
    if (!file_->Read(out.data() + at, max, &delivered) || delivered == 0) {
      out.resize(at);
      file_.reset();
      return false;
    }
    out.resize(at + delivered);
    return true;
  }

 private:
  std::unique_ptr<File> file_;
};

// Lower case is enough here, since Argument has already lowered the path.
bool IsLetter(char c) {
  return c >= 'a' && c <= 'z';
}

}  // namespace

std::string ShellServerCommands::Argument(std::string_view text) {
  std::string argument = TrimLine(std::string(text));
  state_.platform.LowerCase(&argument);
  return argument;
}

Reply ShellServerCommands::Cwd(std::string_view directory) {
  std::string path = Argument(directory);
  bool changed = false;
  bool as_drive = (path.size() == 2 && IsLetter(path[0]) && path[1] == ':');
  if (path.size() == 1 && IsLetter(path[0])) {
    SearchEntry entry;
    std::unique_ptr<DirectorySearch> here =
        state_.platform.FindFirst(path, kAttrDirectory | kAttrHidden | kAttrSystem, &entry);
    // With "d", a directory of that name keeps it a path; no match, or a plain file called "d",
    // makes it a drive.
    as_drive = !here || (entry.attributes & kAttrDirectory) == 0;
  }
  if (as_drive) {
    changed = ChangeDeviceTo(state_, path);
  } else {
    // An empty argument, which is never a drive, leads to the configured initial directory.
    changed = ChangeDirectoryTo(state_, path.empty() ? state_.Settings.InitialDirectory : path);
  }
  if (!changed) return Reply::Error(std::string(as_drive ? kDeviceNotFound : kDirectoryNotFound));
  return Reply::Ack(state_.platform.GetCurrentDirectory());
}

Reply ShellServerCommands::Directory(std::string_view pattern) {
  std::string argument = Argument(pattern);
  if (argument.empty()) argument = "*.*";
  LogEvent(state_, "DIR " + argument + ": listed");
  return Reply::Text(std::make_unique<ListingSource>(state_, argument));
}

Reply ShellServerCommands::Erase(std::string_view pattern) {
  if (!EraseNamedFile(state_, Argument(pattern))) return Reply::Error(std::string(kEraseFailed));
  return Reply::Ack();
}

Reply ShellServerCommands::Rename(std::string_view from, std::string_view to) {
  if (!RenameNamedFile(state_, Argument(from), Argument(to))) {
    return Reply::Error(std::string(kRenameFailed));
  }
  return Reply::Ack();
}

Reply ShellServerCommands::Copy(std::string_view from, std::string_view to) {
  switch (CopyNamedFile(state_, Argument(from), Argument(to))) {
    case CopyOutcome::kCopied:
      return Reply::Ack();
    case CopyOutcome::kSourceMissing:
      return Reply::Error(std::string(kNoInputFile));
    case CopyOutcome::kFailed:
      break;
  }
  return Reply::Error(std::string(kCopyFailed));
}

Reply ShellServerCommands::Type(std::string_view name) {
  std::string argument = Argument(name);
  std::unique_ptr<File> file;
  // An empty name is not opened; `file` stays null and takes the same error path as a failed open.
  if (!argument.empty()) file = state_.platform.OpenForReading(argument);
  if (!file) {
    LogEvent(state_, "TYPE " + argument + ": open failed");
    return Reply::Error(std::string(kOpenFailed));
  }
  uint64_t size = 0;
  // The size serves only the log line; when it can't be had, the reply still goes out.
  std::string told = file->Size(&size) ? std::to_string(size) + " bytes" : "sent";
  LogEvent(state_, "TYPE " + argument + ": " + told);
  return Reply::Text(std::make_unique<FileSource>(std::move(file)));
}

Reply ShellServerCommands::Space(std::string_view /*area*/) {
  // The drive is the first two characters of the current directory: "C:\temp" gives "C:". The
  // peer's area is ignored.
  std::string drive = state_.platform.GetCurrentDirectory().substr(0, 2);
  uint64_t free_bytes = 0;
  if (!state_.platform.FreeSpace(&free_bytes)) {
    LogEvent(state_, "SPACE " + drive + ": unknown");
    return Reply::Error("Free space unknown.");
  }
  std::string text = drive + " " + std::to_string(free_bytes) + " bytes free";
  LogEvent(state_, "SPACE " + text);
  return Reply::Ack(text);
}

void KserverCommand(ServerState& state) {
  // "kermit -x" is taken only as the whole line, as a Unix host's Kermit
  // takes it; anything after it makes the line no command.
  if (state.CommandLine.compare(0, kKermitServerWord.size(), kKermitServerWord) == 0 &&
      state.CommandLine != kKermitServerWord) {
    return;
  }
  ShellServerCommands commands(state);
  // Any other end leaves `Running` as it was.
  if (kermit::RunServer(state, commands) == kermit::ServerEnd::kBye) {
    // The goodbye QUIT says; the command loop then ends the server.
    SendText(state, "Bye.");
    state.Running = false;
  }
}

Reply ShellServerCommands::Help(std::string_view /*topic*/) {
  LogEvent(state_, "HELP: sent");
  return Reply::Text(kServerHelpText);
}

}  // namespace quaylink
