#include "app/form.h"

namespace quaylink {

NameRules HostNameRules() {
  return NameRules::kDosView;
}

// No window system: the creation handler runs directly.
int RunApplication(Platform& platform, const LineChoice& line) {
  ReadOnlyDrives drives(platform, HostNameRules());
  ServerState state(drives);
  state.Line = line;
  FormCreate(state);
}

}  // namespace quaylink
