// The Win32 API for the Windows platform files.
//
// <windows.h> maps names such as DeleteFile and GetCurrentDirectory to their
// "A" or "W" forms with macros, which would also rename the Platform methods
// of the same names. This header takes those macros back; the platform code
// calls the "A" functions by their full names.
#ifndef QUAYLINK_PLATFORM_WIN32_WINDOWS_API_H_
#define QUAYLINK_PLATFORM_WIN32_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef DeleteFile
#undef MoveFile
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef GetProfileString
#undef CreateFile
#undef FindFirstFile
#undef FindNextFile

#endif  // QUAYLINK_PLATFORM_WIN32_WINDOWS_API_H_
