// Placeholder: to be replaced by the terminal.
#include "remote/term.h"

namespace quaylink::remote {
int TermMain(int, char**) {
  return 0;
}
}  // namespace quaylink::remote
