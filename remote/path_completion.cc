/*
 * Splits the typed path at its last slash, scans the folder part for names that begin with the
 * rest, and returns only the text to append. Choices are filled in only when the common start adds
 * nothing. A folder that cannot be opened ends like one without a match: an empty string and no
 * choices.
 */
#include "remote/path_completion.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace quaylink::remote {

std::string CompletePath(const std::string& typed, const std::string& home,
                         std::vector<std::string>* choices, size_t max_choices) {
  choices->clear();
  size_t slash = typed.rfind('/');
  std::string folder = slash == std::string::npos ? "" : typed.substr(0, slash + 1);
  std::string start = slash == std::string::npos ? typed : typed.substr(slash + 1);
  if (typed == "~") return "/";
  std::string host_folder = folder;
  // Only the path that gets opened has the home folder put in: with home "/h", "~/ph" lists "/h/".
  if (!home.empty() && folder.rfind("~/", 0) == 0) host_folder = home + folder.substr(1);
  if (host_folder.empty()) host_folder = ".";

  std::vector<std::string> fits;
  if (DIR* dir = opendir(host_folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (name[0] == '.' && (start.empty() || start[0] != '.')) continue;
      if (name.compare(0, start.size(), start) == 0) fits.push_back(name);
    }
    closedir(dir);
  }
  if (fits.empty()) return "";
  std::sort(fits.begin(), fits.end());
  if (fits.size() == 1) {
    struct stat info {};
    std::string path = host_folder + "/" + fits[0];
    // stat() follows links, so a link to a folder gets its "/" as well.
    bool folder_name = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    return fits[0].substr(start.size()) + (folder_name ? "/" : "");
  }
  // The longest start all of them share (sorted: the first and the last).
  const std::string& first = fits.front();
  const std::string& last = fits.back();
  size_t shared = 0;
  while (shared < first.size() && shared < last.size() && first[shared] == last[shared]) ++shared;
  // With "re" typed, report-2024.txt and report-2025.txt share 10 characters; the 8 after "re",
  // "port-202", are returned.
  if (shared > start.size()) return first.substr(start.size(), shared - start.size());
  if (fits.size() > max_choices) fits.resize(max_choices);
  *choices = std::move(fits);
  return "";
}

}  // namespace quaylink::remote
