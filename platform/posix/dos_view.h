// The host file system seen as DOS drives.
//
// Drives come from the settings section [Drives] (key a letter, value a host
// directory); with none listed, C: is the host directory the server was
// started in. Each drive's root is
// held open as a directory descriptor from the start, and every path is
// resolved from it: one component at a time, each opened below the one before
// with O_NOFOLLOW, symbolic links read and followed by the walk itself. So no
// name is ever looked up by the kernel across a link, and what a command acts
// on is what the walk opened, not a path checked first and opened later.
//
// A DOS path ("\" and "/" separate, runs of separators count as one, an
// optional "X:" names a drive, a leading separator starts at the drive's root)
// is walked from the root, after the drive's current directory when it is
// relative. The current directory is kept as the names the user reached it
// by and walked again from the root at every use. ".." in a DOS path goes
// back one of those names and stops at the root; each name is found by its
// exact spelling first, else by the first case-insensitive match in sorted
// order. Names the PC could not hold (PcCannotHoldName) do not exist.
//
// A link is followed while it stays inside the drive roots: a relative target
// from the directory holding the link, where ".." above a root leads on only
// into a drive whose root holds that place; an absolute target from the root
// of the drive that holds it (the longest root wins). A link that leads
// outside, or nowhere, or through more than 40 links, counts as absent.
//
// dos_view.cc keeps the drives and their current directories, dos_walk.cc
// walks paths (links, identities), dos_names.* holds the name rules.
#ifndef QUAYLINK_PLATFORM_POSIX_DOS_VIEW_H_
#define QUAYLINK_PLATFORM_POSIX_DOS_VIEW_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/platform.h"
#include "platform/posix/unique_fd.h"

namespace quaylink {

class ProfileFile;

// A place reached by a walk: a directory entry below a drive root, held open.
struct HostPlace {
  size_t drive = 0;                // index of the drive whose root it lies below
  std::vector<std::string> names;  // link-free host names below that root; none: the root
  UniqueFd fd;                     // O_PATH descriptor of the place itself
  UniqueFd parent;                 // O_PATH descriptor of the directory holding it; none at a root
  struct stat info {};             // of the place (never a link)

  bool IsDirectory() const { return S_ISDIR(info.st_mode); }
  // The name of the place in `parent` ("" at a root).
  const std::string& Name() const;
  // A second owner of the same place (descriptors duplicated); false when
  // descriptors run out.
  bool CopyTo(HostPlace* copy) const;
};

// The outcome of resolving a DOS path.
struct ResolvedPath {
  char drive = 'C';
  // The names the DOS path reached its target by: each as found in the
  // directory before it, the last one as given when it does not exist.
  std::vector<std::string> components;
  bool exists = false;              // false only for an absent last component
  bool trailing_separator = false;  // the DOS path ended in a separator
  // The directory that holds the last component (at a root: the root), and
  // the name of that component there. A link is this entry, not its target.
  HostPlace entry_parent;
  std::string entry_name;
  // What the last component leads to, links followed (when it exists).
  HostPlace target;

  bool AtRoot() const { return components.empty(); }
  bool IsDirectory() const { return exists && target.IsDirectory(); }
  const struct stat& info() const { return target.info; }
};

// Which file a stat result stands for (always known).
FileIdentity IdentityOfStat(const struct stat& info);

class DosView {
 public:
  // Drives as [Drives] of `settings` lists them; current drive and directory
  // from the host working directory `host_cwd` (the drive whose root holds it,
  // the longest root winning; else the first drive's root).
  DosView(const ProfileFile& settings, const std::string& host_cwd);

  // Resolves `dos_path` (cut at a NUL byte). Fails for an unmapped drive, a
  // missing or non-directory intermediate component, a name the PC could not
  // hold, or a missing last component unless `allow_missing_last`.
  bool Resolve(std::string_view dos_path, bool allow_missing_last, ResolvedPath* out) const;

  // Makes the directory `dos_path` (or "X:", that drive's current directory)
  // current; false, with nothing changed, when it is not a reachable directory.
  bool SetCurrentDirectory(std::string_view dos_path);
  // "C:\" at the root, else "C:\dir\sub" with host case.
  std::string GetCurrentDirectory() const;

  // The identities of every entry a drive's current directory depends on as
  // it resolves now: each entry its names pass (links included), each
  // directory on the way from its root, and the directories above each root.
  std::vector<FileIdentity> CurrentDirectoryHolders() const;

  // Looks at the entry `name` of the directory `dir`: true, with `*place` the
  // entry or (for a link) what it leads to, unless it does not exist, its name
  // is one the PC could not hold, or it is a link that leads outside or nowhere.
  bool LookAt(const HostPlace& dir, const std::string& name, HostPlace* place) const;

  // The names in the directory `dir` (not "." and ".."; none the PC could not
  // hold), unsorted; false when it cannot be read.
  static bool ReadNames(const HostPlace& dir, std::vector<std::string>* names);

  // The letters (upper case) of the drives that hold the directory holding
  // the entry `dos_path` resolves to and, when it exists, what it leads to;
  // a place is held by the drive with the longest root above it. Links
  // between drives and a root inside another drive's root make that another
  // letter than the path's own. Empty when the path does not resolve.
  std::string DrivesHolding(std::string_view dos_path) const;

  // Each drive's letter (upper case) and host directory, in letter order.
  struct DriveRoot {
    char letter;
    std::string root;
  };
  std::vector<DriveRoot> Roots() const;

 private:
  struct Drive {
    char letter;                                  // upper case
    std::string root;                             // host directory, resolved when it exists
    std::vector<std::vector<std::string>> paths;  // host spellings of the root, as components
    UniqueFd fd;                                  // O_PATH descriptor of the root; none if absent
    std::vector<FileIdentity> above;              // the directories above the root
    std::vector<std::string> current;             // names of the current directory
  };

  const Drive* FindDrive(char letter) const;
  Drive* FindDrive(char letter);
  size_t IndexOf(const Drive& drive) const { return static_cast<size_t>(&drive - drives_.data()); }
  // The root of drive `index` as a place; false when it is not open.
  bool RootPlace(size_t index, HostPlace* place) const;
  // Adds to `*letters` the drive that holds `place`.
  void AddDrivesHolding(const HostPlace& place, std::string* letters) const;
  // Reopens `place` from its drive root along its names (no links).
  bool Reopen(HostPlace* place) const;
  // The place of the host path given by `components` (absolute, "." and
  // empty ones left out), walked from the drive whose root holds it.
  bool PlaceOfHostPath(const std::vector<std::string>& components, HostPlace* place,
                       int* links_left) const;
  // One component of a link target or host path from the directory `*place`:
  // "." stays, ".." goes up (above a root only into a drive holding that
  // place), a name is descended into.
  bool Step(HostPlace* place, const std::string& name, int* links_left) const;
  // Goes from the directory `*place` to its entry `name` (exact spelling),
  // following a link there; `links_left` is the budget of links.
  bool Descend(HostPlace* place, const std::string& name, int* links_left) const;
  // Replaces `*place`, the directory holding a link, by where `target` leads.
  bool FollowLink(HostPlace* place, const std::string& target, int* links_left) const;
  // One step of a DOS walk: the entry of `dir` that `name` finds (exact
  // spelling first, else case ignored); sets `*found` to its stored name.
  bool LookUp(const HostPlace& dir, const std::string& name, std::string* found,
              HostPlace* place) const;
  // Resolve(), also adding to `*passed` (when given) the identity of each
  // entry the names pass and of each directory on the host way to the target.
  bool Walk(std::string_view dos_path, bool allow_missing_last, ResolvedPath* out,
            std::vector<FileIdentity>* passed) const;

  std::vector<Drive> drives_;
  char current_drive_ = 'C';
};

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_DOS_VIEW_H_
