// quaylink-term: the remote side of a Quaylink line, for a Linux remote.
//
//   quaylink-term [--speed N] [--download-dir DIR] DEVICE
//       a terminal on the serial device: keyboard to the line, line to the
//       screen, DOWNLOAD frames stored as files, Ctrl-U sends a file to an
//       UPLOAD, Ctrl-] leaves; waits for the device when it goes away
//   quaylink-term --put FILE DEVICE     sends FILE with UPLOAD, unattended
//   quaylink-term --get PATTERN DEVICE  fetches files with DOWNLOAD
//   quaylink-term --stdio --put FILE / --stdio --get [PATTERN]
//       the same on standard input and output, as the file-transfer helper
//       of another terminal program
//   quaylink-term --list                the serial devices present
//   quaylink-term --demo                the server on a virtual line, no
//                                       hardware needed
//
// Exit status: 0 success, 1 failure, 2 usage error.
#ifndef QUAYLINK_REMOTE_TERM_H_
#define QUAYLINK_REMOTE_TERM_H_

namespace quaylink::remote {

// Runs the program with its command-line arguments; the exit status.
int TermMain(int argc, char** argv);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_TERM_H_
