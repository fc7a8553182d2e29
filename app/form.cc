#include "app/form.h"

#include "app/settings.h"
#include "link/link.h"
#include "shell/command_loop.h"

namespace quaylink {

void FormCreate(ServerState& state) {
  ReadSettings(state);
  state.VersionText = kVersionText;
  state.ColumnBlanks = std::string(46, ' ');
  OpenSerialPort(state);
  RunCommandLoop(state);
}

}  // namespace quaylink
