// --check: what a server started now would do, told to the PC's user.
//
// Reports the settings file, every setting as read and as it takes effect,
// the device the port name (or --device) stands for, the line settings the
// driver takes,
// and each drive with its host directory. Opens the port to prove it can,
// then restores and closes it; serves nothing and sends nothing on the line.
#ifndef QUAYLINK_APP_CHECK_H_
#define QUAYLINK_APP_CHECK_H_

#include <string>

#include "app/readonly_drives.h"
#include "core/server_state.h"

namespace quaylink {

// The report for standard output on the line `line`; `*fatal` gets the
// message the server would give ("Invalid handle: ..."), empty when it
// would reach its prompt. With --device the report says so; standard input
// and output as the line are named and left alone.
std::string CheckReport(ReadOnlyDrives& platform, const LineChoice& line, std::string* fatal);

// Prints the report (and the message on standard error); the exit status:
// 0 when a server would reach its prompt, 1 when it would fail.
int RunCheck(ReadOnlyDrives& platform, const LineChoice& line);

}  // namespace quaylink

#endif  // QUAYLINK_APP_CHECK_H_
