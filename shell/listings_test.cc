#include "shell/listings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/listing_fixture.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

// A file in memory that delivers at most `chunk` bytes per read and can fail
// once `fail_at` bytes have been delivered.
class MemoryFile final : public File {
 public:
  MemoryFile(std::string content, size_t chunk, size_t fail_at = SIZE_MAX)
      : content_(std::move(content)), chunk_(chunk), fail_at_(fail_at) {}
  bool Read(void* buffer, size_t count, size_t* delivered) override {
    ++reads;
    if (at_ >= fail_at_) return false;
    // The smallest limit wins. At the end of the content n is 0, which the reader takes as the end
    // of the file; fail_at_ - at_ cannot wrap, since the check above returns once at_ has reached
    // fail_at_.
    size_t n = std::min({count, chunk_, content_.size() - at_, fail_at_ - at_});
    std::memcpy(buffer, content_.data() + at_, n);
    at_ += n;
    *delivered = n;
    return true;
  }
  bool Write(const void*, size_t, size_t*) override { return false; }
  bool Size(uint64_t* size) override {
    *size = content_.size();
    return true;
  }
  FileIdentity Identity() override { return {}; }
  int reads = 0;

 private:
  std::string content_;
  size_t chunk_;
  size_t fail_at_;
  size_t at_ = 0;
};

std::vector<std::string> ReadAllLines(const std::string& content, size_t chunk,
                                      size_t fail_at = SIZE_MAX) {
  MemoryFile file(content, chunk, fail_at);
  TextReader reader(file);
  std::vector<std::string> lines;
  std::string line;
  while (reader.NextLine(&line)) lines.push_back(line);
  // Once complete, the reader stays complete.
  EXPECT_FALSE(reader.NextLine(&line));
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextReader, Rules) {
  std::string hundred(100, 'x');
  // Bytes up to 32 are skipped before each line, which is why empty lines vanish. In "a\r\n\nb"
  // the CR ends the line and takes one LF along; the second LF is skipped as a leading byte,
  // leaving "a" and "b".
  struct Case {
    const char* what;
    // The literal is split after \x1a where the next letter is a hex digit, which would otherwise
    // join the escape. Content with a NUL needs an explicit length, as the string would otherwise
    // end at the first one.
    std::string content;
    Lines lines;
  } cases[] = {
      {"empty file", "", {}},
      {"blank lines only", "  \r\n\t\r\n\f\r\n", {}},
      {"indents and empty lines", "  one\r\n\r\n\ttwo  \r\n\r\nthree", {"one", "two  ", "three"}},
      {"CR alone ends lines", "a\rb\r\rc\r", {"a", "b", "c"}},
      {"LF alone stays in the line", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"one LF after CR is consumed", "a\r\n\nb", {"a", "b"}},
      {"LF before CR stays", "a\n\r\nb", {"a\n", "b"}},
      {"Ctrl-Z ends a line and the listing",
       "a\x1a"
       "b\r\nc",
       {"a"}},
      {"Ctrl-Z before any line", "  \x1a text", {}},
      {"Ctrl-Z right after CR LF",
       "a\r\n\x1a"
       "b",
       {"a"}},
      {"line cut to 78", hundred + "\r\nnext", {std::string(78, 'x'), "next"}},
      {"exactly 78 kept whole", std::string(78, 'y'), {std::string(78, 'y')}},
      {"control bytes inside a line stay", "a\tb\x1b\f\x7f\r\n", {"a\tb\x1b\f\x7f"}},
      {"NUL and controls skipped before a line", std::string("\0\0\x01\x1fx", 5), {"x"}},
      {"bytes above 127 start a line", "\x80\xff\xe9t\xe9\r\n", {"\x80\xff\xe9t\xe9"}},
  };
  for (const Case& c : cases) {
    // Chunks of 1 and 3 split CR LF pairs and lines across reads; 4096 is the reader's own block
    // size.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
      EXPECT_EQ(ReadAllLines(c.content, chunk), c.lines) << c.what << ", chunk " << chunk;
    }
  }
}

// Where the host's text files end their lines with LF (POSIX), LF ends a
// line too, and one CR right after it is consumed; every other rule stays.
TEST(TextReader, LineFeedEndsALineWhereTheHostSaysSo) {
  // In "a\n\rb\n\r\r\nc" the LF after a and the one after b each end a line and take one CR along;
  // the CR LF left before c is skipped as leading bytes, so no empty line appears.
  struct Case {
    const char* what;
    std::string content;
    Lines lines;
  } cases[] = {
      {"LF", "a\nb\n  c\n", {"a", "b", "c"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"mixed", "dos\r\nunix\nmac\rend", {"dos", "unix", "mac", "end"}},
      {"one CR after LF is consumed", "a\n\rb\n\r\r\nc", {"a", "b", "c"}},
      {"empty lines skipped", "\n\n\na\n\n", {"a"}},
      {"Ctrl-Z still ends",
       "a\nb\x1a"
       "c\n",
       {"a", "b"}},
      {"the cut to 78", std::string(100, 'x') + "\nnext", {std::string(78, 'x'), "next"}},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1}, size_t{4096}}) {
      MemoryFile file(c.content, chunk);
      TextReader reader(file, true);
      Lines lines;
      std::string line;
      while (reader.NextLine(&line)) lines.push_back(line);
      EXPECT_EQ(lines, c.lines) << c.what << ", chunk " << chunk;
    }
  }
}

// With chunk 2 and fail_at 7 the reads deliver 2, 2, 2 and 1 bytes, "abc\r\nde", and the next one
// fails. The line already begun is still returned, as "de".
TEST(TextReader, ReadErrorCountsAsEnd) {
  // The error comes inside the second line, then before any line.
  EXPECT_EQ(ReadAllLines("abc\r\ndefgh\r\nijk", 2, 7), (Lines{"abc", "de"}));
  EXPECT_EQ(ReadAllLines("abc", 4096, 0), Lines{});
  // The reader tells it from the file's end.
  for (size_t fail_at : {size_t{7}, size_t{SIZE_MAX}}) {
    MemoryFile file("abc\r\ndefgh\r\nijk", 2, fail_at);
    TextReader reader(file);
    std::string line;
    // failed() turns true only once a read has failed, so the lines are read to the end first.
    while (reader.NextLine(&line)) {
    }
    EXPECT_EQ(reader.failed(), fail_at != SIZE_MAX);
  }
}

// A file of 1 TiB that is hole but for a few bytes: data "first\r\n" and a
// line of 100 bytes at 0, "\r\nmiddle\r\n" at 256 GiB, "last\r\n" at 512 GiB.
// Reads deliver zero bytes inside a hole, as a sparse file does.
class SparseFile final : public File {
 public:
  static constexpr uint64_t kGiB = uint64_t{1} << 30;
  bool Read(void* buffer, size_t count, size_t* delivered) override {
    // At kSize nothing is left, so the read delivers 0 bytes and marks the end.
    count = static_cast<size_t>(std::min<uint64_t>(count, kSize - at_));
    auto* out = static_cast<char*>(buffer);
    for (size_t i = 0; i < count; ++i) out[i] = ByteAt(at_ + i);
    at_ += count;
    read_bytes += count;
    *delivered = count;
    return true;
  }
  bool SkipHole() override {
    // Finds the first piece that ends after the position. Inside a piece the position stays; in a
    // hole it moves to the next piece: from 4096, past the 107 bytes of the first, to 256 GiB.
    // This needs the pieces in ascending order.
    for (const auto& [offset, data] : Pieces()) {
      if (at_ < offset + data.size()) {
        at_ = std::max(at_, offset);
        return true;
      }
    }
    at_ = kSize;
    return true;
  }
  bool Write(const void*, size_t, size_t*) override { return false; }
  bool Size(uint64_t* size) override {
    *size = kSize;
    return true;
  }
  FileIdentity Identity() override { return {}; }
  uint64_t read_bytes = 0;

 private:
  static constexpr uint64_t kSize = 1024 * kGiB;
  static std::vector<std::pair<uint64_t, std::string>> Pieces() {
    return {{0, "first\r\n" + std::string(100, 'y')},
            {256 * kGiB, "\r\nmiddle\r\n"},
            {512 * kGiB, "last\r\n"}};
  }
  static char ByteAt(uint64_t offset) {
    for (const auto& [at, data] : Pieces()) {
      if (offset >= at && offset < at + data.size()) return data[offset - at];
    }
    return '\0';
  }
  uint64_t at_ = 0;
};

TEST(TextReader, HolesAreSkippedUnreadWhereBytesAreDropped) {
  SparseFile file;
  TextReader reader(file, true);
  Lines lines;
  std::string line;
  int blocks = 0;
  reader.set_between_blocks([&blocks] { ++blocks; });
  while (reader.NextLine(&line)) lines.push_back(line);
  EXPECT_EQ(lines, (Lines{"first", std::string(78, 'y'), "middle", "last"}));
  EXPECT_FALSE(reader.failed());
  EXPECT_LT(file.read_bytes, 1u << 16) << "the holes were read";
  // The reads start at 0, 256 GiB, 512 GiB and at the end, where the fourth delivers nothing. The
  // zero bytes after each piece fall where bytes are dropped: past the 78 kept ones or before a
  // line.
  EXPECT_EQ(blocks, 4) << "one look before each block read";
}

TEST(TextReader, LongLineReadInBlocksAndKeptShort) {
  std::string content = std::string(1 << 20, 'z') + "\r\nend";
  MemoryFile file(content, SIZE_MAX);
  TextReader reader(file);
  std::string line;
  ASSERT_TRUE(reader.NextLine(&line));
  EXPECT_EQ(line, std::string(78, 'z'));
  // A small capacity shows that the 1 MiB line was not gathered first and cut afterwards.
  EXPECT_LE(line.capacity(), 1024u);
  ASSERT_TRUE(reader.NextLine(&line));
  EXPECT_EQ(line, "end");
  EXPECT_FALSE(reader.NextLine(&line));
  // Whole blocks, not one read per byte.
  EXPECT_LE(file.reads, static_cast<int>(content.size() / 4096 + 2));
}

TEST(EntryLine, Columns) {
  // More than a column's 24 bytes, so even an empty text would be filled; the surplus is cut.
  const std::string blanks(46, ' ');
  const std::string date = "1/16/99 3:07:08 pm";
  struct Case {
    const char* what;
    std::string name;
    // Only the bare directory attribute gives [dir]; a directory with another bit set shows its
    // size, 0 here.
    uint32_t attributes;
    uint64_t size;
    std::string line;
  } cases[] = {
      {"long name cut, size filled", std::string(30, 'n'), kAttrArchive, 1234,
       std::string(24, 'n') + "1/16/99 3:07:08 pm      " + "1234" + std::string(20, ' ') + "\r\n"},
      {"bare directory", "sub", kAttrDirectory, 0,
       "sub" + std::string(21, ' ') + "1/16/99 3:07:08 pm      [dir]\r\n"},
      {"directory with archive bit", "sub", kAttrDirectory | kAttrArchive, 0,
       "sub" + std::string(21, ' ') + "1/16/99 3:07:08 pm      0" + std::string(23, ' ') + "\r\n"},
      {"read-only directory", "sub", kAttrDirectory | kAttrReadOnly, 0,
       "sub" + std::string(21, ' ') + "1/16/99 3:07:08 pm      0" + std::string(23, ' ') + "\r\n"},
      {"2^31 bytes", "big", kAttrArchive, uint64_t{1} << 31,
       "big" + std::string(21, ' ') + "1/16/99 3:07:08 pm      2147483648" + std::string(14, ' ') +
           "\r\n"},
      {"5 GiB", "huge", kAttrArchive, uint64_t{5} << 30,
       "huge" + std::string(20, ' ') + "1/16/99 3:07:08 pm      5368709120" + std::string(14, ' ') +
           "\r\n"},
  };
  for (const Case& c : cases) {
    SearchRec rec;
    SearchEntry entry{c.name, c.attributes, c.size, LocalTime{}};
    FillSearchRec(rec, entry);
    EXPECT_EQ(EntryLine(rec, date, blanks), c.line) << c.what;
  }
  SearchRec rec;
  FillSearchRec(rec, SearchEntry{"f", kAttrArchive, 1, LocalTime{}});
  // Three columns of 24 bytes and CR LF: 72 + 2.
  EXPECT_EQ(EntryLine(rec, date, blanks).size(), 74u);
}

// --- The commands, through the command loop on a real temporary drive.

using Names = std::vector<std::string>;

TEST_F(ListingTest, DirPatterns) {
  MakePatternFiles();
  // The pattern is searched below the current directory, so "sub\*.*" lists the entries of sub by
  // their bare names. With no match the screen is still cleared and the prompt sent.
  struct Case {
    const char* line;
    Names names;
  } cases[] = {
      {"dir", {"a.txt", "ab.txt", "B.TXT", "c.doc", "noext", "sub"}},
      {"DIR *.TXT", {"a.txt", "ab.txt", "B.TXT"}},
      {"dir ?.txt", {"a.txt", "B.TXT"}},
      {"dir *", {"a.txt", "ab.txt", "B.TXT", "c.doc", "noext", "sub"}},
      {"dir sub\\*.*", {"inner.txt"}},
      {"dir nothing*", {}},
      {"dir.", {}},       // empty pattern: the search path ends in "\"
      {"directory", {}},  // the pattern "ectory"
  };
  for (const Case& c : cases) {
    ResetPort();
    Run(std::string(c.line) + "\r");
    Listing listing = LastListing();
    EXPECT_TRUE(listing.cleared) << c.line;
    EXPECT_TRUE(listing.prompted) << c.line;
    std::vector<std::string> names = ListedNames();
    EXPECT_EQ(names, c.names) << c.line;
  }
}

TEST_F(ListingTest, PauseKeys) {
  MakeFiles(15);
  struct Case {
    const char* what;
    std::string keys;
    size_t lines;
    bool prompted;  // false: still waiting in a pause when the script ended
  } cases[] = {
      {"no key: waits after the 7th line", "", 7, false},
      {"ESC ESC stops", "\x1b\x1b", 7, true},
      {"ESC R runs on without pauses", "\x1bR", 15, true},
      {"ESC A goes on with pauses",
       "\x1b"
       "A",
       14, false},
      {"ESC r goes on with pauses", "\x1br", 14, false},
      {"R alone goes on with pauses", "R", 14, false},
      {"two pauses, none after the 15th line", "\r\r", 15, true},
      {"ESC R at the second pause", " \x1bR", 15, true},
      {"ESC ESC at the second pause", "x\x1b\x1b", 14, true},
  };
  for (const Case& c : cases) {
    ResetPort();
    Run("dir\r" + c.keys);
    Listing listing = LastListing();
    EXPECT_EQ(listing.lines.size(), c.lines) << c.what;
    EXPECT_EQ(listing.prompted, c.prompted) << c.what;
  }
}

TEST_F(ListingTest, PauseKeysDoNotReachTheCommandLine) {
  MakeFiles(7);
  // The pause comes after the 7th line, before the search is asked for a further entry, so it
  // waits even when none follows. The first CR ends the command, the second is the pause's key.
  Run("dir\r\r");
  // The CR answered the pause after the 7th and last line; only the prompt
  // follows, no second line end.
  Listing listing = LastListing();
  EXPECT_EQ(listing.lines.size(), 7u);
  EXPECT_TRUE(listing.prompted);
  EXPECT_TRUE(IsPrompt(port->writes().back()));
  EXPECT_NE(port->writes()[port->writes().size() - 2], "\r\n");
}

// On the telnet line CR LF is one Enter: the LF of the line's CR LF does not
// answer the first pause, a bare LF answers a pause as any byte does. On the
// raw line that LF is a key.
TEST_F(ListingTest, TelnetLineEndsAtThePause) {
  MakeFiles(15);
  struct Case {
    const char* what;
    bool telnet;
    std::string typed;
    size_t lines;
    bool prompted;
  } cases[] = {
      {"telnet: the LF after dir's CR is no key", true, "dir\r\n", 7, false},
      {"telnet: CR LF at each pause", true, "dir\r\n\r\n\r\n", 15, true},
      {"telnet: LF alone at each pause", true, "dir\n\n\n", 15, true},
      {"raw: the LF after the CR answers the first pause", false, "dir\r\n", 14, false},
  };
  for (const Case& c : cases) {
    ResetPort();
    state.Line.source = LineSource::kStandard;
    state.Line.telnet = c.telnet;
    state.TypedCr = false;
    Run(c.typed);
    Listing listing = LastListing();
    EXPECT_EQ(listing.lines.size(), c.lines) << c.what;
    EXPECT_EQ(listing.prompted, c.prompted) << c.what;
  }
}

TEST_F(ListingTest, KeyTypedAheadAnswersTheFirstPause) {
  MakeFiles(8);
  Run("dir\rq");  // 'q' is already there when the first page is sent
  EXPECT_EQ(LastListing().lines.size(), 8u);
  EXPECT_TRUE(LastListing().prompted);
}

TEST_F(ListingTest, DirGathersItsLinesBetweenPauses) {
  // 7 lines, the pause (ESC R), then 73 more without pauses: the first page
  // goes out whole before the pause waits; then a write whenever 4 KiB have
  // gathered, the rest before the prompt. Each write holds whole lines.
  MakeFiles(80);
  Run("dir\r\x1bR");
  Listing listing = LastListing();
  ASSERT_EQ(listing.lines.size(), 80u);
  ASSERT_TRUE(listing.prompted);
  const auto& writes = port->writes();
  auto clear = std::find(writes.begin(), writes.end(), "\f\f");
  ASSERT_NE(clear, writes.end());
  const size_t line = listing.lines[0].size();
  // Rounds 4096 up to whole lines. With 74-byte lines that is (4096 + 73) / 74 = 56 lines, 4144
  // bytes, so the writes are 518, 4144 and 1258 bytes.
  const size_t full = (4096 + line - 1) / line * line;  // the first whole lines at or over 4 KiB
  std::vector<size_t> sizes;
  for (auto w = clear + 1; w != writes.end() - 1; ++w) sizes.push_back(w->size());
  EXPECT_EQ(sizes, (std::vector<size_t>{7 * line, full, 73 * line - full}));
}

TEST_F(ListingTest, ListSendsLinesOneWriteEach) {
  drive.dir().WriteFile("notes.txt", "  first\r\n\r\n\tsecond  \r\n" + std::string(100, 'l') +
                                         "\r\n\x1a"
                                         "hidden\r\n");
  Run("list NOTES.TXT\r");
  Listing listing = LastListing();
  EXPECT_EQ(listing.lines, (Lines{"first\r\n", "second  \r\n", std::string(78, 'l') + "\r\n"}));
  EXPECT_TRUE(listing.prompted);
  const auto& writes = port->writes();
  auto clear = std::find(writes.begin(), writes.end(), "\f\f");
  ASSERT_NE(clear, writes.end());
  EXPECT_EQ(Lines(clear + 1, writes.end() - 1), listing.lines);
}

TEST_F(ListingTest, ListMessages) {
  drive.dir().MakeDirectory("folder");
  drive.dir().WriteFile("empty.txt", "");
  // A file that cannot be opened gets its message before the screen would be cleared, so no form
  // feeds appear; the empty file is opened, clears the screen and sends no lines. The bare word
  // sends no message.
  struct Case {
    const char* line;
    std::string answer;
  } cases[] = {
      {"list", "\r\n\rC:\\>"},
      {"list missing.txt", "\r\nOpen failed.\r\n\rC:\\>"},
      {"list folder", "\r\nOpen failed.\r\n\rC:\\>"},
      {"list.", "\r\nOpen failed.\r\n\rC:\\>"},
      {"list *.txt", "\r\nOpen failed.\r\n\rC:\\>"},
      {"list empty.txt", "\r\n\f\f\rC:\\>"},
  };
  for (const Case& c : cases) {
    ResetPort();
    Run(std::string(c.line) + "\r");
    EXPECT_EQ(Answer(c.line), c.answer) << c.line;
  }
}

TEST_F(ListingTest, ListPausesAndContinuousPrinting) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  drive.dir().WriteFile("long.txt", text);
  // LIST keeps the file name in FirstName, the field whose value also switches the pauses off, so
  // this name turns them off from the start.
  drive.dir().WriteFile("continuousprinting", text);
  Run("list long.txt\r\x1b\x1b");
  EXPECT_EQ(LastListing().lines.size(), 7u);
  EXPECT_TRUE(LastListing().prompted);
  // A file of that name lists without any pause from its first line.
  ResetPort();
  Run("list continuousprinting\r");
  EXPECT_EQ(LastListing().lines.size(), 20u);
  EXPECT_TRUE(LastListing().prompted);
  // Continuous mode does not carry over to the next listing.
  ResetPort();
  Run("list long.txt\r");
  EXPECT_EQ(LastListing().lines.size(), 7u);
  EXPECT_FALSE(LastListing().prompted);
}

}  // namespace
}  // namespace quaylink
