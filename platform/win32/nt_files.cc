#include "platform/win32/nt_files.h"

#include <winternl.h>

#include <cstring>
#include <cwctype>

namespace quaylink::win32 {
namespace {

constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr ULONG kRenameInformation = 10;  // FileRenameInformation

}  // namespace

UniqueHandle DuplicateOf(HANDLE handle) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

UniqueHandle UniqueHandle::Duplicate() const {
  return DuplicateOf(handle_);
}

bool WideName(std::string_view name, std::wstring* wide) {
  wide->clear();
  if (name.empty()) return true;
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                                   static_cast<int>(name.size()), nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(),
                             static_cast<int>(name.size()), wide->data(), length) == length;
}

bool NarrowName(const wchar_t* text, size_t length, std::string* name) {
  name->clear();
  if (length == 0) return true;
  BOOL lossy = FALSE;
  int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, static_cast<int>(length),
                                 nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return false;
  name->resize(static_cast<size_t>(size));
  return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, static_cast<int>(length),
                             name->data(), size, nullptr, &lossy) == size &&
         !lossy;
}

OpenOutcome OpenRelative(HANDLE dir, const std::wstring& name, ACCESS_MASK access,
                         ULONG disposition, ULONG options, UniqueHandle* out) {
  out->Reset();
  if (name.empty() || name.size() > 32767) return OpenOutcome::kFailed;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK status_block;
  HANDLE handle = INVALID_HANDLE_VALUE;
  NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE, &attributes, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
      options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status == 0) {
    *out = UniqueHandle(handle);
    return OpenOutcome::kOpened;
  }
  if (status == kNoSuchFile || status == kNameNotFound || status == kPathNotFound) {
    return OpenOutcome::kMissing;
  }
  return OpenOutcome::kFailed;
}

DWORD AttributesOf(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return basic.FileAttributes;
}

std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int tries = 0; tries < 3; ++tries) {
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
  return std::wstring();
}

bool PathAtOrBelow(const std::wstring& path, const std::wstring& root) {
  if (root.empty() || path.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i) {
    if (std::towupper(path[i]) != std::towupper(root[i])) return false;
  }
  return path.size() == root.size() || root.back() == L'\\' || path[root.size()] == L'\\';
}

std::string StoredName(HANDLE handle) {
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + 2 * 32768];
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) return "";
  size_t length = info->FileNameLength / sizeof(wchar_t);
  size_t start = length;
  while (start > 0 && info->FileName[start - 1] != L'\\') --start;
  std::string name;
  if (!NarrowName(info->FileName + start, length - start, &name)) return "";
  return name;
}

bool RenameByHandle(HANDLE file, HANDLE dir, const std::wstring& name) {
  // SetFileInformationByHandle takes no directory handle on every system;
  // the native call does.
  std::vector<char> buffer(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = dir;
  info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK status_block;
  return NtSetInformationFile(file, &status_block, info, static_cast<ULONG>(buffer.size()),
                              static_cast<FILE_INFORMATION_CLASS>(kRenameInformation)) == 0;
}

bool DeleteByHandle(HANDLE file) {
  // Its one member is spelled as the system's DeleteFile macro has it.
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         FALSE;
}

bool EmptyByHandle(HANDLE file) {
  FILE_END_OF_FILE_INFO end{};
  return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != FALSE;
}

bool ListDirectory(HANDLE dir, std::vector<ListedEntry>* entries) {
  alignas(8) char buffer[64 * 1024];
  bool first = true;
  for (;;) {
    if (!GetFileInformationByHandleEx(
            dir, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, buffer,
            sizeof buffer)) {
      return GetLastError() == ERROR_NO_MORE_FILES;
    }
    first = false;
    for (size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        ListedEntry entry;
        entry.name = std::move(name);
        entry.attributes = info->FileAttributes;
        entry.size = static_cast<uint64_t>(info->EndOfFile.QuadPart);
        entry.last_write.dwLowDateTime = static_cast<DWORD>(info->LastWriteTime.QuadPart);
        entry.last_write.dwHighDateTime = static_cast<DWORD>(info->LastWriteTime.QuadPart >> 32);
        entries->push_back(std::move(entry));
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

}  // namespace quaylink::win32
