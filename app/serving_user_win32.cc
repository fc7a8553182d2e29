#include "app/serving_user.h"

namespace quaylink {

// No units here: the server runs as whoever starts it, where it is started.
ServingUser PrepareCheck() {
  return ServingUser{};
}

}  // namespace quaylink
