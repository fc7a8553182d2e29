// Read-only drives: the settings section [Readonly] names drive letters
// (`D=1`) whose files the remote user may list and read but not change;
// `All=1` makes every drive read-only. Any value but empty or 0 counts.
//
// `ReadOnlyDrives` wraps the platform and refuses, on such a drive, the five
// calls that change files: DeleteFile, MoveFile (either name on such a drive),
// CreateForWriting, OpenForAppending and SetLastWriteTime. A name counts as
// on such a drive by its letter, and also when the platform finds that it
// reaches that drive's files (a link into its root, a drive mapped inside its
// root). The commands then answer with the failure messages they already
// have. Everything else is handed on unchanged.
#ifndef QUAYLINK_APP_READONLY_DRIVES_H_
#define QUAYLINK_APP_READONLY_DRIVES_H_

#include <bitset>
#include <memory>
#include <string>

#include "platform/forwarding_platform.h"

namespace quaylink {

// How a name without a drive letter is read.
enum class NameRules {
  kDosView,  // POSIX: runs of separators count as one, so "\\x" is on the current drive
  kWindows,  // "\\server\share", "\\?\D:\x", "\??\D:\x": a network or device path,
             // on no letter
};

// The drive `name` is on, upper case: its "X:" prefix, else the drive of
// `current_directory` ("D:\games"). 0 when no letter can be told: a network
// or device path under the Windows rules, or a current directory without a
// letter.
char DriveOfName(const std::string& name, const std::string& current_directory, NameRules rules);

// Whether a [Readonly] value makes its drive read-only. A safety setting
// fails closed: only an empty value or one that the settings' integer rule
// reads as 0 ("0", "00", "0x0") leaves the drive writable; every other value
// ("1", "yes", "true", "1 ; read-only") makes it read-only. `*reading` (when
// given) says so for the PC's user: "the number 0: writable".
bool ReadOnlyValue(const std::string& value, std::string* reading = nullptr);

class ReadOnlyDrives final : public ForwardingPlatform {
 public:
  // Reads [Readonly] from `target`'s settings.
  ReadOnlyDrives(Platform& target, NameRules rules);

  // True when `letter` (either case) is read-only; for 0 (no letter), true
  // when any drive is, since such a path may reach one.
  bool IsReadOnly(char letter) const;
  bool AllReadOnly() const { return all_; }
  bool AnyReadOnly() const { return all_ || letters_.any(); }

  bool DeleteFile(const std::string& name) override;
  bool MoveFile(const std::string& old_name, const std::string& new_name) override;
  std::unique_ptr<File> CreateForWriting(const std::string& name) override;
  std::unique_ptr<File> OpenForAppending(const std::string& name) override;
  bool SetLastWriteTime(const std::string& name, int64_t seconds) override;

 private:
  bool Protected(const std::string& name);

  NameRules rules_;
  bool all_ = false;
  std::bitset<26> letters_;
};

}  // namespace quaylink

#endif  // QUAYLINK_APP_READONLY_DRIVES_H_
