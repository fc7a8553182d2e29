#include "app/form.h"

namespace quaylink {

// No window system: the creation handler runs directly.
int RunApplication(Platform& platform) {
  ServerState state(platform);
  FormCreate(state);
}

}  // namespace quaylink
