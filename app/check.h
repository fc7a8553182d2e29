// --check: what a server started now would do, told to the PC's user.
//
// Reports the settings file, every setting as read and as it takes effect,
// the device the port name (or --device) stands for, the line settings the
// driver takes, each drive with its host directory, where the event log
// goes, and what makes the set-up unsafe (a drive showing the host root,
// writable drives under root) or slow (a poll time-out that holds DOWNLOAD
// back). Opens the port to prove it can,
// then restores and closes it; serves nothing and sends nothing on the line.
#ifndef QUAYLINK_APP_CHECK_H_
#define QUAYLINK_APP_CHECK_H_

#include <string>

#include "app/readonly_drives.h"
#include "app/serving_user.h"
#include "core/server_state.h"

namespace quaylink {

// The report for standard output on the line `line`, for a server run by
// `user`; `*fatal` gets the message the server would give ("Invalid handle:
// ..."), empty when it would reach its prompt; `*unserved` why it could then
// serve no file at all (no drive's directory can be reached), empty when it
// can. With --device the report says so; standard input and output as the
// line are named and left alone.
std::string CheckReport(ReadOnlyDrives& platform, const LineChoice& line, const ServingUser& user,
                        std::string* fatal, std::string* unserved);

// Prints the report (and the message on standard error); the exit status:
// 0 when a server would reach its prompt and serve files, 1 otherwise.
int RunCheck(ReadOnlyDrives& platform, const LineChoice& line, const ServingUser& user);

}  // namespace quaylink

#endif  // QUAYLINK_APP_CHECK_H_
