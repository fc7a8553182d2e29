/*
 * Decides whom --check reports on: the effective user of this process when the settings belong to
 * no unit, otherwise the user from the unit's files, after moving this process to the unit's
 * working directory.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/serving_user.h"
#include "platform/posix/posix_platform.h"

namespace quaylink {

ServingUser PrepareCheck() {
  ServingUser user;
  std::string unit = UnitOfSettings(FindSettingsFile());
  if (unit.empty()) {
    uid_t uid = geteuid();
    // A user id without a passwd entry gives null; the number then serves as the name.
    const passwd* entry = getpwuid(uid);
    user.name = entry != nullptr ? entry->pw_name : std::to_string(uid);
    user.root = uid == 0;
    return user;
  }
  ReadUnitUser({"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
                "/usr/lib/systemd/system", "/lib/systemd/system"},
               unit, &user);
  std::string directory = user.working_directory;
  // "-" before the directory: a missing one is no fault, the unit then
  // starts the server in "/".
  bool optional = !directory.empty() && directory[0] == '-';
  if (optional) directory.erase(0, 1);
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    // Saved at once, because later calls may overwrite errno before the message is built.
    int error = errno;
    if (optional) {
      if (chdir("/") == 0) user.working_directory = "/";
    } else {
      user.problem = "the unit cannot start in " + directory + ": " + std::strerror(error);
    }
  }
  return user;
}

}  // namespace quaylink
