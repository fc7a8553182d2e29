// Open files of the Windows platform: a file of a disk behind its handle,
// and the PC's NUL device; and the facts of a handle the platform reports
// (which file it is, the local time of a file time).
#ifndef QUAYLINK_PLATFORM_WIN32_WIN32_FILE_H_
#define QUAYLINK_PLATFORM_WIN32_WIN32_FILE_H_

#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace quaylink::win32 {

// FILETIME counts 100 ns ticks from 1601-01-01 UTC.
inline constexpr uint64_t kTicksPerSecond = 10000000;
inline constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// The volume serial number and file index of an open handle; unknown when
// the system cannot tell.
FileIdentity HandleIdentity(HANDLE handle);

// The local time of a file time (seconds rounded down to even).
LocalTime LocalTimeOf(const FILETIME& utc);

// The file open as `handle`, which it owns from now on: closed when the file
// is closed or destroyed. A file that was written is flushed at its close.
std::unique_ptr<File> FileOfHandle(HANDLE handle);

// The NUL device: reads as an empty file and takes every write.
std::unique_ptr<File> NulDeviceFile();

}  // namespace quaylink::win32

#endif  // QUAYLINK_PLATFORM_WIN32_WIN32_FILE_H_
