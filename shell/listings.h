// The paged listings LIST and DIR: a text file and a directory search sent
// line by line, with a page pause after every seventh line; and the pieces of
// them that stand on their own, the entry line of DIR and the text reader of
// LIST. The directory search record is core/search_rec.h.
#ifndef QUAYLINK_SHELL_LISTINGS_H_
#define QUAYLINK_SHELL_LISTINGS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/search_rec.h"
#include "core/server_state.h"
#include "platform/platform.h"

namespace quaylink {

inline constexpr std::string_view kListWord = "list";
inline constexpr std::string_view kDirWord = "dir";
// LIST's failure message, without its line end.
inline constexpr std::string_view kOpenFailed = "Open failed.";

// LIST: a text file, as TextReader reads it. The command loop runs it only on
// a line longer than the word; a shorter one names nothing and sends nothing.
void ListTextFile(ServerState& state);
// DIR: the entries of a pattern in the current directory ("*.*" when the line
// is no longer than the word), volume labels and names beginning with "."
// left out.
void ListDirectory(ServerState& state);
// After each listed line: false means stop the listing.
bool PagePause(ServerState& state);

// The attribute mask of DIR's search: read-only, hidden, system, directory and
// archive, so that only volume labels are left out.
inline constexpr uint32_t kListAttributeMask =
    kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory | kAttrArchive;
static_assert(kListAttributeMask == 55);
// The FirstName that puts a listing in continuous mode (no page pauses).
inline constexpr char kContinuousPrinting[] = "continuousprinting";
// Lines between two page pauses.
inline constexpr int32_t kPageLines = 7;
// The longest line LIST sends, without its CR LF.
inline constexpr size_t kListLineWidth = 78;
// Width of each column of DIR's entry line.
inline constexpr size_t kColumnWidth = 24;

// The entry lines of DIR, one at a time, for `pattern` in the current
// directory (its search path: the directory, "\" and the pattern as given): volume labels and names
// beginning with "." left out, in the order of the search. The search is open from the first line
// on until the lines have ended or the object goes; `rec` is its record.
// DIR sends them with its page pauses; the Kermit server as one text.
class DirectoryLines {
 public:
  DirectoryLines(ServerState& state, SearchRec& rec, const std::string& pattern);
  DirectoryLines(const DirectoryLines&) = delete;
  DirectoryLines& operator=(const DirectoryLines&) = delete;
  ~DirectoryLines() { rec_.SearchHandle.reset(); }

  // The next entry line, CR LF included, into `*line`; false when there is
  // none left.
  bool Next(std::string* line);

 private:
  ServerState& state_;
  SearchRec& rec_;
  std::string search_path_;
  bool started_ = false;
};

// One entry line of DIR: name, date-time text and size (or "[dir]" when the
// attributes are exactly 16, not filled), each text followed by
// `column_blanks` and cut to 24 bytes, then CR LF. The size column shows the
// whole size, also from 2^31 bytes on.
std::string EntryLine(const SearchRec& rec, const std::string& date_time_text,
                      const std::string& column_blanks);

// Reads the lines of a text file as LIST shows them:
//  - before each line, bytes of value 32 or less are skipped, except 26;
//    meeting 26 or the end of the file ends the listing;
//  - a line runs up to the next CR, 26 or the end of the file; LF stays in it,
//    unless `lf_ends_line` (the host's text files end lines with LF): then
//    LF ends a line too;
//  - the CR is consumed, and one LF right after it; with `lf_ends_line`, an
//    LF that ended the line is consumed, and one CR right after it;
//  - 26 is never consumed, so it ends the listing for good;
//  - a read error counts as the end of the file (failed() tells it apart).
// The file is read in blocks; of each line only the first `max_line` bytes are
// kept, the rest is read and dropped, so a line of any length needs no more
// memory than that. Where bytes are dropped (before a line, after the kept
// part of one) the holes of a sparse file are skipped unread: they hold only
// zero bytes.
class TextReader {
 public:
  explicit TextReader(File& file, bool lf_ends_line = false, size_t max_line = kListLineWidth)
      : file_(file), lf_ends_line_(lf_ends_line), max_line_(max_line) {}
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // The next line into `*line` (cut to max_line bytes); false when the
  // listing is complete.
  bool NextLine(std::string* line);
  // True when the listing ended at a read error, not at the file's end.
  bool failed() const { return failed_; }
  // Called before each block is read: a long read looks at the line there.
  void set_between_blocks(std::function<void()> call) { between_blocks_ = std::move(call); }

 private:
  static constexpr size_t kBlockSize = 4096;
  // The next byte without consuming it; false at the end (or a read error).
  bool Peek(uint8_t* byte);
  bool EndsLine(uint8_t byte) const;

  File& file_;
  bool lf_ends_line_;
  size_t max_line_;
  std::function<void()> between_blocks_;
  uint8_t block_[kBlockSize];
  size_t filled_ = 0;
  size_t at_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  bool dropping_ = false;  // the bytes read now are dropped
};

}  // namespace quaylink

#endif  // QUAYLINK_SHELL_LISTINGS_H_
