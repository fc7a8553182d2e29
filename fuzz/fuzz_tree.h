// The file-system fixture of the drive targets: a private work folder with
// the drives, and a sentinel tree beside them that no input may reach.
//
//   <work>/c/           drive C:, the fixed tree at the start of each input
//   <work>/d/           drive D:, the same
//   <work>/outside/     the sentinel tree: files whose contents are markers
//                       drawn at random when the process starts
//   <work>/settings/    the settings file naming the drives
//
// Three watches tell that an input reached outside the drives: an inotify
// watch on <work> and on the sentinel tree reports every read (of a file or
// of a directory listing) and every change there; a snapshot of everything
// outside the drives must stay the same (names, kinds, sizes, contents,
// times, link targets); and no marker may appear on the line or in a file of
// the drives. The markers are random, and the search for them is left out of
// the coverage instrumentation, so that the fuzzer cannot learn them from the
// target's own comparisons. (Names outside are no markers: the platform
// compares the names that links lead to, and the fuzzer learns them there.)
#ifndef QUAYLINK_FUZZ_FUZZ_TREE_H_
#define QUAYLINK_FUZZ_FUZZ_TREE_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/server_state.h"
#include "platform/platform.h"
#include "tests/support/scripted_port.h"
#include "tests/support/test_platform.h"

namespace quaylink::fuzzing {

// Reports a broken property and aborts, so libFuzzer keeps the input.
[[noreturn]] void Fail(const std::string& what);

#define QUAYLINK_FUZZ_CHECK(condition, what)           \
  do {                                                 \
    if (!(condition)) ::quaylink::fuzzing::Fail(what); \
  } while (0)

// One entry of a snapshot, as lstat and readlink see it; files with their
// content.
struct EntryState {
  uint32_t mode = 0;
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  std::string content;  // file content or link target
  bool operator==(const EntryState&) const = default;
};
using Snapshot = std::map<std::string, EntryState>;

// Every entry below `root` (relative names, links not followed), leaving out
// the top-level names in `skip`.
Snapshot TakeSnapshot(const std::string& root, const std::vector<std::string>& skip = {});
// The first difference of two snapshots, for the failure message.
std::string Difference(const Snapshot& before, const Snapshot& after);

// Removes everything below `dir`, keeping `dir`.
void EmptyDirectory(const std::string& dir);
void WriteHostFile(const std::string& path, std::string_view content);
std::string ReadHostFile(const std::string& path);

// A fresh private folder below $TMPDIR (or /tmp), removed at process exit.
std::string MakeWorkFolder(const char* purpose);

// The work folder of the drive targets, made once per process.
class FuzzTree {
 public:
  static FuzzTree& Get();
  FuzzTree(const FuzzTree&) = delete;
  FuzzTree& operator=(const FuzzTree&) = delete;

  const std::string& work() const { return work_; }
  std::string drive_c() const { return work_ + "/c"; }
  std::string drive_d() const { return work_ + "/d"; }
  const std::string& settings_path() const { return settings_path_; }

  // Empties both drives and builds the fixed tree:
  //   C:\readme.txt, data.bin (every byte value), ro.txt (read-only),
  //   sub\inner.txt, sub\deeper\, inlink -> sub, sub\file_link ->
  //   ../readme.txt, sub\up -> .. (inside here, outside once moved to the
  //   root), and the links that lead outside: out_dir (absolute, to
  //   the sentinel tree), out_file -> ../outside/<marker file>, sub\out_rel
  //   -> ../../outside; D:\d.txt and d_to_c -> the C: tree's sub (a link into
  //   another drive, which stays inside).
  void ResetDrives();
  // The platform over the two drives, made once and kept: each call makes
  // D:\ current on D: and then C:\ the current directory, as on a fresh one.
  Platform& KeptPlatform();

  // Makes sure the drives hold the fixed tree (made afresh for the first
  // input, and after an input that was not checked) and forgets what was
  // done outside them until now.
  void StartInput();
  // Aborts when the input (since StartInput) read or changed anything
  // outside the drives, or when `line_output` or a drive's file holds a
  // marker. Then brings the drives back to the fixed tree, and the kept
  // platform to its roots: the tree is kept from one input to the next, and
  // only what this input changed (as the drives' snapshot shows it) is
  // removed and made again; should that not give the fixed tree back, entry
  // for entry, the drives are made afresh.
  void CheckAfterInput(std::string_view line_output);
  // Aborts when `bytes` hold a marker.
  void CheckNoMarker(std::string_view bytes, const char* where) const;

 private:
  FuzzTree();

  // One entry of the fixed tree; `path` below the work folder ("c/sub").
  struct FixedEntry {
    enum Kind { kFile, kDirectory, kLink };
    std::string path;
    Kind kind;
    std::string content;  // a file's bytes, a link's target
    mode_t mode;          // permissions of a file or folder
  };

  Snapshot Outside() const;
  // Both drives as one snapshot, names prefixed "c/" and "d/"; without
  // `contents`, no file is read and no link target either.
  Snapshot Drives(bool contents = true) const;
  // Makes `entry`, its last-write time the fixed one.
  void BuildEntry(const FixedEntry& entry) const;
  void SetFixedDirectoryTimes() const;
  // Removes what `now` holds beyond or unlike the fixed tree and makes again
  // what it lacks; true when the drives then match the fixed tree.
  bool UndoChanges(const Snapshot& now);
  // Reads the pending inotify events; with `report`, the first that is not
  // about the drives' own folders aborts.
  void TakeEvents(bool report);

  std::string work_;
  std::string settings_path_;
  std::vector<std::string> markers_;
  std::vector<std::string> sentinel_files_;  // relative to outside/
  Snapshot outside_;
  std::vector<FixedEntry> fixed_;  // in the order they are made
  Snapshot baseline_;              // the drives as the fixed tree
  bool input_running_ = false;     // StartInput without CheckAfterInput yet
  std::unique_ptr<Platform> platform_;
  int inotify_fd_ = -1;
  int work_watch_ = -1;
};

// The server over the drives of FuzzTree, as the command loop starts it: a
// test platform (sleeps recorded, the end unwinding) on a real one, and a
// scripted port whose input the caller gives.
struct FuzzServer {
  explicit FuzzServer(FuzzTree& tree);
  // Runs the command loop until the script is used up or QUIT.
  void RunCommandLoop();

  Platform& real;
  testing::TestPlatform os;
  ServerState state;
  testing::ScriptedPort* line;  // owned by `state`
};

}  // namespace quaylink::fuzzing

#endif  // QUAYLINK_FUZZ_FUZZ_TREE_H_
