#include "shell/listings.h"

#include <chrono>

#include "core/command_text.h"
#include "link/link.h"
#include "shell/typed_byte.h"

namespace quaylink {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kCtrlZ = 26;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
// DIR sends the lines it has gathered once they hold this many bytes.
constexpr size_t kListingBatch = 4096;
constexpr char kOpenFailedLine[] = "Open failed.\r\n";
// How often a long read of LIST looks at the line and the stop signals.
constexpr auto kLongReadLook = std::chrono::milliseconds(200);
using Clock = std::chrono::steady_clock;

// `text` followed by the blanks, cut to one column.
std::string Column(const std::string& text, const std::string& column_blanks) {
  return (text + column_blanks).substr(0, kColumnWidth);
}

}  // namespace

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
    if (between_blocks_) between_blocks_();
    // A hole reads as zero bytes, which are dropped here: skipped unread.
    if (dropping_) file_.SkipHole();
    size_t delivered = 0;
    if (!file_.Read(block_, kBlockSize, &delivered)) {
      ended_ = failed_ = true;
      return false;
    }
    if (delivered == 0) {
      ended_ = true;
      return false;
    }
    filled_ = delivered;
    at_ = 0;
  }
  *byte = block_[at_];
  return true;
}

bool TextReader::EndsLine(uint8_t byte) const {
  return byte == kCr || byte == kCtrlZ || (lf_ends_line_ && byte == kLf);
}

bool TextReader::NextLine(std::string* line) {
  uint8_t byte = 0;
  // End test: skip blanks and control bytes, but never 26.
  dropping_ = true;
  for (;;) {
    if (!Peek(&byte) || byte == kCtrlZ) return false;
    if (byte > 32) break;
    ++at_;
  }
  line->clear();
  dropping_ = false;
  while (Peek(&byte) && !EndsLine(byte)) {
    if (line->size() < max_line_) line->push_back(static_cast<char>(byte));
    dropping_ = line->size() >= max_line_;
    ++at_;
  }
  dropping_ = false;
  // The line end, and its usual partner right after it.
  if (Peek(&byte) && (byte == kCr || byte == kLf)) {
    const uint8_t partner = byte == kCr ? kLf : kCr;
    ++at_;
    if (Peek(&byte) && byte == partner) ++at_;
  }
  return true;
}

namespace {

// True when the page is full and the pause will wait for a key.
bool PauseDue(const ServerState& state) {
  return state.PageLineCount >= kPageLines && state.FirstName != kContinuousPrinting;
}

}  // namespace

bool PagePause(ServerState& state) {
  if (!PauseDue(state)) return true;
  bool go_on = true;
  state.ReceivedByte = ReceiveTypedByte(state);
  if (state.ReceivedByte == kEsc) {
    state.ReceivedByte = ReceiveTypedByte(state);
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
  state.FirstName = CommandArgument(state.CommandLine, kListWord.size());
  state.ListFile = state.platform.OpenForReading(state.FirstName);
  if (!state.ListFile) {
    SendText(state, kOpenFailedLine);
    state.CommandLine.clear();
    return;
  }
  state.PageLineCount = 0;
  SendText(state, kClearScreenText);
  bool read_failed = false;
  {
    TextReader reader(*state.ListFile, state.platform.LineFeedEndsTextLines());
    // Reading between two lines may take long (a huge line, a slow disk): the
    // line and the stop signals are looked at as often as a wait does.
    Clock::time_point next_look = Clock::now() + kLongReadLook;
    reader.set_between_blocks([&state, &next_look] {
      if (Clock::now() < next_look) return;
      WaitWatchingLine(state, 1);
      next_look = Clock::now() + kLongReadLook;
    });
    std::string line;
    bool stopped = false;
    while (!stopped && reader.NextLine(&line)) {
      line += "\r\n";
      SendText(state, line);
      ++state.PageLineCount;
      stopped = !PagePause(state);
    }
    read_failed = !stopped && reader.failed();
  }
  state.ListFile->Close();
  state.ListFile.reset();
  // The file could not be read to its end: said as for a file that cannot
  // be opened, LIST's one failure message.
  if (read_failed) SendText(state, kOpenFailedLine);
  state.CommandLine.clear();
}

DirectoryLines::DirectoryLines(ServerState& state, SearchRec& rec, const std::string& pattern)
    : state_(state), rec_(rec) {
  std::string directory = state.platform.GetCurrentDirectory();
  if (!directory.empty() && directory.back() == '\\') directory.pop_back();
  search_path_ = directory + "\\" + pattern;
}

bool DirectoryLines::Next(std::string* line) {
  SearchEntry entry;
  for (;;) {
    if (!started_) {
      started_ = true;
      rec_.SearchHandle = state_.platform.FindFirst(search_path_, kListAttributeMask, &entry);
    } else if (rec_.SearchHandle && !rec_.SearchHandle->FindNext(&entry)) {
      rec_.SearchHandle.reset();
    }
    if (!rec_.SearchHandle) return false;
    FillSearchRec(rec_, entry);
    if (rec_.EntryName.empty() || rec_.EntryName[0] == '.') continue;
    *line =
        EntryLine(rec_, DateTimeText(state_.platform, EntryDateTime(rec_)), state_.ColumnBlanks);
    return true;
  }
}

void ListDirectory(ServerState& state) {
  if (state.LineLength <= kDirWord.size()) {
    state.FirstName = "*.*";
  } else {
    state.FirstName = CommandArgument(state.CommandLine, kDirWord.size());
  }
  SendText(state, kClearScreenText);
  state.PageLineCount = 0;
  {
    DirectoryLines entries(state, state.Search, state.FirstName);
    // The lines go out gathered: all that have come before a pause waits,
    // else every kListingBatch bytes, and the rest at the end. Only the
    // boundaries of the writes change, never a byte or its order.
    std::string lines;
    std::string line;
    while (entries.Next(&line)) {
      lines += line;
      ++state.PageLineCount;
      if (lines.size() >= kListingBatch || PauseDue(state)) {
        SendText(state, lines);
        lines.clear();
      }
      if (!PagePause(state)) break;
    }
    if (!lines.empty()) SendText(state, lines);
  }
  state.CommandLine.clear();
}

}  // namespace quaylink
