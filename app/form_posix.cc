#include "app/form.h"

namespace quaylink {

NameRules HostNameRules() {
  return NameRules::kDosView;
}

OptionSet HostOptions() {
  return OptionSet::kPosix;
}

// Never asked for: the POSIX command line has no service options (systemd
// runs the plain server).
int RunAsService(const LineChoice&) {
  return 2;
}
int InstallAsService(const LineChoice&) {
  return 2;
}
int UninstallAsService() {
  return 2;
}

// No window system: the creation handler runs directly.
int RunApplication(Platform& platform, const LineChoice& line) {
  ReadOnlyDrives drives(platform, HostNameRules());
  ServerState state(drives);
  state.Line = line;
  FormCreate(state);
}

}  // namespace quaylink
