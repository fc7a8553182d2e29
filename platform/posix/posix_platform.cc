// Placeholder: to be replaced by the real POSIX platform.
#include "platform/posix/posix_platform.h"

#include <cstdlib>

namespace quaylink {
namespace {
class StubPlatform final : public Platform {
 public:
  std::string GetProfileString(std::string_view, std::string_view, std::string_view d) override {
    return std::string(d);
  }
  std::unique_ptr<SerialPort> OpenPort(const std::string&) override { return nullptr; }
  bool SetCurrentDirectory(const std::string&) override { return false; }
  std::string GetCurrentDirectory() override { return "C:\\"; }
  void LowerCase(std::string*) override {}
  bool DeleteFile(const std::string&) override { return false; }
  bool MoveFile(const std::string&, const std::string&) override { return false; }
  std::unique_ptr<File> OpenForReading(const std::string&) override { return nullptr; }
  std::unique_ptr<File> CreateForWriting(const std::string&) override { return nullptr; }
  bool IsSameFile(File&, const std::string&) override { return false; }
  std::unique_ptr<DirectorySearch> FindFirst(const std::string&, uint32_t, SearchEntry*) override {
    return nullptr;
  }
  std::string ShortDateText(const LocalTime&) override { return ""; }
  std::string LongTimeText(const LocalTime&) override { return ""; }
  void Sleep(int) override {}
  void ShowFatalMessage(const std::string&) override {}
  [[noreturn]] void ExitProcess(int status) override { std::exit(status); }
};
}  // namespace
std::string FindSettingsFile() {
  return "";
}
std::unique_ptr<Platform> CreatePosixPlatform(const std::string&) {
  return std::make_unique<StubPlatform>();
}
std::unique_ptr<Platform> CreatePlatform() {
  return CreatePosixPlatform(FindSettingsFile());
}
}  // namespace quaylink
