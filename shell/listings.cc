// LIST and DIR: a text file and a directory search sent line by line, with a
// page pause after every seventh line.
#include "shell/listings.h"

#include "link/link.h"
#include "shell/command_loop.h"
#include "shell/commands.h"

namespace quaylink {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kCtrlZ = 26;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 1980 + 127;

// `text` followed by the blanks, cut to one column.
std::string Column(const std::string& text, const std::string& column_blanks) {
  return (text + column_blanks).substr(0, kColumnWidth);
}

}  // namespace

uint32_t PackDosDateTime(const LocalTime& time) {
  if (time.year < kFirstDosYear || time.year > kLastDosYear) return 0;
  uint32_t date = (static_cast<uint32_t>(time.year - kFirstDosYear) << 9) |
                  (static_cast<uint32_t>(time.month & 15) << 5) |
                  static_cast<uint32_t>(time.day & 31);
  uint32_t clock = (static_cast<uint32_t>(time.hour & 31) << 11) |
                   (static_cast<uint32_t>(time.minute & 63) << 5) |
                   static_cast<uint32_t>((time.second / 2) & 31);
  return (date << 16) | clock;
}

LocalTime UnpackDosDateTime(uint32_t packed) {
  LocalTime time;
  uint32_t date = packed >> 16;
  uint32_t clock = packed & 0xFFFF;
  time.year = kFirstDosYear + static_cast<int>(date >> 9);
  time.month = static_cast<int>((date >> 5) & 15);
  time.day = static_cast<int>(date & 31);
  time.hour = static_cast<int>(clock >> 11);
  time.minute = static_cast<int>((clock >> 5) & 63);
  time.second = static_cast<int>(clock & 31) * 2;
  return time;
}

void FillSearchRec(SearchRec& rec, const SearchEntry& entry) {
  rec.EntryName = entry.name;
  rec.EntryAttributes = entry.attributes;
  rec.EntrySize = static_cast<int32_t>(static_cast<uint32_t>(entry.size & 0xFFFFFFFFu));
  rec.EntryFullSize = entry.size;
  rec.EntryTime = PackDosDateTime(entry.last_write);
  rec.EntryLocalTime = entry.last_write;
}

LocalTime EntryDateTime(const SearchRec& rec) {
  const LocalTime& local = rec.EntryLocalTime;
  if (local.year >= kFirstDosYear && local.year <= kLastDosYear) {
    return UnpackDosDateTime(rec.EntryTime);
  }
  LocalTime time = local;
  time.second -= time.second % 2;
  return time;
}

std::string DateTimeText(Platform& platform, const LocalTime& time) {
  std::string text = platform.ShortDateText(time);
  if (time.hour != 0 || time.minute != 0 || time.second != 0) {
    text += ' ';
    text += platform.LongTimeText(time);
  }
  return text;
}

std::string EntryLine(const SearchRec& rec, const std::string& date_time_text,
                      const std::string& column_blanks) {
  std::string line = Column(rec.EntryName, column_blanks);
  line += Column(date_time_text, column_blanks);
  if (rec.EntryAttributes == kAttrDirectory) {
    line += "[dir]";
  } else {
    line += Column(std::to_string(rec.EntryFullSize), column_blanks);
  }
  line += "\r\n";
  return line;
}

bool TextReader::Peek(uint8_t* byte) {
  if (at_ == filled_) {
    if (ended_) return false;
    size_t delivered = 0;
    if (!file_.Read(block_, kBlockSize, &delivered) || delivered == 0) {
      ended_ = true;
      return false;
    }
    filled_ = delivered;
    at_ = 0;
  }
  *byte = block_[at_];
  return true;
}

bool TextReader::NextLine(std::string* line) {
  uint8_t byte = 0;
  // End test: skip blanks and control bytes, but never 26.
  for (;;) {
    if (!Peek(&byte) || byte == kCtrlZ) return false;
    if (byte > 32) break;
    ++at_;
  }
  line->clear();
  while (Peek(&byte) && byte != kCr && byte != kCtrlZ) {
    if (line->size() < max_line_) line->push_back(static_cast<char>(byte));
    ++at_;
  }
  if (Peek(&byte) && byte == kCr) {
    ++at_;
    if (Peek(&byte) && byte == kLf) ++at_;
  }
  return true;
}

bool PagePause(ServerState& state) {
  if (state.PageLineCount < kPageLines || state.FirstName == kContinuousPrinting) return true;
  bool go_on = true;
  state.ReceivedByte = ReceiveByte(state);
  if (state.ReceivedByte == kEsc) {
    state.ReceivedByte = ReceiveByte(state);
    if (state.ReceivedByte == kEsc) {
      go_on = false;
    } else if (state.ReceivedByte == 'R') {
      state.FirstName = kContinuousPrinting;
    }
  }
  state.PageLineCount = 0;
  return go_on;
}

void ListTextFile(ServerState& state) {
  if (state.LineLength <= 4) {
    state.CommandLine.clear();
    return;
  }
  state.FirstName = CommandArgument(state.CommandLine, 4);
  state.ListFile = state.platform.OpenForReading(state.FirstName);
  if (!state.ListFile) {
    SendText(state, "Open failed.\r\n");
    state.CommandLine.clear();
    return;
  }
  state.PageLineCount = 0;
  SendText(state, kClearScreenText);
  {
    TextReader reader(*state.ListFile);
    std::string line;
    while (reader.NextLine(&line)) {
      line += "\r\n";
      SendText(state, line);
      ++state.PageLineCount;
      if (!PagePause(state)) break;
    }
  }
  state.ListFile.reset();
  state.CommandLine.clear();
}

void ListDirectory(ServerState& state) {
  if (state.LineLength <= 3) {
    state.FirstName = "*.*";
  } else {
    state.FirstName = CommandArgument(state.CommandLine, 3);
  }
  std::string directory = state.platform.GetCurrentDirectory();
  if (!directory.empty() && directory.back() == '\\') directory.pop_back();
  std::string search_path = directory + "\\" + state.FirstName;
  SendText(state, kClearScreenText);
  state.PageLineCount = 0;
  SearchRec& rec = state.Search;
  SearchEntry entry;
  rec.SearchHandle = state.platform.FindFirst(search_path, kListAttributeMask, &entry);
  if (rec.SearchHandle) {
    do {
      FillSearchRec(rec, entry);
      if (rec.EntryName.empty() || rec.EntryName[0] == '.') continue;
      std::string line =
          EntryLine(rec, DateTimeText(state.platform, EntryDateTime(rec)), state.ColumnBlanks);
      SendText(state, line);
      ++state.PageLineCount;
      if (!PagePause(state)) break;
    } while (rec.SearchHandle->FindNext(&entry));
    rec.SearchHandle.reset();
  }
  state.CommandLine.clear();
}

}  // namespace quaylink
