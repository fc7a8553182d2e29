/*
 * Reduces a name from the PC to a bare local one and creates a new file under a name that is still
 * free; CreateFreshFile joins `name` to `dir` unchanged, so a name from the PC must go through
 * SanitiseName first.
 */
#include "remote/file_store.h"

#include <errno.h>
#include <fcntl.h>

#include <cstring>

namespace quaylink::remote {

namespace {
// A 240-byte name with ".9999" comes to 245 bytes, within the usual limit of 255.
constexpr int kMaxAlternatives = 9999;
}  // namespace

std::string SanitiseName(std::string_view peer_name) {
  size_t cut = peer_name.find_last_of("/\\:");
  std::string_view bare = cut == std::string_view::npos ? peer_name : peer_name.substr(cut + 1);
  std::string name;
  for (char c : bare.substr(0, kMaxLocalName)) {
    // Where char is signed, bytes from 128 up are negative and would count as below 32 without
    // this cast.
    uint8_t byte = static_cast<uint8_t>(c);
    name.push_back(byte < 32 || byte == 127 ? '_' : c);
  }
  // Tested before the leading dot is replaced; the other way round, ".." would come out as "_.".
  if (name.empty() || name == "." || name == "..") return "download";
  // Never a hidden file: ".bashrc" is stored as "_bashrc".
  if (name[0] == '.') name[0] = '_';
  return name;
}

std::string NumberedName(const std::string& name, int n) {
  return n == 0 ? name : name + "." + std::to_string(n);
}

int CreateFreshFile(const std::string& dir, const std::string& name, std::string* stored_name,
                    std::string* error) {
  for (int n = 0; n <= kMaxAlternatives; ++n) {
    std::string candidate = NumberedName(name, n);
    std::string path = dir.empty() ? candidate : dir + "/" + candidate;
    // O_EXCL makes the check and the creation one step: a name that is taken, even by a dangling
    // link, gives EEXIST and the next number is tried.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      *stored_name = candidate;
      return fd;
    }
    if (errno != EEXIST) {
      *error = path + ": " + std::strerror(errno);
      return -1;
    }
  }
  *error = "no free name for " + name;
  return -1;
}

}  // namespace quaylink::remote
