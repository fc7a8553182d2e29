#include "app/form.h"

namespace quaylink {

NameRules HostNameRules() {
  return NameRules::kDosView;
}

// No window system: the creation handler runs directly.
int RunApplication(Platform& platform) {
  ReadOnlyDrives drives(platform, HostNameRules());
  ServerState state(drives);
  FormCreate(state);
}

}  // namespace quaylink
