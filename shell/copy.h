// COPY: one file of the PC to another, byte for byte, in blocks. Reads
// `CommandLine` as the command loop left it, sets `CommandLine` and
// `LineLength` to the argument, and empties `CommandLine` when it ends.
#ifndef QUAYLINK_SHELL_COPY_H_
#define QUAYLINK_SHELL_COPY_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "core/server_state.h"

namespace quaylink {

inline constexpr std::string_view kCopyWord = "copy";
// The command loop's missing-argument length for COPY: "copy" and one more
// byte still name nothing.
inline constexpr size_t kCopyMissingAt = kCopyWord.size() + 1;

// The failure messages, without their line end.
inline constexpr std::string_view kNoInputFile = "No input file.";
inline constexpr std::string_view kCopyFailed = "Copy failed.";

void CopyOneFile(ServerState& state);  // COPY

// COPY's step, for the Kermit server too: copies `from` to `to` through
// `SourceFile` and `TargetFile`, and logs the outcome as COPY does. An empty
// `from` names no input file.
enum class CopyOutcome { kCopied, kSourceMissing, kFailed };
CopyOutcome CopyNamedFile(ServerState& state, const std::string& from, const std::string& to);

}  // namespace quaylink

#endif  // QUAYLINK_SHELL_COPY_H_
