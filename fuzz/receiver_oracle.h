// What the protocol receivers' fuzz targets share: the current directories
// an input may start in, the snapshot of both drives, and the oracle that
// only files a sender may name, directly in the current directory, changed.
#pragma once

#include <cstdint>

#include "fuzz/fuzz_tree.h"

namespace quaylink::fuzzing {

struct ReceiverPlace {
  const char* dos;
  const char* host;  // below the work folder
};

// One of C:\, C:\sub, C:\sub\deeper and D:\, by `pick` modulo 4.
const ReceiverPlace& ReceiverPlaceFor(uint8_t pick);

// Both drives, each path prefixed with its folder ("c/", "d/").
Snapshot BothDrives(const FuzzTree& tree);

// Nothing was removed; nothing but regular files directly in `place`, each
// named as a sender may name a file (no control byte, not a dot name),
// changed or appeared. `who` names the receiver in the failure.
void CheckOnlyReceivedFilesChanged(const Snapshot& before, const Snapshot& after,
                                   const ReceiverPlace& place, const char* who);

}  // namespace quaylink::fuzzing
