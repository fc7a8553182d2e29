// Where quaylink-term puts the files the PC sends: names from the line made
// safe, and never an existing file overwritten.
#ifndef QUAYLINK_REMOTE_FILE_STORE_H_
#define QUAYLINK_REMOTE_FILE_STORE_H_

#include <string>
#include <string_view>

namespace quaylink::remote {

// Longest local name handed out, leaving room for a ".N" suffix within the
// usual 255-byte limit of a file name.
inline constexpr size_t kMaxLocalName = 240;

// A bare local file name for a name that came from the PC: only the part after
// the last "/" or "\" (and after a drive's ":"), control bytes (0-31, 127)
// replaced by "_", cut to kMaxLocalName bytes. A result that would be empty,
// "." or ".." becomes "download"; a leading "." becomes "_", so nothing from
// the PC lands as a hidden file.
std::string SanitiseName(std::string_view peer_name);

// `name` for n == 0, else the n-th alternative "name.n".
std::string NumberedName(const std::string& name, int n);

// Creates a new file in `dir` under `name`, or under the first numbered name
// that does not exist yet; never opens an existing file or follows a link.
// Returns the open descriptor and sets `*stored_name`, or -1 with `*error` set.
int CreateFreshFile(const std::string& dir, const std::string& name, std::string* stored_name,
                    std::string* error);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_FILE_STORE_H_
