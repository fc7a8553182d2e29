// Whom a server started with a settings file would run as, and where: for
// --check's warnings. A settings file /etc/quaylink/NAME/QUAYLINK.INI is the
// one quaylink@NAME.service reads, so the server runs as that unit sets it up
// (User=, WorkingDirectory=); any other is read by whoever runs --check.
#ifndef QUAYLINK_APP_SERVING_USER_H_
#define QUAYLINK_APP_SERVING_USER_H_

#include <string>
#include <vector>

namespace quaylink {

struct ServingUser {
  std::string unit;               // "quaylink@ttyUSB0.service"; empty: no unit's settings
  std::string name;               // the user's name or number; empty where the OS has none
  bool root = false;              // that user is root
  std::string working_directory;  // the unit's WorkingDirectory=; empty: none set
  std::string problem;            // why the check cannot start where the unit does
};

// The unit quaylink@NAME.service for the settings path
// /etc/quaylink/NAME/QUAYLINK.INI; empty for any other path.
std::string UnitOfSettings(const std::string& settings_path);

// User= and WorkingDirectory= of `unit` (an instance "quaylink@NAME.service")
// as systemd puts them together from `unit_dirs` (most important first): the
// first unit file found by the instance's name, else by its template's, then
// the drop-ins NAME.service.d/*.conf of both names, in file-name order (a
// file name in a more important directory hides the same name in others).
// The last assignment in a [Service] section wins; an empty one resets.
void ReadUnitUser(const std::vector<std::string>& unit_dirs, const std::string& unit,
                  ServingUser* user);

// For --check: the user and place of a server started with the settings this
// program finds now. When they are a unit's and the unit sets a working
// directory, the check moves there first, as the unit would start the server
// (`problem` tells when it cannot).
ServingUser PrepareCheck();

}  // namespace quaylink

#endif  // QUAYLINK_APP_SERVING_USER_H_
