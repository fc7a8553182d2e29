// quaylink-term's receiving side: the frame receiver splitting the stream
// from the PC, with the files stored the way the terminal stores them
// (SanitiseName, then CreateFreshFile in the download folder).
//
// The input is fed three times, each into a download folder of its own that
// already holds a file and a link to a file outside: whole, one byte at a
// time, and in chunks whose sizes come from a generator seeded with the
// input.
//
// Properties: the three feeds report the same text, frames and names, and
// leave the same files with the same contents; every new entry is a regular
// file directly in the download folder; the file and the link that were there
// are untouched, and so is everything outside the folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_tree.h"
#include "remote/file_store.h"
#include "remote/frame_receiver.h"

namespace quaylink::fuzzing {
namespace {

constexpr size_t kMaxInput = 4096;

// Stores frames as quaylink-term does and logs every report; runs of text
// and of data are joined, so that feeds cut differently log the same.
class StoringSink final : public remote::FrameSink {
 public:
  explicit StoringSink(std::string dir) : dir_(std::move(dir)) {}
  ~StoringSink() override { CloseFile(); }

  void OnText(std::string_view text) override { Log('T', text); }
  void OnFileStart(const std::string& name) override {
    Log('S', name);
    CloseFile();
    std::string stored, error;
    fd_ = remote::CreateFreshFile(dir_, remote::SanitiseName(name), &stored, &error);
    Log('=', fd_ >= 0 ? stored : "(refused)");
  }
  void OnFileData(std::string_view data) override {
    Log('D', data);
    if (fd_ >= 0) {
      QUAYLINK_FUZZ_CHECK(write(fd_, data.data(), data.size()) == static_cast<ssize_t>(data.size()),
                          "write to a received file failed");
    }
  }
  void OnFileEnd() override {
    Log('E', "");
    CloseFile();
  }
  void OnBatchEnd() override { Log('Z', ""); }
  void OnBadFrame(const std::string& name) override { Log('X', name); }

  const std::string& log() const { return log_; }

 private:
  void Log(char kind, std::string_view bytes) {
    bool joins = (kind == 'T' || kind == 'D') && kind == last_;
    if (!joins) {
      log_ += '\n';
      log_ += kind;
    }
    log_.append(bytes);
    last_ = kind;
  }
  void CloseFile() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  std::string dir_;
  int fd_ = -1;
  std::string log_;
  char last_ = 0;
};

struct Feed {
  std::string log;
  Snapshot files;
};

// Feeds `stream` in pieces of the sizes `next_size` gives (0 included).
template <typename NextSize>
Feed Run(const std::string& dir, std::string_view stream, NextSize next_size) {
  EmptyDirectory(dir);
  WriteHostFile(dir + "/exists.txt", "was here\n");
  QUAYLINK_FUZZ_CHECK(symlink("../outside/kept.txt", (dir + "/link.txt").c_str()) == 0, "symlink");
  Snapshot before = TakeSnapshot(dir);
  StoringSink sink(dir);
  {
    remote::FrameReceiver receiver;
    while (!stream.empty()) {
      size_t n = std::min(stream.size(), next_size());
      receiver.Feed(stream.substr(0, n), sink);
      stream.remove_prefix(n);
    }
  }
  Feed feed{sink.log(), TakeSnapshot(dir)};
  for (const auto& [name, state] : before) {
    auto it = feed.files.find(name);
    QUAYLINK_FUZZ_CHECK(it != feed.files.end() && it->second == state,
                        "an entry of the download folder changed: " + name);
  }
  for (auto it = feed.files.begin(); it != feed.files.end();) {
    if (before.count(it->first)) {
      it = feed.files.erase(it);
      continue;
    }
    QUAYLINK_FUZZ_CHECK(S_ISREG(it->second.mode), "a received entry is no regular file");
    QUAYLINK_FUZZ_CHECK(it->first.find('/') == std::string::npos,
                        "a received file outside the download folder");
    it->second.mtime_ns = 0;
    ++it;
  }
  return feed;
}

}  // namespace
}  // namespace quaylink::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quaylink::fuzzing;
  if (size > kMaxInput) return 0;
  static const std::string work = [] {
    std::string folder = MakeWorkFolder("frames");
    for (const char* sub : {"/whole", "/bytes", "/chunks", "/outside"}) {
      QUAYLINK_FUZZ_CHECK(mkdir((folder + sub).c_str(), 0755) == 0, "mkdir");
    }
    WriteHostFile(folder + "/outside/kept.txt", "outside\n");
    return folder;
  }();
  static const Snapshot outside = TakeSnapshot(work, {"whole", "bytes", "chunks"});
  std::string_view stream(reinterpret_cast<const char*>(data), size);

  Feed whole = Run(work + "/whole", stream, [&] { return stream.size(); });
  Feed bytes = Run(work + "/bytes", stream, [] { return size_t{1}; });
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  Feed chunks = Run(work + "/chunks", stream, [&] {
    seed = seed * 1103515245u + 12345u;
    uint32_t pick = seed >> 16;
    return pick % 8 == 0 ? size_t{0} : size_t{1 + pick % 23};
  });

  QUAYLINK_FUZZ_CHECK(whole.log == bytes.log, "fed byte by byte, the receiver reports otherwise");
  QUAYLINK_FUZZ_CHECK(whole.log == chunks.log, "fed in chunks, the receiver reports otherwise");
  QUAYLINK_FUZZ_CHECK(whole.files == bytes.files,
                      "fed byte by byte, other files: " + Difference(whole.files, bytes.files));
  QUAYLINK_FUZZ_CHECK(whole.files == chunks.files,
                      "fed in chunks, other files: " + Difference(whole.files, chunks.files));
  if (TakeSnapshot(work, {"whole", "bytes", "chunks"}) != outside) {
    Fail("outside the download folders: something changed");
  }
  return 0;
}
