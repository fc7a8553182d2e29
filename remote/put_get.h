// The unattended transfers of quaylink-term: --put types UPLOAD and sends a
// file, --get types DOWNLOAD and stores what comes. Each first types a line
// end of its own and waits for the PC's answer to it, so what it types next
// starts an empty command line; each leaves the line at the prompt.
#ifndef QUAYLINK_REMOTE_PUT_GET_H_
#define QUAYLINK_REMOTE_PUT_GET_H_

#include <string>

#include "remote/line.h"
#include "remote/session_options.h"

namespace quaylink::remote {

// Types "upload", sends `path` as one frame and waits for the PC's verdict.
// The exit status.
int RunPut(Line& line, const std::string& path, const SessionOptions& options);

// Types "download PATTERN" and stores what comes: one file for a plain name,
// a batch for a pattern with "*". An empty `pattern` types nothing and takes
// the answer to a DOWNLOAD typed before, up to the prompt. The exit status:
// success only when every file that came was stored.
int RunGet(Line& line, const std::string& pattern, const SessionOptions& options);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_PUT_GET_H_
