// The program's start: the main window's creation handler and what it runs.
#ifndef QUAYLINK_APP_FORM_H_
#define QUAYLINK_APP_FORM_H_

#include "core/server_state.h"

namespace quaylink {

inline constexpr char kApplicationTitle[] = "Quaylink";
inline constexpr char kVersionText[] = "1.3, 1999-01-16";

// Reads the settings, sets the fixed texts, opens the serial port and runs the
// command loop. Never returns: every path ends the process.
[[noreturn]] void FormCreate(ServerState& state);

// The program entry: creates the main window where the platform has one (its
// creation runs FormCreate), else runs FormCreate directly.
int RunApplication(Platform& platform);

}  // namespace quaylink

#endif  // QUAYLINK_APP_FORM_H_
