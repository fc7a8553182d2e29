#include "protocol/protocol_files.h"

#include <cstdio>

#include "core/event_log.h"
#include "platform/dos_names.h"

namespace quaylink::protocol {

namespace {

constexpr std::string_view kSeparators = "\\/:";

std::string_view LastComponent(std::string_view name) {
  size_t end = name.find_last_of(kSeparators);
  return end == std::string_view::npos ? name : name.substr(end + 1);
}

// Adds `path` when it opens as a file.
void AddWhenItOpens(ServerState& state, std::string_view word, std::string path,
                    std::string_view name, std::vector<SendItem>* items) {
  if (!state.platform.OpenForReading(path)) {
    LogFile(state, word, path, 0, "", "not found");
    return;
  }
  items->push_back(SendItem{std::move(path), std::string(name)});
}

}  // namespace

std::vector<SendItem> FilesToSend(ServerState& state, std::string_view word,
                                  const std::string& argument) {
  std::vector<SendItem> items;
  if (argument.find_first_of("*?") == std::string::npos) {
    AddWhenItOpens(state, word, argument, LastComponent(argument), &items);
    return items;
  }
  size_t end = argument.find_last_of(kSeparators);
  std::string directory = end == std::string::npos ? std::string() : argument.substr(0, end + 1);
  SearchEntry entry;
  std::unique_ptr<DirectorySearch> search =
      state.platform.FindFirst(argument, kDownloadAttributeMask, &entry);
  if (!search) return items;
  do {
    if ((entry.attributes & kAttrDirectory) != 0) continue;
    AddWhenItOpens(state, word, directory + entry.name, entry.name, &items);
  } while (search->FindNext(&entry));
  return items;
}

bool OpenToSend(ServerState& state, const SendItem& item, uint64_t* size, int64_t* mtime) {
  state.TransferFile = state.platform.OpenForReading(item.path);
  if (!state.TransferFile || !state.TransferFile->Size(size)) {
    state.TransferFile.reset();
    return false;
  }
  if (!state.TransferFile->LastWriteSeconds(mtime) || *mtime < 0) *mtime = 0;
  return true;
}

std::string StoredName(std::string_view sent) {
  std::string_view name = LastComponent(sent);
  if (name.empty() || name == "." || name == "..") return std::string();
  for (char c : name) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127) return std::string();
  }
  // The PC would store these under another name (it drops trailing dots
  // and blanks) or not at all (a device): on either platform the name the
  // log gives must be the file that holds the data.
  if (WindowsRefusesName(name)) return std::string();
  return std::string(name);
}

bool OpenToReceive(ServerState& state, const std::string& name, Arrival arrival, uint64_t length,
                   uint64_t* have, bool* exists) {
  *have = 0;
  *exists = state.platform.IdentityOf(name).known;
  state.TransferFile.reset();
  if (arrival == Arrival::kProtect && *exists) return false;
  if (arrival == Arrival::kResume && *exists) {
    std::unique_ptr<File> old = state.platform.OpenForReading(name);
    uint64_t size = 0;
    if (old && old->Size(&size)) {
      old.reset();
      if (length != 0 && size >= length) return false;
      state.TransferFile = state.platform.OpenForAppending(name);
      if (state.TransferFile) *have = size;
      *exists = false;
      return state.TransferFile != nullptr;
    }
  }
  *exists = false;
  state.TransferFile = state.platform.CreateForWriting(name);
  return state.TransferFile != nullptr;
}

bool CloseReceived(ServerState& state, const std::string& name, int64_t mtime, bool complete) {
  bool closed = state.TransferFile && state.TransferFile->Close();
  state.TransferFile.reset();
  if (complete && closed && mtime > 0) state.platform.SetLastWriteTime(name, mtime);
  return closed;
}

KeepOnCutOff::KeepOnCutOff(ServerState& state, std::string_view word, const std::string& name,
                           const uint64_t* bytes, std::string_view protocol)
    : note_(state, [&state, word = std::string(word), name, bytes,
                    protocol = std::string(protocol)](std::string_view why) {
        if (!state.TransferFile) return;  // closed and logged already
        bool closed = CloseReceived(state, name, 0, false);
        LogFile(state, word, name, *bytes, protocol,
                "partial (cut off: " + std::string(why) + (closed ? ")" : ", the close failed)"));
      }) {}

void LogFile(ServerState& state, std::string_view word, std::string_view name, uint64_t bytes,
             std::string_view protocol, std::string_view outcome) {
  std::string line(word);
  for (char& c : line) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  line += ' ';
  line += name;  // the log's sink shows control bytes as \xNN
  line += ": ";
  if (!protocol.empty()) {
    line += std::to_string(bytes) + " bytes, ";
    line += protocol;
    line += ", ";
  }
  line += outcome;
  LogEvent(state, line);
}

FileFacts ParseFileFacts(std::string_view text) {
  FileFacts facts;
  size_t at = 0;
  auto skip_blanks = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  skip_blanks();
  uint64_t length = 0;
  size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 19) {
    length = length * 10 + static_cast<uint64_t>(text[at++] - '0');
    ++digits;
  }
  if (digits == 0) return facts;
  facts.length = length;
  facts.length_known = true;
  skip_blanks();
  int64_t mtime = 0;
  digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '7' && digits < 20) {
    mtime = mtime * 8 + (text[at++] - '0');
    ++digits;
  }
  facts.mtime = mtime;
  return facts;
}

uint32_t SentMode(ServerState& state, const SendItem& item) {
  SearchEntry entry;
  std::unique_ptr<DirectorySearch> search =
      state.platform.FindFirst(item.path, kDownloadAttributeMask, &entry);
  bool read_only = search && (entry.attributes & kAttrReadOnly) != 0;
  return read_only ? 0100444 : 0100644;
}

std::string FormatMode(uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
  return text;
}

std::string FormatFileFacts(uint64_t length, int64_t mtime) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu %llo", static_cast<unsigned long long>(length),
                static_cast<unsigned long long>(mtime < 0 ? 0 : mtime));
  return text;
}

}  // namespace quaylink::protocol
